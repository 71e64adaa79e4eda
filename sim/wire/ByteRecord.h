#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace sim::wire {

// Runs of bytes kept one after another in blocks that never move once made, so that keeping a
// run costs its own copy only, however many came before (a growing vector copies them all again
// each time it grows). A run lies in one block; a run larger than a block gets one of its own.
class ByteRecord {
public:
    struct Run {
        size_t block = 0, offset = 0, size = 0;
    };
    static constexpr size_t kBlock = 256 * 1024;

    // Room for up to most bytes in one piece; Keep then says how many of them were written.
    uint8_t* Room(size_t most) {
        if (blocks_.empty() || size_ - used_ < most) {
            size_ = std::max(most, kBlock);
            blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(size_));
            used_ = 0;
        }
        return blocks_.back().get() + used_;
    }
    Run Keep(size_t written) {
        const Run r{blocks_.size() - 1, used_, written};
        used_ += written;
        return r;
    }
    Run Append(std::span<const uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), Room(bytes.size()));
        return Keep(bytes.size());
    }
    std::span<const uint8_t> Bytes(const Run& r) const { return {blocks_[r.block].get() + r.offset, r.size}; }
    // Every run gone; the last block stays for the runs to come.
    void Clear() {
        if (blocks_.size() > 1) blocks_.erase(blocks_.begin(), blocks_.end() - 1);
        used_ = 0;
    }

private:
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    size_t size_ = 0, used_ = 0;  // of the last block
};

}  // namespace sim::wire
