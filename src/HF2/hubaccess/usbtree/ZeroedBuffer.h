#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// A zero-filled buffer of a size known only at run time, for one request: on the stack when it is
// no larger than Local bytes (names and descriptors of the USB tree nearly always are), on the
// heap otherwise. As with a vector, an empty one has no data.
template <size_t Local>
class ZeroedBuffer {
public:
    explicit ZeroedBuffer(size_t size) : size_(size) {
        if (size == 0) {
            data_ = nullptr;
        } else if (size <= Local) {
            std::memset(local_, 0, size);
            data_ = local_;
        } else {
            heap_.assign(size, 0);
            data_ = heap_.data();
        }
    }
    ZeroedBuffer(const ZeroedBuffer&) = delete;
    ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;

    uint8_t* data() { return data_; }
    size_t size() const { return size_; }

private:
    alignas(8) uint8_t local_[Local];
    std::vector<uint8_t> heap_;
    uint8_t* data_;
    size_t size_;
};
