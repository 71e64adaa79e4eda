// I/O work items (passive-level contexts) and timer objects (dispatch-level contexts).
#include "sim/kernel/Kernel.h"

namespace sim::kernel {

uint64_t Kernel::WorkItemAllocate() {
    Point();
    if (AllocationFails("NdisAllocateIoWorkItem")) return 0;
    std::lock_guard lk(scheduler_.Lock());
    // Handles are never reused, so a freed one is known as freed for the rest of the run.
    const uint64_t h = (nextHandle_ += 0x10);
    workItems_[h] = WorkItem{};
    return h;
}

void Kernel::WorkItemQueue(uint64_t handle, std::function<void()> routine) {
    std::unique_lock lk(scheduler_.Lock(), std::defer_lock);
    scheduler_.PointThenLock(lk);
    auto it = workItems_.find(handle);
    if (it == workItems_.end() || it->second.freed) {
        Violate("use-after-free", "I/O work item queued after it was freed (or never allocated)");
        return;
    }
    WorkItem& w = it->second;
    if (w.queued) {
        // Queuing it again would link it into the work queue twice: refused, and the run fails.
        Violate("double-queue", "I/O work item queued twice");
        return;
    }
    w.queued = true;
    const uint64_t n = ++w.queuedCount;
    scheduler_.SpawnLocked(
        "work item " + std::to_string(handle & 0xFFFF) + " run " + std::to_string(n), ContextKind::WorkItem,
        Irql::Passive,
        [this, handle, routine = std::move(routine)] {
            {
                std::lock_guard l(scheduler_.Lock());
                WorkItem& item = workItems_[handle];
                item.queued = false;
                ++item.running;
                item.runningIn = Me();
            }
            routine();
            std::lock_guard l(scheduler_.Lock());
            WorkItem& item = workItems_[handle];
            --item.running;
            item.runningIn = 0;
        },
        true);  // what the queuer did comes before the routine
}

void Kernel::WorkItemFree(uint64_t handle) {
    std::unique_lock lk(scheduler_.Lock(), std::defer_lock);
    scheduler_.PointThenLock(lk);
    auto it = workItems_.find(handle);
    if (it == workItems_.end() || it->second.freed) {
        Violate("use-after-free", "I/O work item freed twice (or never allocated)");
        return;
    }
    WorkItem& w = it->second;
    if (w.queued) Violate("freed-in-use", "I/O work item freed while queued");
    // Its own routine may free it; any other context must wait until it has run.
    if (w.running && w.runningIn != Me()) Violate("freed-in-use", "I/O work item freed while its routine runs");
    w.freed = true;
}

uint64_t Kernel::TimerAllocate(uint32_t tag, std::function<void()> routine) {
    Point();
    if (AllocationFails("NdisAllocateTimerObject")) return 0;
    std::lock_guard lk(scheduler_.Lock());
    const uint64_t h = (nextHandle_ += 0x10);
    Timer& t = timers_[h];
    t.tag = tag;
    t.routine = std::move(routine);
    return h;
}

void Kernel::FireTimer(uint64_t handle) {
    // Runs with the scheduler's lock held, as the clock passes the timer's due time.
    auto it = timers_.find(handle);
    if (it == timers_.end() || it->second.freed) return;
    Timer& t = it->second;
    t.pending.reset();
    if (t.periodMs) t.pending = scheduler_.At(NowMs() + t.periodMs, [this, handle] { FireTimer(handle); });
    ++t.due;
    uint32_t delayMs = 0;
    if (delaysLeft_ && t.tag == delayTag_) {
        --delaysLeft_;
        ++delayed_;
        delayMs = delayMs_;
    }
    scheduler_.SpawnLocked("timer " + TagName(t.tag), ContextKind::Timer, Irql::Dispatch, [this, handle, delayMs] {
        std::function<void()> routine;
        {
            KernelLockHold l(scheduler_.Lock());
            // Fired, but not started before the clock has moved on: its timer counts it due meanwhile.
            if (delayMs) scheduler_.Block(l, {}, NowMs() + delayMs);
            Timer& timer = timers_[handle];
            tsan::Acquire(&timer);  // what the one who set it did comes before the routine
            --timer.due;
            scheduler_.Changed();
            if (timer.freed) return;  // reported when it was freed
            ++timer.running;
            routine = timer.routine;
        }
        routine();
        std::lock_guard l(scheduler_.Lock());
        --timers_[handle].running;
        scheduler_.Changed();
    });
}

bool Kernel::TimerSet(uint64_t handle, uint64_t dueMs, uint32_t periodMs) {
    std::unique_lock lk(scheduler_.Lock(), std::defer_lock);
    scheduler_.PointThenLock(lk);
    auto it = timers_.find(handle);
    if (it == timers_.end() || it->second.freed) {
        Violate("use-after-free", "timer object set after it was freed (or never allocated)");
        return false;
    }
    Timer& t = it->second;
    tsan::Release(&t);
    const bool wasSet = t.pending.has_value();
    if (wasSet) scheduler_.CancelAt(*t.pending);
    t.periodMs = periodMs;
    t.pending = scheduler_.At(NowMs() + dueMs, [this, handle] { FireTimer(handle); });
    return wasSet;
}

bool Kernel::TimerCancel(uint64_t handle) {
    std::unique_lock lk(scheduler_.Lock(), std::defer_lock);
    scheduler_.PointThenLock(lk);
    auto it = timers_.find(handle);
    if (it == timers_.end() || it->second.freed) {
        Violate("use-after-free", "timer object cancelled after it was freed (or never allocated)");
        return false;
    }
    Timer& t = it->second;
    if (!t.pending) return false;
    scheduler_.CancelAt(*t.pending);
    t.pending.reset();
    t.periodMs = 0;
    return true;
}

void Kernel::TimerFree(uint64_t handle) {
    std::unique_lock lk(scheduler_.Lock(), std::defer_lock);
    scheduler_.PointThenLock(lk);
    auto it = timers_.find(handle);
    if (it == timers_.end() || it->second.freed) {
        Violate("use-after-free", "timer object freed twice (or never allocated)");
        return;
    }
    Timer& t = it->second;
    if (t.pending) {
        Violate("freed-in-use", "timer object (tag '" + TagName(t.tag) + "') freed while set");
        scheduler_.CancelAt(*t.pending);
        t.pending.reset();
    }
    if (t.running) Violate("freed-in-use", "timer object (tag '" + TagName(t.tag) + "') freed while its routine runs");
    // A routine that fired is on its way even when the timer was cancelled since: it would run on
    // what the free let go.
    if (t.due)
        Violate("freed-in-use",
                "timer object (tag '" + TagName(t.tag) + "') freed while its fired routine waits to run");
    t.freed = true;
}

void Kernel::DelayTimerRoutines(uint32_t tag, uint32_t ms, uint32_t count) {
    std::lock_guard lk(scheduler_.Lock());
    delayTag_ = tag;
    delayMs_ = ms;
    delaysLeft_ = count;
}

uint64_t Kernel::TimerRoutinesDelayed() {
    std::lock_guard lk(scheduler_.Lock());
    return delayed_;
}

void Kernel::FlushTimerRoutines() {
    std::unique_lock lk(scheduler_.Lock(), std::defer_lock);
    scheduler_.PointThenLock(lk);
    if (CurrentIrql() != Irql::Passive) Violate("irql", "KeFlushQueuedDpcs above PASSIVE_LEVEL");
    scheduler_.Block(
        lk,
        [this] {
            for (const auto& [h, t] : timers_)
                if (t.due || t.running) return false;
            return true;
        },
        std::nullopt);
}

}  // namespace sim::kernel
