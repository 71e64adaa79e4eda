// Threads mode: spin locks and kernel mutexes on real locks of their own, with the same checks as
// the deterministic mode. A context that finds one held waits on the scheduler, so that the clock
// moves on while the holder sleeps (a kernel mutex may be held across a long wait).
#include <cstdio>
#include <thread>

#include "sim/kernel/Kernel.h"

namespace sim::kernel {

namespace {
std::string At(const char* what, const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return std::string(what) + " at " + buf;
}
}  // namespace

void Kernel::RealInit(const void* key, const char* what) {
    scheduler_.Point();
    if (realLocks_.Init(key)) Violate("freed-in-use", At(what, key) + " set up again while held");
}

void Kernel::RealFree(const void* key, const char* what) {
    scheduler_.Point();
    switch (realLocks_.Free(key)) {
        case RealLocks::Gone::Unknown:
            Violate("use-after-free", At(what, key) + " freed but never allocated (or freed before)");
            break;
        case RealLocks::Gone::Held:
            Violate("freed-in-use", At(what, key) + " freed while held");
            break;
        case RealLocks::Gone::Freed:
            break;
    }
}

RealLocks::Lock* Kernel::RealTake(const void* key, const char* what, bool recursive) {
    RealLocks::Lock* l = realLocks_.Find(key);
    if (!l) {
        Violate("use-after-free", At(what, key) + " taken but not allocated (or freed)");
        return nullptr;
    }
    const uint64_t me = Me();
    if (l->owner.load() == me) {
        if (recursive) {
            ++l->depth;
            return l;
        }
        Violate("double-acquire", At(what, key) + " taken twice");
        return nullptr;
    }
    if (!l->m.try_lock()) {
        // Held: wait on the scheduler until it is let go, then try again.
        std::unique_lock lk(scheduler_.Lock());
        for (;;) {
            ++l->waiters;
            bool free = false;
            try {
                free = scheduler_.Block(
                    lk, [l] { return l->owner.load() == 0; }, std::nullopt);
            } catch (...) {
                --l->waiters;
                throw;
            }
            --l->waiters;
            if (!free) {
                Violate("deadlock", At(what, key) + " waited for while nothing can let it go");
                return nullptr;
            }
            if (l->m.try_lock()) break;
            // Let go of but not unlocked yet (or taken by another meanwhile).
            lk.unlock();
            std::this_thread::yield();
            lk.lock();
        }
    }
    if (l->freed) Violate("use-after-free", At(what, key) + " freed while waited for");
    // Taken after a wait under the scheduler's lock too, which orders nothing (TsanHidden.h).
    tsan::Acquire(l);
    l->owner = me;
    l->depth = 1;
    return l;
}

bool Kernel::RealLetGo(const void* key, const char* what, bool recursive) {
    RealLocks::Lock* l = realLocks_.Find(key);
    if (!l) {
        Violate("use-after-free", At(what, key) + " released but not allocated (or freed)");
        return false;
    }
    if (l->owner.load() != Me()) {
        Violate("not-owner", At(what, key) + " released by a context that does not hold it");
        return false;
    }
    if (recursive && --l->depth > 0) return true;
    l->owner = 0;
    tsan::Release(l);
    l->m.unlock();
    // Seen after the owner is cleared: a waiter that counted itself in before gets woken.
    if (l->waiters.load() > 0) {
        std::lock_guard lk(scheduler_.Lock());
        scheduler_.Changed();
    }
    scheduler_.Point();
    return true;
}

}  // namespace sim::kernel
