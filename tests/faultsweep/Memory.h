#pragma once
// One device memory's bytes as a sweep's judge holds them. A sweep looks at whole flash chips of
// megabytes after every faulted run, so a memory is either bytes of its own, shared by its copies
// (a copy costs nothing; a change gives the changed one bytes of its own first), or a view of a
// live device's memory, which stays good while the device does and follows its changes: the view
// of a forked run's devices, judged before the fork ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

namespace hf2test {

using MemoryBytes = std::vector<uint8_t>;

class Memory {
public:
    using value_type = uint8_t;
    using const_iterator = const uint8_t*;
    using iterator = uint8_t*;

    Memory() = default;
    Memory(MemoryBytes bytes) : own_(std::make_shared<MemoryBytes>(std::move(bytes))), bytes_(*own_) {}
    Memory(std::initializer_list<uint8_t> bytes) : Memory(MemoryBytes(bytes)) {}
    Memory(size_t n, uint8_t value) : Memory(MemoryBytes(n, value)) {}
    // The live bytes themselves, not a copy: see above.
    static Memory ViewOf(std::span<const uint8_t> live) {
        Memory m;
        m.bytes_ = live;
        return m;
    }

    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    const uint8_t* data() const { return bytes_.data(); }
    const uint8_t* begin() const { return bytes_.data(); }
    const uint8_t* end() const { return bytes_.data() + bytes_.size(); }
    uint8_t operator[](size_t i) const { return bytes_[i]; }
    operator std::span<const uint8_t>() const { return bytes_; }

    // For a change: bytes of its own first, so that no copy and no device sees it.
    uint8_t* begin() { return Own().data(); }
    uint8_t* end() { return Own().data() + own_->size(); }
    uint8_t& operator[](size_t i) { return Own()[i]; }

    friend bool operator==(const Memory& a, const Memory& b) {
        return a.size() == b.size() &&
               (a.data() == b.data() || a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
    }

private:
    MemoryBytes& Own() {
        if (!own_ || own_.use_count() > 1) {
            own_ = std::make_shared<MemoryBytes>(bytes_.begin(), bytes_.end());
            bytes_ = *own_;
        }
        return *own_;
    }

    std::shared_ptr<MemoryBytes> own_;  // none for a view
    std::span<const uint8_t> bytes_;
};

}  // namespace hf2test
