#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <string>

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
    // Zeroes the n bytes at p of a live block; its whole pages are given back to the system, which
    // hands them out again zeroed when next touched, so that clearing a large area costs no writes.
    static void Zero(void* p, size_t n);
    std::map<std::string, TagUse> Live() const;  // by tag name
    size_t LiveBlocks() const { return blocks_.size(); }

private:
    // The records' nodes come from a pool of their own and go back to it: a block allocated or
    // freed costs one heap call (its own), not two. Declared first, so that it outlives the map.
    std::pmr::unsynchronized_pool_resource nodes_;
    std::pmr::map<const void*, Block> blocks_{&nodes_};
};

}  // namespace sim::kernel
