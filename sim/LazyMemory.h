#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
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
        bytes_ = std::move(image);
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool Made() const { return !bytes_.empty() || size_ == 0; }

    // Reads one byte without making the memory.
    uint8_t Peek(size_t i) const { return bytes_.empty() ? blank_ : bytes_[i]; }
    // Reads out.size() bytes from `from` on, likewise.
    void PeekInto(size_t from, std::span<uint8_t> out) const {
        if (bytes_.empty())
            std::fill(out.begin(), out.end(), blank_);
        else
            std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(from), out.size(), out.begin());
    }
    // As power-on leaves it: blank and onMake again. A memory not made yet stays so; one made keeps
    // its storage, so that spans into it stay good.
    void Reset() {
        if (bytes_.empty()) return;
        std::fill(bytes_.begin(), bytes_.end(), blank_);
        if (onMake) onMake(bytes_);
    }

    std::span<uint8_t> Bytes() {
        if (bytes_.empty() && size_) Make();
        return bytes_;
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
    void Make() {
        bytes_.assign(size_, blank_);
        if (onMake) onMake(bytes_);
    }

    size_t size_;
    uint8_t blank_;
    std::vector<uint8_t> bytes_;
};

}  // namespace sim
