#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim/Clock.h"
#include "sim/kernel/Fiber.h"
#include "sim/kernel/Irql.h"
#include "sim/kernel/TsanHidden.h"

namespace sim::kernel {

// What a context is to the driver: the thread of an NDIS handler, a work item, a timer callback,
// a USB completion or a control-device request.
enum class ContextKind { Handler, WorkItem, Timer, Completion, ControlRequest };

// Deterministic: one context at a time, each a fiber on the thread that runs the scheduler,
// switches chosen from the seed. Threads: every context on its own thread at once, for
// ThreadSanitizer stress runs.
enum class Mode { Deterministic, Threads };

// Thrown into a blocked context when the scheduler is torn down, so that its stack unwinds.
struct ContextAborted {};

// The scheduler's lock. Threads mode: a mutex, which the condition variables wait on, hidden from
// ThreadSanitizer (TsanHidden.h): every context takes it, and seen it would order them all.
// Deterministic mode: one context runs at a time on the driving thread, so the lock is almost
// never contended and a flag taken with one atomic exchange does (a test's own thread that calls
// in meanwhile waits its turn).
class KernelLock {
public:
    explicit KernelLock(bool threads) : threads_(threads) {}
    KernelLock(const KernelLock&) = delete;
    KernelLock& operator=(const KernelLock&) = delete;
    // Hidden before the mode is read: a context's last look at the lock comes after its end.
    void lock() {
        tsan::Hide();
        if (threads_) return mu_.lock();
        tsan::Unhide();
        LockFlag();
    }
    bool try_lock() {
        tsan::Hide();
        if (threads_ && mu_.try_lock()) return true;
        tsan::Unhide();
        return !threads_ && TryLockFlag();
    }
    void unlock() {
        if (threads_) {
            mu_.unlock();
            tsan::Unhide();
        } else {
            UnlockFlag();
        }
    }
    // Deterministic mode only, for a caller that has already looked at the mode: the flag alone.
    void LockFlag() {
        if (!TryLockFlag()) WaitForFlag();
    }
    bool TryLockFlag() { return !held_.exchange(true, std::memory_order_acquire); }
    void UnlockFlag() { held_.store(false, std::memory_order_release); }
    [[gnu::noinline]] void WaitForFlag() {
        while (held_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    }
    // Threads mode, with the lock held in lk: waits on cv (until pred holds), as cv.wait would.
    template <class Pred>
    void Wait(std::condition_variable& cv, std::unique_lock<KernelLock>& lk, Pred pred) {
        while (!pred()) Wait(cv, lk);
    }
    void Wait(std::condition_variable& cv, std::unique_lock<KernelLock>&) {
        std::unique_lock<std::mutex> inner(mu_, std::adopt_lock);
        cv.wait(inner);
        inner.release();
    }

private:
    const bool threads_;
    std::atomic<bool> held_{false};
    std::mutex mu_;
};
using KernelLockHold = std::unique_lock<KernelLock>;

struct Context {
    uint64_t id = 0;
    std::string name;
    ContextKind kind = ContextKind::Handler;
    Irql irql = Irql::Passive;
    std::function<void()> body;

    // Guarded by the scheduler's lock.
    bool finished = false;
    bool go = false;  // threads mode: the context may start
    // Blocked until this holds (the predicate of the Block that waits, on its stack); null: ready.
    const std::function<bool()>* until = nullptr;
    std::optional<uint64_t> deadline;  // ... or until the clock reaches this
    bool timedOut = false;
    std::condition_variable cv;    // threads mode
    std::thread thread;            // threads mode
    std::unique_ptr<Fiber> fiber;  // deterministic mode: made when it first runs
};

// Runs the driver's execution contexts on the machine's clock. The clock moves on only when no
// context is ready, so a long wait costs no real time.
class Scheduler {
public:
    Scheduler(Clock& clock, uint64_t seed, Mode mode);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Unwinds the contexts still waiting and joins every thread; nothing runs afterwards.
    void Shutdown();

    uint64_t Seed() const { return seed_; }
    Mode GetMode() const { return mode_; }
    Clock& GetClock() { return clock_; }

    // The lock of the scheduler and of every kernel object's state.
    KernelLock& Lock() { return mu_; }

    // Spawn hands the caller's past on to the new context, as queuing work does on a real machine
    // (for ThreadSanitizer, TsanHidden.h); SpawnLocked only when handOff says so: the spawns of the
    // clock and of the simulation's own services come from no context the new one follows.
    uint64_t Spawn(std::string name, ContextKind kind, Irql irql, std::function<void()> body);
    uint64_t SpawnLocked(std::string name, ContextKind kind, Irql irql, std::function<void()> body,
                         bool handOff = false);

    // From a context: a point where another ready context may run.
    void Point();
    // The same point, then Lock() taken into lk (which must not hold it): a call that takes the
    // lock right after its point saves letting it go and taking it again.
    void PointThenLock(KernelLockHold& lk);
    // With Lock() held in lk: lets it go, then the point (a call whose point comes last).
    void UnlockThenPoint(KernelLockHold& lk);
    // Deterministic mode: at one in oneIn points of a USB completion (chosen from the seed), the
    // completion stalls for 1 to maxMs of the clock although ready, as a completing processor may;
    // oneIn 0 turns it off. Answers how many stalls there were.
    void StallCompletions(uint32_t oneIn, uint32_t maxMs);
    uint64_t CompletionStalls() const { return stalls_; }
    // From a context, with Lock() held: waits until ready() holds (answers true) or the clock
    // reaches deadlineMs (answers false). ready() must only read state guarded by Lock(); an
    // empty ready never holds (only the deadline ends the wait).
    bool Block(KernelLockHold& lk, std::function<bool()> ready, std::optional<uint64_t> deadlineMs);
    // With Lock() held: state that blocked contexts wait on has changed.
    void Changed();
    // With Lock() held: runs fn (as a timer DPC would) when the clock reaches atMs; fn runs with
    // Lock() held and may only spawn contexts with SpawnLocked.
    uint64_t At(uint64_t atMs, std::function<void()> fn);
    bool CancelAt(uint64_t id);

    // From the driving thread. False on a deadlock: contexts wait and nothing is due on the clock.
    bool RunUntilDone(uint64_t id);
    // Runs contexts and moves the clock through what is due up to limitMs; true when no context is
    // left, false when some wait for ever (or beyond limitMs).
    bool RunUntilIdle(uint64_t limitMs = UINT64_MAX);
    bool Finished(uint64_t id);
    std::vector<std::string> Waiting();  // the names of the contexts still alive

    // The context of the calling thread, or null outside every context.
    static Context* Current() { return tlCurrent; }
    Irql CurrentIrql() const { return tlCurrent ? tlCurrent->irql : tlOutsideIrql; }
    void SetIrql(Irql irql) { (tlCurrent ? tlCurrent->irql : tlOutsideIrql) = irql; }

private:
    // Constant-initialised, so that a look at them from another file needs no call.
    static constinit inline thread_local Context* tlCurrent = nullptr;
    static constinit inline thread_local Irql tlOutsideIrql = Irql::Passive;  // a test's own thread

    enum class Step { Ran, Advanced, Stuck };
    // A loop that steps contexts (RunUntilDone, RunUntilIdle, a Block from outside every context),
    // innermost first: what it needs to go on stepping after a step that ran a context.
    struct Drive {
        uint64_t untilReaped = 0;                      // RunUntilDone's context
        bool reaped = false;                           // ... let go of (set by Reap)
        const std::function<bool()>* ready = nullptr;  // a Block's
        std::optional<uint64_t> deadline;              // a Block's
        Drive* outer = nullptr;
    };
    class DriveScope;
    bool GoesOnLocked(const Drive& d) const;
    // A wait's condition: kNever is one that never holds, and is not called.
    static const std::function<bool()> kNever;
    static bool Holds(const std::function<bool()>* until) { return until != &kNever && (*until)(); }
    void CollectReadyLocked();
    // The context a step runs among ready_ (not empty): drawn from the seed when there are two or more.
    Context* DrawLocked();
    // With the lock held: whether c still passes its points alone, as the last look found.
    bool LookHolds(const Context* c) const;
    // With the lock held, when the look does not hold: the point's full look, and the switch when
    // c must yield.
    void PointSlow(KernelLockHold& lk, Context* c);
    bool StaysAtPointLocked(Context* c);
    Step StepLocked(KernelLockHold& lk, uint64_t limitMs);
    void Resume(KernelLockHold& lk, Context* c);
    void Yield(KernelLockHold& lk, Context* c);
    std::optional<uint64_t> NextDueLocked() const;
    void AdvanceLocked(KernelLockHold& lk, uint64_t toMs);
    bool AnyReadyLocked() const;
    bool KeepTimeLocked(KernelLockHold& lk);
    // Threads mode: the caller takes the end of the context with the id seen (kAllEnds: of every
    // context reaped) as a hand-off, as a caller whose handler returned does.
    static constexpr uint64_t kAllEnds = UINT64_MAX;
    void Reap(KernelLockHold& lk, uint64_t seen = 0);
    // Ended and let go of: ids are handed out in order and live contexts stay in contexts_.
    bool Reaped(uint64_t id) const;
    void ThreadBody(Context* c);
    void FiberBody(Context* c);

    Clock& clock_;
    const uint64_t seed_;
    const Mode mode_;
    std::mt19937_64 rng_;
    KernelLock mu_;
    std::condition_variable schedCv_;  // threads mode: a context ended
    std::condition_variable anyCv_;    // threads mode: state changed
    Context* active_ = nullptr;
    Drive* drive_ = nullptr;
    Context* preselected_ = nullptr;  // drawn by a Point for the step its driver takes next
    // What a point found last: every context but in asleep until untilMs at least, and in free to
    // go on (no stall, a drive that goes on). It holds while the clock is short of untilMs and no
    // context was spawned since (spawned: nextId_ then); every switch forgets it (in Resume, the
    // one place that runs another context).
    struct Look {
        const Context* in = nullptr;
        uint64_t untilMs = 0;
        uint64_t spawned = 0;
    } look_;
    std::vector<Context*> ready_;  // StepLocked's
    // The live contexts in the order of their ids (handed out in order, so a spawn appends): a
    // step walks them as often as there are scheduling points.
    std::vector<std::unique_ptr<Context>> contexts_;
    // Deterministic mode: ended contexts kept for reuse, so that a spawn allocates nothing.
    static constexpr size_t kSpareContexts = 32;
    std::vector<std::unique_ptr<Context>> spare_;
    bool toReap_ = false;  // a context has finished since the last Reap
    uint64_t nextId_ = 1;
    int running_ = 0;  // threads mode: contexts not blocked
    bool shutdown_ = false;
    bool stuck_ = false;  // threads mode: every context waits and nothing is due
    std::multimap<uint64_t, std::pair<uint64_t, std::function<void()>>> timed_;
    uint64_t nextTimed_ = 1;
    std::mt19937_64 stallRng_;  // apart from rng_, so that turning stalls on leaves its draws as they were
    uint32_t stallOneIn_ = 0, stallMaxMs_ = 1;
    uint64_t stalls_ = 0;
};

}  // namespace sim::kernel
