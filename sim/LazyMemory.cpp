#include "sim/LazyMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace sim {

LazyMemory::LazyMemory(const LazyMemory& other)
    : onMake(other.onMake), size_(other.size_), blank_(other.blank_), image_(other.image_) {
    if (!image_.empty()) {
        data_ = image_.data();
    } else if (other.made_) {
        made_.reset(new uint8_t[size_]);
        std::memcpy(made_.get(), other.made_.get(), size_);
        data_ = made_.get();
    }
}

LazyMemory& LazyMemory::operator=(const LazyMemory& other) {
    if (this != &other) *this = LazyMemory(other);
    return *this;
}

LazyMemory::LazyMemory(LazyMemory&& other) noexcept
    : onMake(std::move(other.onMake)),
      size_(other.size_),
      blank_(other.blank_),
      image_(std::move(other.image_)),
      made_(std::move(other.made_)),
      data_(other.data_) {
    other.data_ = nullptr;
}

LazyMemory& LazyMemory::operator=(LazyMemory&& other) noexcept {
    if (this == &other) return *this;
    onMake = std::move(other.onMake);
    size_ = other.size_;
    blank_ = other.blank_;
    image_ = std::move(other.image_);
    made_ = std::move(other.made_);
    data_ = other.data_;
    other.data_ = nullptr;
    return *this;
}

void LazyMemory::Make() {
    made_.reset(new uint8_t[size_]);  // not value-initialised: FillBlank writes every byte
    data_ = made_.get();
    FillBlank();
    if (onMake) onMake(Bytes());
}

void LazyMemory::FillBlank() {
    // Storage comes from the heap: private anonymous memory, which reads as zero after
    // MADV_DONTNEED. A zero blank is had for the pages wholly inside the memory by giving them
    // back, and written only at its two ends.
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data_);
    const uintptr_t end = begin + size_;
    const uintptr_t first = (begin + page - 1) & ~(page - 1);
    const uintptr_t last = end & ~(page - 1);
    if (blank_ != 0 || first >= last || madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) {
        std::memset(data_, blank_, size_);
        return;
    }
    std::memset(data_, 0, first - begin);
    std::memset(reinterpret_cast<void*>(last), 0, end - last);
}

}  // namespace sim
