// Spin locks, events, kernel mutexes and sleeps, with the IRQL rules of each.
#include <cstdio>

#include "sim/kernel/Kernel.h"

namespace sim::kernel {

namespace {
// Text form of an object's address, used in violation messages because the locks, events and
// mutexes here have no other name.
std::string Addr(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}
// Tests the half-open range from p up to but not including p + size: with p at 0x1000 and size
// 0x40, 0x103f is inside and 0x1040 is not. A size of 0 matches nothing. The comparison is done on
// integers because ordering unrelated pointers has no guaranteed result.
bool In(const void* key, const void* p, size_t size) {
    auto k = reinterpret_cast<uintptr_t>(key), b = reinterpret_cast<uintptr_t>(p);
    return k >= b && k < b + size;
}
}  // namespace

// Runs the same walk over three tables, each with its own test for "in use" and its own wording.
// It takes no lock itself, although the other methods here reach these tables under the
// scheduler's lock.
void Kernel::DropObjectsIn(const void* p, size_t size) {
    // Memory that goes back to the pool takes the objects in it along; one still in use is a fault.
    auto drop = [&](auto& table, const char* what, auto inUse, const char* how) {
        // The table is ordered by address: the objects in the block are one run from its start.
        for (auto it = table.lower_bound(p); it != table.end() && In(it->first, p, size);) {
            // A violation does not keep the entry: it is erased either way, so a later call on
            // that address finds nothing and reports use-after-free.
            if (inUse(it->second)) Violate("freed-in-use", std::string(what) + " at " + Addr(it->first) + how);
            // erase answers the next entry, which is why the loop header has no increment.
            it = table.erase(it);
        }
    };
    drop(
        spinLocks_, "spin lock", [](const SpinLock& l) { return l.owner != 0; }, " freed while held");
    drop(
        events_, "event", [](const Event& e) { return e.waiters != 0; }, " freed while waited on");
    drop(
        mutexes_, "kernel mutex", [](const Mutex& m) { return m.owner != 0; }, " freed while held");
    // In threads mode spin locks and kernel mutexes are kept in realLocks_, so the walks above
    // find only events. The held ones are reported together as one violation with their number.
    if (Threads())
        if (const int held = realLocks_.DropIn(p, size))
            Violate("freed-in-use",
                    std::to_string(held) + " spin lock(s) or kernel mutex(es) in memory freed while held");
}

void Kernel::SpinLockInit(const void* key) {
    if (Threads()) return RealInit(key, "spin lock");
    std::unique_lock lk(scheduler_.Lock(), std::defer_lock);
    scheduler_.PointThenLock(lk);
    auto it = spinLocks_.find(key);
    // Setting up a known lock again is accepted while it is free. If it is held, the violation is
    // recorded and the entry is still reset, so the former holder's release is then reported as
    // not-owner.
    if (it != spinLocks_.end() && it->second.owner)
        Violate("freed-in-use", "spin lock at " + Addr(key) + " allocated again while held");
    spinLocks_[key] = SpinLock{};
}

// The entry is erased rather than marked as freed, because addresses, unlike work item handles,
// can be used again: a later SpinLockInit at the same address starts afresh.
void Kernel::SpinLockFree(const void* key) {
    if (Threads()) return RealFree(key, "spin lock");
    std::unique_lock lk(scheduler_.Lock(), std::defer_lock);
    scheduler_.PointThenLock(lk);
    auto it = spinLocks_.find(key);
    if (it == spinLocks_.end()) {
        Violate("use-after-free", "spin lock at " + Addr(key) + " freed but never allocated (or freed before)");
        return;
    }
    if (it->second.owner) Violate("freed-in-use", "spin lock at " + Addr(key) + " freed while held");
    spinLocks_.erase(it);
}

// Answers the IRQL from before the call, which the caller hands back to SpinLockRelease. Taking
// lock A at passive answers Passive and raises to Dispatch; taking B inside it answers Dispatch,
// so releasing B stays at Dispatch and releasing A returns to Passive. When the lock is not
// obtained, the IRQL is left as it was.
Irql Kernel::SpinLockAcquire(const void* key, bool atDispatch) {
    if (Threads()) {
        scheduler_.Point();
        const Irql before = CurrentIrql();
        if (atDispatch && before != Irql::Dispatch)
            Violate("irql", "NdisDprAcquireSpinLock below DISPATCH_LEVEL on the spin lock at " + Addr(key));
        // RealTake answers null when the lock is unknown, already held by this context or can't be
        // let go by anyone; the IRQL must not rise then, since no release will lower it.
        if (RealTake(key, "spin lock", false)) scheduler_.SetIrql(Irql::Dispatch);
        return before;
    }
    std::unique_lock lk(scheduler_.Lock(), std::defer_lock);
    scheduler_.PointThenLock(lk);
    const Irql before = CurrentIrql();
    if (atDispatch && before != Irql::Dispatch)
        Violate("irql", "NdisDprAcquireSpinLock below DISPATCH_LEVEL on the spin lock at " + Addr(key));
    auto it = spinLocks_.find(key);
    if (it == spinLocks_.end()) {
        Violate("use-after-free", "spin lock at " + Addr(key) + " taken but not allocated (or freed)");
        return before;
    }
    const uint64_t me = Me();
    // Must be checked before the wait below: a context waiting for itself would never see the
    // owner cleared.
    if (it->second.owner == me) {
        Violate("double-acquire", "spin lock at " + Addr(key) + " taken twice");
        return before;
    }
    if (it->second.owner != 0) {
        // Held by another context: wait until it is let go (or freed).
        scheduler_.Block(
            lk,
            [this, key] {
                auto f = spinLocks_.find(key);
                return f == spinLocks_.end() || f->second.owner == 0;
            },
            std::nullopt);
        // Other contexts run during the wait and may erase the entry, so the iterator from before
        // it can't be used again.
        it = spinLocks_.find(key);
        if (it == spinLocks_.end()) {
            Violate("use-after-free", "spin lock at " + Addr(key) + " freed while waited for");
            return before;
        }
    }
    it->second.owner = me;
    scheduler_.SetIrql(Irql::Dispatch);
    return before;
}

// With atDispatch the context stays at Dispatch and back is ignored. A release that is refused
// changes neither the owner nor the IRQL.
void Kernel::SpinLockRelease(const void* key, Irql back, bool atDispatch) {
    if (Threads()) {
        if (RealLetGo(key, "spin lock", false)) scheduler_.SetIrql(atDispatch ? Irql::Dispatch : back);
        return;
    }
    std::unique_lock lk(scheduler_.Lock());
    auto it = spinLocks_.find(key);
    if (it == spinLocks_.end()) {
        Violate("use-after-free", "spin lock at " + Addr(key) + " released but not allocated (or freed)");
    } else if (it->second.owner != Me()) {
        Violate("not-owner", "spin lock at " + Addr(key) + " released by a context that does not hold it");
    } else {
        it->second.owner = 0;
        scheduler_.SetIrql(atDispatch ? Irql::Dispatch : back);
        // Comes after the owner is cleared, so that blocked contexts look at their conditions
        // again and find the lock free.
        scheduler_.Changed();
    }
    scheduler_.UnlockThenPoint(lk);
}

// Events have no separate path for threads mode: both modes keep them in events_ under the
// scheduler's lock. A new event starts unsignaled.
void Kernel::EventInit(const void* key) {
    std::unique_lock lk(scheduler_.Lock(), std::defer_lock);
    scheduler_.PointThenLock(lk);
    auto it = events_.find(key);
    if (it != events_.end() && it->second.waiters)
        Violate("freed-in-use", "event at " + Addr(key) + " initialised again while waited on");
    events_[key] = Event{};
}

// The signal stays until EventReset or EventInit clears it, as no wait consumes it: one set lets
// several waiters through, and a set that comes before the wait is not lost.
void Kernel::EventSet(const void* key) {
    tsan::Release(key);  // for the waiter it wakes
    std::unique_lock lk(scheduler_.Lock(), std::defer_lock);
    scheduler_.PointThenLock(lk);
    auto it = events_.find(key);
    if (it == events_.end()) {
        Violate("use-after-free", "event at " + Addr(key) + " set but not initialised (or freed)");
        return;
    }
    it->second.signaled = true;
    scheduler_.Changed();
}

void Kernel::EventReset(const void* key) {
    std::unique_lock lk(scheduler_.Lock(), std::defer_lock);
    scheduler_.PointThenLock(lk);
    auto it = events_.find(key);
    if (it == events_.end()) {
        Violate("use-after-free", "event at " + Addr(key) + " reset but not initialised (or freed)");
        return;
    }
    // Needs no Changed(): clearing the signal can't fulfil a waiter's condition.
    it->second.signaled = false;
}

bool Kernel::EventWait(const void* key, uint32_t ms) {
    std::unique_lock lk(scheduler_.Lock(), std::defer_lock);
    scheduler_.PointThenLock(lk);
    if (CurrentIrql() != Irql::Passive) Violate("dispatch-wait", "NdisWaitEvent above PASSIVE_LEVEL");
    auto it = events_.find(key);
    if (it == events_.end()) {
        Violate("use-after-free", "event at " + Addr(key) + " waited on but not initialised (or freed)");
        return false;
    }
    // Counted so that EventInit and DropObjectsIn can tell that somebody still waits on this
    // event.
    ++it->second.waiters;
    std::optional<uint64_t> deadline;
    // At clock 500, ms = 20 gives a deadline of 520; ms = 0 leaves the deadline empty, so the wait
    // has no bound.
    if (ms) deadline = NowMs() + ms;
    scheduler_.Block(
        lk,
        [this, key] {
            auto f = events_.find(key);
            return f == events_.end() || f->second.signaled;
        },
        deadline);
    it = events_.find(key);
    if (it == events_.end()) {
        Violate("use-after-free", "event at " + Addr(key) + " freed while waited on");
        return false;
    }
    --it->second.waiters;
    // Pairs with the Release in EventSet. A wait that timed out has no setter whose work it could
    // follow.
    if (it->second.signaled) tsan::Acquire(key);
    return it->second.signaled;
}

void Kernel::MutexInit(const void* key) {
    if (Threads()) return RealInit(key, "kernel mutex");
    std::unique_lock lk(scheduler_.Lock(), std::defer_lock);
    scheduler_.PointThenLock(lk);
    auto it = mutexes_.find(key);
    if (it != mutexes_.end() && it->second.owner)
        Violate("freed-in-use", "kernel mutex at " + Addr(key) + " initialised again while held");
    mutexes_[key] = Mutex{};
}

// Unlike a spin lock, a kernel mutex leaves the IRQL alone and may be taken again by its holder.
void Kernel::MutexWait(const void* key) {
    if (Threads()) {
        scheduler_.Point();
        if (CurrentIrql() != Irql::Passive) Violate("dispatch-mutex", "kernel mutex wait above PASSIVE_LEVEL");
        RealTake(key, "kernel mutex", true);
        return;
    }
    std::unique_lock lk(scheduler_.Lock(), std::defer_lock);
    scheduler_.PointThenLock(lk);
    if (CurrentIrql() != Irql::Passive) Violate("dispatch-mutex", "kernel mutex wait above PASSIVE_LEVEL");
    auto it = mutexes_.find(key);
    if (it == mutexes_.end()) {
        Violate("use-after-free", "kernel mutex at " + Addr(key) + " waited on but not initialised (or freed)");
        return;
    }
    const uint64_t me = Me();
    // The condition also holds for the present owner, so a nested wait does not block on itself.
    scheduler_.Block(
        lk,
        [this, key, me] {
            auto f = mutexes_.find(key);
            return f == mutexes_.end() || f->second.owner == 0 || f->second.owner == me;
        },
        std::nullopt);
    it = mutexes_.find(key);
    if (it == mutexes_.end()) {
        Violate("use-after-free", "kernel mutex at " + Addr(key) + " freed while waited on");
        return;
    }
    it->second.owner = me;  // the owner may take it again: a kernel mutex is recursive
    // Depth is 0 while the mutex is free, so one increment serves both cases: a first wait makes
    // it 1, a nested one 2. MutexRelease then goes from 2 to 1 and keeps the owner, and from 1 to
    // 0 lets go.
    ++it->second.depth;
}

void Kernel::MutexRelease(const void* key) {
    if (Threads()) {
        RealLetGo(key, "kernel mutex", true);
        return;
    }
    std::unique_lock lk(scheduler_.Lock());
    auto it = mutexes_.find(key);
    if (it == mutexes_.end()) {
        Violate("use-after-free", "kernel mutex at " + Addr(key) + " released but not initialised (or freed)");
    } else if (it->second.owner != Me()) {
        Violate("not-owner", "kernel mutex at " + Addr(key) + " released by a context that does not hold it");
    } else if (--it->second.depth == 0) {
        it->second.owner = 0;
        // Waiters are told only at the last release, since an inner one leaves the mutex owned.
        scheduler_.Changed();
    }
    scheduler_.UnlockThenPoint(lk);
}

// The IRQL is checked before the length, so even a sleep of 0 is reported above passive level.
void Kernel::Sleep(uint32_t microseconds) {
    std::unique_lock lk(scheduler_.Lock(), std::defer_lock);
    scheduler_.PointThenLock(lk);
    if (CurrentIrql() != Irql::Passive) Violate("dispatch-sleep", "NdisMSleep above PASSIVE_LEVEL");
    // The clock counts milliseconds; a shorter sleep still lets the clock move on by one.
    const uint64_t ms = (static_cast<uint64_t>(microseconds) + 999) / 1000;
    // Rounded up, 1 microsecond gives 1 ms and 1500 give 2; only 0 gives 0 and returns without
    // blocking. The sum is made in 64 bits so that adding 999 can't wrap.
    if (!ms) return;
    scheduler_.Block(lk, nullptr, NowMs() + ms);  // no condition: only the clock ends it
}

// Checks and reports without blocking or stopping the caller, which continues after a violation.
void Kernel::RequirePassive(const char* call) {
    Point();
    if (CurrentIrql() != Irql::Passive)
        Violate("dispatch-blocking-call", std::string(call) + " (a blocking call) above PASSIVE_LEVEL");
}

}  // namespace sim::kernel
