#include "sim/kernel/Scheduler.h"

#include <algorithm>

namespace sim::kernel {

const std::function<bool()> Scheduler::kNever = [] { return false; };

// Makes a stepping loop the innermost while it runs.
class Scheduler::DriveScope {
public:
    DriveScope(Scheduler& s, Drive& d) : s_(s), d_(d) {
        d_.outer = s_.drive_;
        s_.drive_ = &d_;
    }
    ~DriveScope() {
        s_.drive_ = d_.outer;
        s_.preselected_ = nullptr;
    }
    DriveScope(const DriveScope&) = delete;
    DriveScope& operator=(const DriveScope&) = delete;

private:
    Scheduler& s_;
    Drive& d_;
};

Scheduler::Scheduler(Clock& clock, uint64_t seed, Mode mode)
    : clock_(clock), seed_(seed), mode_(mode), rng_(seed), mu_(mode == Mode::Threads), stallRng_(seed ^ 0x5157A11ull) {
    tsan::Release(this);  // every context's thread starts after the scheduler was made
}

void Scheduler::StallCompletions(uint32_t oneIn, uint32_t maxMs) {
    std::lock_guard lk(mu_);
    stallOneIn_ = oneIn;
    stallMaxMs_ = maxMs ? maxMs : 1;
}

Scheduler::~Scheduler() { Shutdown(); }

void Scheduler::Shutdown() {
    std::unique_lock lk(mu_);
    shutdown_ = true;
    if (mode_ == Mode::Deterministic) {
        // Blocked contexts unwind (ContextAborted), one after the other; contexts never started are
        // dropped unstarted.
        std::vector<Context*> blocked;
        for (auto& c : contexts_) {
            if (c->finished) continue;
            if (c->fiber) {
                blocked.push_back(c.get());
            } else {
                c->finished = true;
                toReap_ = true;
            }
        }
        for (Context* c : blocked)
            if (!c->finished) Resume(lk, c);
        return;
    }
    // Blocked contexts unwind (ContextAborted); contexts never started are dropped unstarted.
    for (auto& c : contexts_) {
        c->go = true;
        c->cv.notify_all();
    }
    anyCv_.notify_all();
    std::vector<std::thread> threads;
    for (auto& c : contexts_) threads.push_back(std::move(c->thread));
    lk.unlock();
    {
        tsan::HiddenScope hidden;  // a join orders nothing: the ends that do are handed off (Reap)
        for (auto& t : threads)
            if (t.joinable()) t.join();
    }
    tsan::Acquire(&shutdown_);  // what is torn down next comes after every context
}

uint64_t Scheduler::Spawn(std::string name, ContextKind kind, Irql irql, std::function<void()> body) {
    std::lock_guard lk(mu_);
    return SpawnLocked(std::move(name), kind, irql, std::move(body), true);
}

uint64_t Scheduler::SpawnLocked(std::string name, ContextKind kind, Irql irql, std::function<void()> body,
                                bool handOff) {
    const uint64_t id = nextId_++;  // one more context that may be ready: the look no longer holds
    if (!spare_.empty()) {
        // A context that ended, with its fiber's stack.
        contexts_.push_back(std::move(spare_.back()));
        spare_.pop_back();
    } else {
        contexts_.push_back(std::make_unique<Context>());
    }
    Context* raw = contexts_.back().get();
    raw->id = id;
    raw->name = std::move(name);
    raw->kind = kind;
    raw->irql = irql;
    raw->body = std::move(body);
    raw->finished = false;
    if (mode_ == Mode::Threads) {
        ++running_;
        raw->go = true;
    }
    if (mode_ == Mode::Threads) {
        if (handOff) tsan::Release(&raw->go);
        raw->thread = std::thread([this, raw] { ThreadBody(raw); });
    }
    return raw->id;
}

// Deterministic mode: the context's fiber, entered from Resume with the lock let go.
void Scheduler::FiberBody(Context* c) {
    try {
        c->body();
    } catch (const ContextAborted&) {
    }
    std::lock_guard lk(mu_);
    c->finished = true;
    toReap_ = true;
    active_ = nullptr;
}

// Threads mode: the context's own thread.
void Scheduler::ThreadBody(Context* c) {
    tsan::Acquire(this);
    tsan::Acquire(&c->go);  // the spawner's hand-off, when it gave one
    tlCurrent = c;
    {
        std::unique_lock lk(mu_);
        mu_.Wait(c->cv, lk, [&] { return c->go; });
        c->go = false;
        if (shutdown_) {
            c->finished = true;
            toReap_ = true;
            return;
        }
    }
    try {
        c->body();
    } catch (const ContextAborted&) {
    }
    tsan::Release(&c->finished);
    tsan::Release(&shutdown_);
    std::unique_lock lk(mu_);
    c->finished = true;
    toReap_ = true;
    --running_;
    if (running_ == 0) KeepTimeLocked(lk);
    anyCv_.notify_all();
    schedCv_.notify_all();
}

// Deterministic mode, from the context: back to the one that resumed it.
void Scheduler::Yield(KernelLockHold& lk, Context* c) {
    active_ = nullptr;
    lk.unlock();
    c->fiber->Leave();
    lk.lock();
    if (shutdown_) {
        c->until = nullptr;  // the predicate's Block unwinds
        throw ContextAborted{};
    }
}

// Deterministic mode: the context runs on this thread until it yields, blocks or ends; the lock
// is let go meanwhile, as a wait on a condition variable would.
void Scheduler::Resume(KernelLockHold& lk, Context* c) {
    active_ = c;
    look_ = {};  // another context runs, and may change what the last look found
    if (!c->fiber)
        c->fiber = std::make_unique<Fiber>([this, c] { FiberBody(c); });
    else
        c->fiber->Restart();  // a spare context's
    Context* outer = tlCurrent;
    tlCurrent = c;
    lk.unlock();
    c->fiber->Enter();
    lk.lock();
    tlCurrent = outer;
}

// Deterministic mode, with the lock held: the quick answer of StaysAtPointLocked. Inline in the
// points, the rest out of line, so that the common point saves no registers.
inline bool Scheduler::LookHolds(const Context* c) const {
    return c == look_.in && nextId_ == look_.spawned && clock_.NowMs() < look_.untilMs;
}

void Scheduler::Point() {
    Context* c = tlCurrent;
    if (!c) return;
    if (mode_ == Mode::Threads) {
        std::this_thread::yield();
        return;
    }
    mu_.LockFlag();  // a test's own thread may hold it meanwhile
    if (LookHolds(c)) return mu_.UnlockFlag();
    KernelLockHold lk(mu_, std::adopt_lock);
    PointSlow(lk, c);
}

void Scheduler::PointThenLock(KernelLockHold& lk) {
    Context* c = tlCurrent;
    if (c && mode_ == Mode::Deterministic) {
        lk.lock();
        if (!LookHolds(c)) PointSlow(lk, c);
        return;
    }
    if (c) std::this_thread::yield();
    lk.lock();
}

void Scheduler::UnlockThenPoint(KernelLockHold& lk) {
    Context* c = tlCurrent;
    if (c && mode_ == Mode::Deterministic) {
        if (!LookHolds(c)) PointSlow(lk, c);
        lk.unlock();
        return;
    }
    lk.unlock();
    if (c) std::this_thread::yield();
}

[[gnu::noinline]] void Scheduler::PointSlow(KernelLockHold& lk, Context* c) {
    if (StaysAtPointLocked(c)) return;
    Yield(lk, c);
    c->until = nullptr;
    c->deadline.reset();
    c->timedOut = false;
}

// Deterministic mode, with the lock held: whether c goes on from its point at once (the draw
// fell on it), else it must yield (to the context preselected_ names, when one was drawn). Most
// points find c the only ready context, every other one asleep until a time not reached: the
// look keeps that for the points after it.
bool Scheduler::StaysAtPointLocked(Context* c) {
    c->until = nullptr;
    c->deadline.reset();
    const Drive* d = drive_;
    if (!stallOneIn_ && d && !shutdown_ && !d->ready) {
        if (d->untilReaped && d->reaped) return false;
        const uint64_t now = clock_.NowMs();
        // While c runs on, no other context changes its wait and none ends; only a spawn, a drive
        // begun or ended (both around a switch), or the clock can change what this look finds.
        uint64_t until = UINT64_MAX;
        bool alone = true;
        for (const auto& p : contexts_) {
            const Context* x = p.get();
            if (x == c || x->finished) continue;
            if (x->until != &kNever || !x->deadline || now >= *x->deadline) {
                alone = false;
                break;
            }
            until = std::min(until, *x->deadline);
        }
        if (alone) {
            look_ = {c, until, nextId_};
            return true;
        }
    }
    if (stallOneIn_ && c->kind == ContextKind::Completion && stallRng_() % stallOneIn_ == 0) {
        // Ready, but not run before the clock has moved on: a drain polling on the clock may pass.
        c->until = &kNever;
        c->deadline = clock_.NowMs() + 1 + stallRng_() % stallMaxMs_;
        ++stalls_;
        return false;
    }
    if (!drive_ || shutdown_ || !GoesOnLocked(*drive_)) return false;
    // The step the driver would take next is drawn here, exactly as it would draw it: when it
    // falls on this context again, the switch out and straight back in is left out.
    CollectReadyLocked();
    Context* pick = DrawLocked();
    if (pick == c) return true;
    preselected_ = pick;
    return false;
}

bool Scheduler::GoesOnLocked(const Drive& d) const {
    if (d.untilReaped) return !d.reaped;
    if (d.ready) return !Holds(d.ready) && !(d.deadline && clock_.NowMs() >= *d.deadline);
    return true;
}

bool Scheduler::Block(KernelLockHold& lk, std::function<bool()> ready, std::optional<uint64_t> deadlineMs) {
    // Without a condition only the deadline ends the wait; the walks of the ready then call nothing.
    const std::function<bool()>* until = ready ? &ready : &kNever;
    if (Holds(until)) return true;
    Context* c = tlCurrent;
    if (!c) {
        // Outside every context (a test thread): the contexts run while this thread waits.
        Drive drive;
        drive.ready = until;
        drive.deadline = deadlineMs;
        DriveScope scope(*this, drive);
        for (;;) {
            if (Holds(until)) return true;
            if (deadlineMs && clock_.NowMs() >= *deadlineMs) return false;
            if (mode_ == Mode::Threads) {
                if (stuck_) return false;
                mu_.Wait(anyCv_, lk);
                continue;
            }
            if (StepLocked(lk, deadlineMs.value_or(UINT64_MAX)) == Step::Stuck) {
                if (!deadlineMs) return false;
                AdvanceLocked(lk, *deadlineMs);
            }
        }
    }
    if (deadlineMs && clock_.NowMs() >= *deadlineMs) return false;
    c->until = until;  // lives on this stack (or is kNever) until Block returns
    c->deadline = deadlineMs;
    c->timedOut = false;
    if (mode_ == Mode::Deterministic) {
        Yield(lk, c);
    } else {
        --running_;
        for (;;) {
            if (shutdown_) {
                ++running_;
                c->until = nullptr;  // the predicate goes with this frame
                throw ContextAborted{};
            }
            if (Holds(until)) break;
            if (deadlineMs && clock_.NowMs() >= *deadlineMs) {
                c->timedOut = true;
                break;
            }
            if (running_ == 0 && KeepTimeLocked(lk)) continue;
            mu_.Wait(anyCv_, lk);
        }
        ++running_;
    }
    const bool timedOut = c->timedOut;
    c->until = nullptr;
    c->deadline.reset();
    c->timedOut = false;
    return !timedOut;
}

void Scheduler::Changed() {
    if (mode_ == Mode::Threads) anyCv_.notify_all();
}

uint64_t Scheduler::At(uint64_t atMs, std::function<void()> fn) {
    const uint64_t id = nextTimed_++;
    timed_.emplace(atMs, std::make_pair(id, std::move(fn)));
    if (mode_ == Mode::Threads) anyCv_.notify_all();
    return id;
}

bool Scheduler::CancelAt(uint64_t id) {
    for (auto it = timed_.begin(); it != timed_.end(); ++it) {
        if (it->second.first == id) {
            timed_.erase(it);
            return true;
        }
    }
    return false;
}

bool Scheduler::KeepTimeLocked(KernelLockHold& lk) {
    // Threads mode, every context waits: the clock moves to the next thing due, or the run is stuck.
    if (AnyReadyLocked()) return false;
    auto next = NextDueLocked();
    if (!next) {
        bool alive = false;
        for (auto& c : contexts_) alive |= !c->finished;
        if (alive) stuck_ = true;
        schedCv_.notify_all();
        anyCv_.notify_all();
        return false;
    }
    AdvanceLocked(lk, *next);
    anyCv_.notify_all();
    return true;
}

bool Scheduler::AnyReadyLocked() const {
    for (const auto& c : contexts_) {
        if (c->finished) continue;
        if (!c->until) return true;  // running, or started and not blocked
        if (Holds(c->until)) return true;
        if (c->deadline && clock_.NowMs() >= *c->deadline) return true;
    }
    return false;
}

std::optional<uint64_t> Scheduler::NextDueLocked() const {
    std::optional<uint64_t> next;
    auto take = [&](uint64_t t) {
        if (!next || t < *next) next = t;
    };
    if (!timed_.empty()) take(timed_.begin()->first);
    if (auto c = clock_.NextEventMs()) take(*c);
    for (const auto& c : contexts_)
        if (!c->finished && c->until && c->deadline) take(*c->deadline);
    if (next && *next < clock_.NowMs()) next = clock_.NowMs();
    return next;
}

void Scheduler::AdvanceLocked(KernelLockHold&, uint64_t toMs) {
    // Kernel timers first at each instant, then the device events of the machine's clock.
    for (;;) {
        auto it = timed_.begin();
        uint64_t t = toMs;
        if (it != timed_.end() && it->first <= toMs) t = it->first;
        // Advance(0) too: a device event already due at this instant runs, or nothing moves on.
        const uint64_t now = clock_.NowMs();
        clock_.Advance(t > now ? t - now : 0);
        if (it == timed_.end() || it->first > toMs) break;
        auto fn = std::move(it->second.second);
        timed_.erase(it);
        fn();
    }
}

void Scheduler::Reap(KernelLockHold& lk, uint64_t seen) {
    // Joining lets go of the lock, and a context may end meanwhile: look again until none has.
    while (toReap_) {
        toReap_ = false;
        std::vector<std::thread> done;
        // Kept in order: the live ones close up, the ended ones go (or wait as spares).
        size_t kept = 0;
        for (size_t i = 0; i < contexts_.size(); ++i) {
            if (!contexts_[i]->finished) {
                if (kept != i) contexts_[kept] = std::move(contexts_[i]);
                ++kept;
                continue;
            }
            Context& c = *contexts_[i];
            if (seen == kAllEnds || seen == c.id) tsan::Acquire(&c.finished);
            for (Drive* d = drive_; d; d = d->outer)
                if (d->untilReaped == c.id) d->reaped = true;
            if (c.thread.joinable()) done.push_back(std::move(c.thread));
            if (mode_ == Mode::Deterministic && c.fiber && c.fiber->Done() && spare_.size() < kSpareContexts) {
                // Kept for the next spawn; what the body holds goes now, as it would with it.
                c.body = nullptr;
                c.until = nullptr;
                c.deadline.reset();
                c.timedOut = false;
                spare_.push_back(std::move(contexts_[i]));
            } else {
                contexts_[i].reset();
            }
        }
        contexts_.resize(kept);
        if (done.empty()) return;
        lk.unlock();
        {
            tsan::HiddenScope hidden;  // a join orders nothing: the end handed off above does
            for (auto& t : done)
                if (t.joinable()) t.join();
        }
        lk.lock();
    }
}

void Scheduler::CollectReadyLocked() {
    ready_.clear();  // kept, so that a step allocates nothing
    for (auto& c : contexts_) {
        if (c->finished) continue;
        if (!c->until || Holds(c->until)) {
            ready_.push_back(c.get());
        } else if (c->deadline && clock_.NowMs() >= *c->deadline) {
            c->timedOut = true;
            ready_.push_back(c.get());
        }
    }
}

Context* Scheduler::DrawLocked() {
    if (ready_.size() == 1) return ready_[0];
    return ready_[rng_() % ready_.size()];
}

Scheduler::Step Scheduler::StepLocked(KernelLockHold& lk, uint64_t limitMs) {
    Context* pick = preselected_;
    preselected_ = nullptr;
    if (!pick) {
        CollectReadyLocked();
        if (!ready_.empty()) pick = DrawLocked();
    }
    if (pick) {
        if (pick->until && !pick->timedOut) pick->until = nullptr;
        Resume(lk, pick);
        Reap(lk);
        return Step::Ran;
    }
    auto next = NextDueLocked();
    if (!next || *next > limitMs) return Step::Stuck;
    AdvanceLocked(lk, *next);
    return Step::Advanced;
}

bool Scheduler::RunUntilDone(uint64_t id) {
    std::unique_lock lk(mu_);
    if (mode_ == Mode::Threads) {
        mu_.Wait(schedCv_, lk, [&] {
            Reap(lk, id);
            return Reaped(id) || stuck_;
        });
        Reap(lk, id);
        return Reaped(id);
    }
    Drive drive;
    drive.untilReaped = id;
    drive.reaped = Reaped(id);
    DriveScope scope(*this, drive);
    while (!drive.reaped) {
        if (StepLocked(lk, UINT64_MAX) == Step::Stuck) return false;
    }
    return true;
}

bool Scheduler::RunUntilIdle(uint64_t limitMs) {
    std::unique_lock lk(mu_);
    if (mode_ == Mode::Threads) {
        mu_.Wait(schedCv_, lk, [&] {
            Reap(lk, kAllEnds);
            return contexts_.empty() || stuck_;
        });
        return contexts_.empty();
    }
    Drive drive;
    DriveScope scope(*this, drive);
    for (;;) {
        const Step step = StepLocked(lk, limitMs);
        if (step == Step::Stuck) return contexts_.empty();
    }
}

bool Scheduler::Reaped(uint64_t id) const {
    if (id >= nextId_) return false;
    const auto it = std::lower_bound(contexts_.begin(), contexts_.end(), id,
                                     [](const std::unique_ptr<Context>& c, uint64_t v) { return c->id < v; });
    return it == contexts_.end() || (*it)->id != id;
}

bool Scheduler::Finished(uint64_t id) {
    std::lock_guard lk(mu_);
    return Reaped(id);
}

std::vector<std::string> Scheduler::Waiting() {
    std::lock_guard lk(mu_);
    std::vector<std::string> names;
    for (auto& c : contexts_)
        if (!c->finished) names.push_back(c->name);
    return names;
}

}  // namespace sim::kernel
