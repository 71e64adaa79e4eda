/*
 * Hands out heap blocks and records each one's tag and size in a map ordered by address. Allocate
 * adds a record once malloc succeeds, Release removes it with the block, and Find, Holds and Live
 * read what remains. NodeStore supplies the map's nodes.
 */
#include "sim/kernel/Pool.h"

#include <cstdlib>
#include <new>

namespace sim::kernel {

std::string TagName(uint32_t tag) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first: 0x70616441 yields 41 64 61 70, shown as "Adap".
        const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return s;
}

void* Pool::NodeStore::do_allocate(size_t bytes, size_t alignment) {
    if (bytes > kSlotBytes || alignment > alignof(Slot))
        return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    if (free_) {
        FreeSlot* slot = free_;
        free_ = slot->next;
        return slot;
    }
    if (left_ == 0) {
        chunks_.emplace_back(new Slot[kChunkSlots]);  // left as it is: every slot is written before use
        next_ = chunks_.back().get();
        left_ = kChunkSlots;
    }
    --left_;
    return next_++;
}

void Pool::NodeStore::do_deallocate(void* p, size_t bytes, size_t alignment) {
    // Must match the test in do_allocate, or memory would go back to the wrong owner.
    if (bytes > kSlotBytes || alignment > alignof(Slot)) {
        std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
        return;
    }
    // The link lives in the freed slot itself, so the last slot freed is the first reused.
    free_ = ::new (p) FreeSlot{free_};
}

Pool::~Pool() {
    for (auto& [p, b] : blocks_) std::free(const_cast<void*>(p));
}

void* Pool::Allocate(uint32_t tag, size_t size) {
    // Never zero-sized, so that every block has an address of its own; the driver zeroes it itself.
    void* p = std::malloc(size ? size : 1);
    if (p) blocks_[p] = Block{tag, size};
    return p;
}

bool Pool::Release(void* p, Block& block) {
    auto it = blocks_.find(p);
    if (it == blocks_.end()) return false;
    block = it->second;
    blocks_.erase(it);
    std::free(p);
    return true;
}

const Pool::Block* Pool::Find(const void* p) const {
    auto it = blocks_.find(p);
    return it == blocks_.end() ? nullptr : &it->second;
}

bool Pool::Holds(const void* p, size_t n) const {
    // First block starting past p; only the one before it can contain p.
    auto it = blocks_.upper_bound(p);
    if (it == blocks_.begin()) return false;
    --it;
    const auto* start = static_cast<const uint8_t*>(it->first);
    const auto* at = static_cast<const uint8_t*>(p);
    // n is compared with the size first, so the subtraction cannot wrap: in a 16-byte block, n = 8
    // fits up to offset 8.
    return at >= start && n <= it->second.size && size_t(at - start) <= it->second.size - n;
}

std::map<std::string, Pool::TagUse> Pool::Live() const {
    std::map<std::string, TagUse> live;
    for (const auto& [p, b] : blocks_) {
        // Tags differing only in unprintable bytes share one entry.
        auto& u = live[TagName(b.tag)];
        ++u.blocks;
        u.bytes += b.size;
    }
    return live;
}

}  // namespace sim::kernel
