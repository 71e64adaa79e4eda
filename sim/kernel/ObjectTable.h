#pragma once
#include <array>
#include <cstdint>
#include <map>

namespace sim::kernel {

// The kernel's objects of one kind by key, in key order (reports walk them in that order), with
// the entries found last kept at hand: the data path looks up the same few locks and work items
// over and over. A slot is dropped with its entry, so a find never answers an erased one.
template <class Key, class Value>
class ObjectTable {
public:
    using Map = std::map<Key, Value>;
    using iterator = typename Map::iterator;
    using const_iterator = typename Map::const_iterator;

    iterator find(const Key& key) {
        Slot& s = slots_[SlotOf(key)];
        if (s.used && s.key == key) return s.it;
        const iterator it = map_.find(key);
        if (it != map_.end()) s = Slot{true, key, it};
        return it;
    }
    // As the map's own: a new entry for a key not there yet (inserting moves no other entry).
    Value& operator[](const Key& key) {
        Slot& s = slots_[SlotOf(key)];
        if (s.used && s.key == key) return s.it->second;
        const iterator it = map_.try_emplace(key).first;
        s = Slot{true, key, it};
        return it->second;
    }
    iterator erase(iterator it) {
        Slot& s = slots_[SlotOf(it->first)];
        if (s.used && s.it == it) s.used = false;
        return map_.erase(it);
    }
    iterator lower_bound(const Key& key) { return map_.lower_bound(key); }
    iterator begin() { return map_.begin(); }
    iterator end() { return map_.end(); }
    const_iterator begin() const { return map_.begin(); }
    const_iterator end() const { return map_.end(); }
    bool empty() const { return map_.empty(); }
    size_t size() const { return map_.size(); }

private:
    // Objects sit 16 bytes apart at least, handles go up in steps of 0x10.
    static size_t SlotOf(const void* key) { return (reinterpret_cast<uintptr_t>(key) >> 4) % kSlots; }
    static size_t SlotOf(uint64_t key) { return (key >> 4) % kSlots; }
    static constexpr size_t kSlots = 8;
    struct Slot {
        bool used = false;
        Key key{};
        iterator it{};
    };
    Map map_;
    std::array<Slot, kSlots> slots_{};
};

}  // namespace sim::kernel
