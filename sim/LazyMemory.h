#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace sim {

// A device memory made on first use: every byte reads `blank` until the memory is touched through
// anything but Peek, which makes it (and runs onMake, which may fill in what power-on left there).
// A bench of many devices then pays only for the memories its commands use.
class LazyMemory {
public:
    LazyMemory(size_t size, uint8_t blank) : size_(size), blank_(blank) {}
    // An image of exactly `size` bytes, or an empty one for a blank memory.
    LazyMemory(size_t size, uint8_t blank, std::vector<uint8_t> image) : size_(size), blank_(blank) {
        if (image.empty()) return;
        if (image.size() != size) throw std::logic_error("memory image of the wrong size");
        image_ = std::move(image);
        data_ = image_.data();
    }
    LazyMemory(const LazyMemory& other);
    LazyMemory& operator=(const LazyMemory& other);
    LazyMemory(LazyMemory&& other) noexcept;
    LazyMemory& operator=(LazyMemory&& other) noexcept;
    ~LazyMemory() = default;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool Made() const { return data_ != nullptr || size_ == 0; }

    // Reads one byte without making the memory.
    uint8_t Peek(size_t i) const { return data_ ? data_[i] : blank_; }
    // Reads out.size() bytes from `from` on, likewise.
    void PeekInto(size_t from, std::span<uint8_t> out) const {
        if (!data_)
            std::fill(out.begin(), out.end(), blank_);
        else
            std::copy_n(data_ + from, out.size(), out.begin());
    }
    // As power-on leaves it: blank and onMake again. A memory not made yet stays so; one made keeps
    // its storage, so that spans into it stay good.
    void Reset() {
        if (!data_) return;
        FillBlank();
        if (onMake) onMake(Bytes());
    }

    std::span<uint8_t> Bytes() {
        if (!data_ && size_) Make();
        return {data_, data_ ? size_ : 0};
    }
    std::span<const uint8_t> Bytes() const { return const_cast<LazyMemory*>(this)->Bytes(); }
    operator std::span<uint8_t>() { return Bytes(); }
    operator std::span<const uint8_t>() const { return Bytes(); }
    uint8_t& operator[](size_t i) { return Bytes()[i]; }
    uint8_t operator[](size_t i) const { return Bytes()[i]; }
    uint8_t* begin() { return Bytes().data(); }
    uint8_t* end() { return Bytes().data() + size_; }
    const uint8_t* begin() const { return Bytes().data(); }
    const uint8_t* end() const { return Bytes().data() + size_; }

    std::function<void(std::span<uint8_t>)> onMake;

private:
    void Make();
    // Every byte blank; a blank of zero over whole pages costs no writes (see LazyMemory.cpp).
    void FillBlank();

    size_t size_;
    uint8_t blank_;
    // The bytes, once there are any: an image handed over, or storage made on first use.
    std::vector<uint8_t> image_;
    std::unique_ptr<uint8_t[]> made_;
    uint8_t* data_ = nullptr;
};

}  // namespace sim
