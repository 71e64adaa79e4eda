#include "sim/kernel/RealLocks.h"

namespace sim::kernel {

bool RealLocks::Init(const void* key) {
    std::unique_lock lk(mu_);
    all_.push_back(std::make_unique<Lock>());
    Lock*& slot = live_[key];
    const bool held = slot && slot->owner.load() != 0;
    if (slot) slot->freed = true;
    slot = all_.back().get();
    return held;
}

RealLocks::Lock* RealLocks::Find(const void* key) {
    // Shared: two contexts that look up locks are not ordered by it.
    std::shared_lock lk(mu_);
    auto it = live_.find(key);
    return it == live_.end() ? nullptr : it->second;
}

RealLocks::Gone RealLocks::Free(const void* key) {
    std::unique_lock lk(mu_);
    auto it = live_.find(key);
    if (it == live_.end()) return Gone::Unknown;
    const bool held = it->second->owner.load() != 0;
    it->second->freed = true;
    live_.erase(it);
    return held ? Gone::Held : Gone::Freed;
}

int RealLocks::DropIn(const void* p, size_t size) {
    auto in = [&](const void* k) {
        auto a = reinterpret_cast<uintptr_t>(k), b = reinterpret_cast<uintptr_t>(p);
        return a >= b && a < b + size;
    };
    {
        // Most memory holds no lock: the look is shared, so that a free orders nothing.
        std::shared_lock lk(mu_);
        auto it = live_.lower_bound(p);
        if (it == live_.end() || !in(it->first)) return 0;
    }
    std::unique_lock lk(mu_);
    int held = 0;
    for (auto it = live_.lower_bound(p); it != live_.end() && in(it->first);) {
        held += it->second->owner.load() != 0;
        it->second->freed = true;
        it = live_.erase(it);
    }
    return held;
}

}  // namespace sim::kernel
