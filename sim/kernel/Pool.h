#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

namespace sim::kernel {

// A pool tag as the kernel shows it: its four bytes in memory order ("Adap").
std::string TagName(uint32_t tag);

// Memory the driver allocated by tag, so that unload can name what is still allocated.
class Pool {
public:
    struct Block {
        uint32_t tag = 0;
        size_t size = 0;
    };
    struct TagUse {
        size_t blocks = 0;
        size_t bytes = 0;
    };

    Pool() = default;
    ~Pool();  // gives back what the driver left, once the leak check has named it
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void* Allocate(uint32_t tag, size_t size);
    // Forgets the block and answers its record; false when p was not allocated here.
    bool Release(void* p, Block& block);
    const Block* Find(const void* p) const;
    // Whether the n bytes at p lie inside one live block.
    bool Holds(const void* p, size_t n) const;
    std::map<std::string, TagUse> Live() const;  // by tag name
    size_t LiveBlocks() const { return blocks_.size(); }

private:
    // The records' map nodes, all of one size, cut from chunks and taken back onto a free list: a
    // block allocated or freed costs one heap call (its own), not two.
    class NodeStore final : public std::pmr::memory_resource {
    private:
        static constexpr size_t kSlotBytes = 64, kChunkSlots = 64;
        struct alignas(std::max_align_t) Slot {
            std::byte bytes[kSlotBytes];
        };
        struct FreeSlot {
            FreeSlot* next;
        };
        void* do_allocate(size_t bytes, size_t alignment) override;
        void do_deallocate(void* p, size_t bytes, size_t alignment) override;
        bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
        std::vector<std::unique_ptr<Slot[]>> chunks_;
        Slot* next_ = nullptr;
        size_t left_ = 0;
        FreeSlot* free_ = nullptr;
    };
    NodeStore nodes_;  // declared first, so that it outlives the map
    std::pmr::map<const void*, Block> blocks_{&nodes_};
};

}  // namespace sim::kernel
