// The deterministic scheduler: seeded interleavings, the clock that moves only when nothing is
// ready, timers, IRQL of each kind of context, and the threads mode.
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "tests/sim/kernel/KernelRun.h"
#include "tests/support/Checks.h"

namespace {

using kerneltest::KernelRun;
using sim::kernel::ContextKind;
using sim::kernel::Irql;
using sim::kernel::Mode;

// Three contexts that each pass five switch points; the order in which they passed them.
std::string Interleaving(uint64_t seed) {
    KernelRun run(seed);
    std::string trace;
    run.kernel.RunHandler("driver", [&] {
        for (char name : {'a', 'b', 'c'}) {
            run.kernel.Sched().Spawn(std::string(1, name), ContextKind::WorkItem, Irql::Passive, [&, name] {
                for (int i = 0; i < 5; ++i) {
                    trace += name;
                    run.kernel.Point();
                }
            });
        }
    });
    EXPECT_TRUE(run.kernel.Sched().RunUntilIdle());
    return trace;
}

TEST(Scheduler, TheSameSeedGivesTheSameOrderAndSeedsDiffer) {
    std::set<std::string> seen;
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        const std::string first = Interleaving(seed);
        EXPECT_EQ(first.size(), 15u);
        EXPECT_EQ(first, Interleaving(seed)) << "seed " << seed;
        seen.insert(first);
    }
    EXPECT_GT(seen.size(), 10u);
}

// The handler queues a work item that reads a flag, and sets the flag only afterwards. Whether
// the work item sees it depends on the interleaving: a sweep must find both outcomes.
bool WorkItemSawFlag(uint64_t seed, bool setBeforeQueue) {
    KernelRun run(seed);
    bool flag = false, seen = false;
    run.kernel.RunHandler("handler", [&] {
        const uint64_t item = run.kernel.WorkItemAllocate();
        if (setBeforeQueue) flag = true;
        run.kernel.WorkItemQueue(item, [&] { seen = flag; });
        run.kernel.Point();
        flag = true;
        run.kernel.Sleep(1000);
        run.kernel.WorkItemFree(item);
    });
    run.kernel.Sched().RunUntilIdle();
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
    return seen;
}

TEST(Scheduler, ASeedSweepFindsAFlagSetAfterTheWorkItemIsQueued) {
    std::vector<uint64_t> racy;
    int sawIt = 0;
    for (uint64_t seed = 1; seed <= 100; ++seed) {
        if (WorkItemSawFlag(seed, false))
            ++sawIt;
        else
            racy.push_back(seed);
    }
    ASSERT_FALSE(racy.empty()) << "no seed ran the work item before the flag was set";
    EXPECT_GT(sawIt, 0);
    // The seed of a racy run reproduces it.
    EXPECT_FALSE(WorkItemSawFlag(racy.front(), false)) << "seed " << racy.front();
    for (uint64_t seed = 1; seed <= 100; ++seed) EXPECT_TRUE(WorkItemSawFlag(seed, true)) << "seed " << seed;
}

// Plain read-modify-write stores of one word from two contexts lose bits under some seed; atomic
// ones never do.
TEST(Scheduler, PlainStoresOfAFlagsWordLoseBitsAndAtomicOnesDoNot) {
    int lostPlain = 0;
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        KernelRun run(seed);
        uint32_t plain = 0;
        std::atomic<uint32_t> atomic{0};
        run.kernel.RunHandler("handler", [&] {
            for (uint32_t bit : {0x1u, 0x100u, 0x10000u}) {
                run.kernel.Sched().Spawn("setter", ContextKind::Completion, Irql::Dispatch, [&, bit] {
                    const uint32_t was = plain;
                    run.kernel.Point();
                    plain = was | bit;
                    run.kernel.Point();
                    atomic.fetch_or(bit);
                });
            }
        });
        run.kernel.Sched().RunUntilIdle();
        EXPECT_EQ(atomic.load(), 0x10101u) << "seed " << seed;
        if (plain != 0x10101u) ++lostPlain;
    }
    EXPECT_GT(lostPlain, 0);
}

TEST(Scheduler, TheClockMovesOnOnlyWhenNoContextIsReady) {
    KernelRun run(7);
    const uint64_t start = run.kernel.NowMs();
    std::vector<uint64_t> busyTimes;
    uint64_t wokeAt = 0;
    const auto realStart = std::chrono::steady_clock::now();
    run.kernel.RunHandler("sleeper", [&] {
        run.kernel.Sched().Spawn("busy", ContextKind::WorkItem, Irql::Passive, [&] {
            for (int i = 0; i < 50; ++i) {
                busyTimes.push_back(run.kernel.NowMs());
                run.kernel.Point();
            }
        });
        run.kernel.Sleep(45'000'000);
        wokeAt = run.kernel.NowMs();
    });
    EXPECT_EQ(wokeAt, start + 45000);
    for (uint64_t t : busyTimes) EXPECT_EQ(t, start);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(5));
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
}

// A device event due at the very instant the scheduler stands at (a bench change at 0 ms) runs
// at that instant, and the clock moves on past it.
TEST(Scheduler, ADeviceEventDueNowRunsAndTheClockMovesOn) {
    KernelRun run(3);
    const uint64_t start = run.kernel.NowMs();
    uint64_t ranAt = 0, wokeAt = 0;
    run.machine.clock.Schedule(0, [&] { ranAt = run.machine.clock.NowMs() + 1; });
    run.kernel.RunHandler("sleeper", [&] {
        run.kernel.Sleep(10'000);
        wokeAt = run.kernel.NowMs();
    });
    EXPECT_EQ(ranAt, start + 1) << "the event never ran, or not at its instant";
    EXPECT_EQ(wokeAt, start + 10);
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
}

TEST(Scheduler, EventWaitsEndWhenSetOrAtTheirBound) {
    KernelRun run(3);
    const uint64_t start = run.kernel.NowMs();
    int event = 0, never = 0;
    bool signaled = false, timedOut = true;
    uint64_t signaledAt = 0, timedOutAt = 0;
    run.kernel.RunHandler("waiter", [&] {
        run.kernel.EventInit(&event);
        run.kernel.EventInit(&never);
        run.kernel.Sched().Spawn("setter", ContextKind::WorkItem, Irql::Passive, [&] {
            run.kernel.Sleep(250'000);
            run.kernel.EventSet(&event);
        });
        signaled = run.kernel.EventWait(&event, 1000);
        signaledAt = run.kernel.NowMs();
        timedOut = run.kernel.EventWait(&never, 1000);
        timedOutAt = run.kernel.NowMs();
    });
    EXPECT_TRUE(signaled);
    EXPECT_EQ(signaledAt, start + 250);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(timedOutAt, start + 1250);
}

TEST(Scheduler, TimersRunAtDispatchLevelOnTheirPeriodUntilCancelled) {
    KernelRun run(5);
    const uint64_t start = run.kernel.NowMs();
    std::vector<uint64_t> fired;
    std::vector<Irql> levels;
    uint64_t timer = 0;
    run.kernel.RunHandler("arm", [&] {
        timer = run.kernel.TimerAllocate(0x726D5450, [&] {
            fired.push_back(run.kernel.NowMs() - start);
            levels.push_back(run.kernel.CurrentIrql());
        });
        EXPECT_FALSE(run.kernel.TimerSet(timer, 1000, 1000));
    });
    run.kernel.Sched().RunUntilIdle(start + 3500);
    run.kernel.RunHandler("disarm", [&] {
        EXPECT_TRUE(run.kernel.TimerCancel(timer));
        EXPECT_FALSE(run.kernel.TimerCancel(timer));
        run.kernel.TimerFree(timer);
    });
    run.kernel.Sched().RunUntilIdle(start + 10000);
    EXPECT_EQ(fired, (std::vector<uint64_t>{1000, 2000, 3000}));
    for (Irql l : levels) EXPECT_EQ(l, Irql::Dispatch);
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
}

TEST(Scheduler, EachKindOfContextRunsAtItsLevelAndASpinLockRaisesToDispatch) {
    KernelRun run(11);
    Irql handler{}, underLock{}, afterLock{}, workItem{};
    int lock = 0;
    run.kernel.RunHandler("handler", [&] {
        handler = run.kernel.CurrentIrql();
        run.kernel.SpinLockInit(&lock);
        const Irql back = run.kernel.SpinLockAcquire(&lock, false);
        underLock = run.kernel.CurrentIrql();
        run.kernel.SpinLockRelease(&lock, back, false);
        afterLock = run.kernel.CurrentIrql();
        const uint64_t item = run.kernel.WorkItemAllocate();
        run.kernel.WorkItemQueue(item, [&] { workItem = run.kernel.CurrentIrql(); });
        run.kernel.Sleep(1000);
        run.kernel.WorkItemFree(item);
        run.kernel.SpinLockFree(&lock);
    });
    EXPECT_EQ(handler, Irql::Passive);
    EXPECT_EQ(underLock, Irql::Dispatch);
    EXPECT_EQ(afterLock, Irql::Passive);
    EXPECT_EQ(workItem, Irql::Passive);
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
}

// A spin lock keeps two contexts out of each other's way under every seed, and a kernel mutex
// may be taken again by its owner.
TEST(Scheduler, LocksExcludeAcrossSeeds) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        KernelRun run(seed);
        int lock = 0, mutex = 0, inside = 0, worst = 0;
        run.kernel.RunHandler("handler", [&] {
            run.kernel.SpinLockInit(&lock);
            run.kernel.MutexInit(&mutex);
            for (int i = 0; i < 3; ++i) {
                run.kernel.Sched().Spawn("worker", ContextKind::WorkItem, Irql::Passive, [&] {
                    run.kernel.MutexWait(&mutex);
                    run.kernel.MutexWait(&mutex);
                    run.kernel.MutexRelease(&mutex);
                    run.kernel.MutexRelease(&mutex);
                    const Irql back = run.kernel.SpinLockAcquire(&lock, false);
                    worst = std::max(worst, ++inside);
                    run.kernel.Point();
                    --inside;
                    run.kernel.SpinLockRelease(&lock, back, false);
                });
            }
        });
        run.kernel.Sched().RunUntilIdle();
        EXPECT_EQ(worst, 1) << "seed " << seed;
        EXPECT_TRUE(run.kernel.Violations().empty()) << "seed " << seed << "\n" << run.Report();
    }
}

TEST(Scheduler, AWaitThatCanNeverEndIsReportedAsADeadlock) {
    KernelRun run(2);
    int event = 0;
    run.kernel.RunHandler("stuck", [&] {
        run.kernel.EventInit(&event);
        run.kernel.EventWait(&event, 0);
    });
    ASSERT_EQ(run.Kinds(), (std::vector<std::string>{"deadlock"}));
    EXPECT_TRUE(hf2test::Contains(run.Report(), "stuck"));
    EXPECT_TRUE(hf2test::Contains(run.Report(), "seed 2"));
}

// The deterministic mode runs every context on the thread that drives it, one at a time; a
// context still blocked when the scheduler goes unwinds its stack.
TEST(Scheduler, DeterministicContextsRunOnTheDrivingThreadAndUnwindAtTeardown) {
    const auto driver = std::this_thread::get_id();
    std::set<std::thread::id> threads;
    bool unwound = false;
    {
        KernelRun run(3);
        int event = 0;
        run.kernel.RunHandler("handler", [&] {
            threads.insert(std::this_thread::get_id());
            run.kernel.EventInit(&event);
            for (int i = 0; i < 3; ++i) {
                run.kernel.Sched().Spawn("worker", ContextKind::WorkItem, Irql::Passive, [&] {
                    threads.insert(std::this_thread::get_id());
                    run.kernel.Sleep(5);
                    threads.insert(std::this_thread::get_id());
                });
            }
            run.kernel.Sleep(100);
        });
        EXPECT_TRUE(run.kernel.Sched().RunUntilIdle());
        run.kernel.Sched().Spawn("waiter", ContextKind::WorkItem, Irql::Passive, [&] {
            struct Flag {
                bool& set;
                ~Flag() { set = true; }
            } flag{unwound};
            run.kernel.EventWait(&event, 0);
        });
        EXPECT_FALSE(run.kernel.Sched().RunUntilIdle());
        EXPECT_FALSE(unwound);
    }
    EXPECT_EQ(threads, (std::set<std::thread::id>{driver}));
    EXPECT_TRUE(unwound);
}

// The threads mode runs the same contexts at once; locks still exclude and time still moves.
TEST(Scheduler, TheThreadsModeRunsContextsAtOnce) {
    KernelRun run(1, Mode::Threads);
    int lock = 0;
    long counter = 0;
    std::atomic<int> done{0};
    const uint64_t start = run.kernel.NowMs();
    run.kernel.RunHandler("handler", [&] {
        run.kernel.SpinLockInit(&lock);
        for (int i = 0; i < 4; ++i) {
            run.kernel.Sched().Spawn("worker", ContextKind::WorkItem, Irql::Passive, [&] {
                for (int k = 0; k < 200; ++k) {
                    const Irql back = run.kernel.SpinLockAcquire(&lock, false);
                    ++counter;
                    run.kernel.SpinLockRelease(&lock, back, false);
                }
                run.kernel.Sleep(10'000);
                ++done;
            });
        }
        while (done.load() < 4) run.kernel.Sleep(1000);
    });
    run.kernel.Sched().RunUntilIdle();
    EXPECT_EQ(counter, 800);
    EXPECT_GE(run.kernel.NowMs(), start + 10);
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
}

// Threads mode: a context waiting for a kernel mutex whose holder sleeps must not stop the clock,
// or the holder never wakes; the waiter gets the mutex once it is let go.
TEST(Scheduler, TheThreadsModeMovesTheClockWhileAMutexIsWaitedFor) {
    KernelRun run(1, Mode::Threads);
    int mutex = 0;
    std::atomic<bool> held{false};
    std::atomic<uint64_t> gotAt{0};
    run.kernel.MutexInit(&mutex);
    const uint64_t start = run.kernel.NowMs();
    run.kernel.Sched().Spawn("holder", ContextKind::WorkItem, Irql::Passive, [&] {
        run.kernel.MutexWait(&mutex);
        run.kernel.MutexWait(&mutex);  // recursive
        held = true;
        run.kernel.Sleep(5'000'000);
        run.kernel.MutexRelease(&mutex);
        run.kernel.MutexRelease(&mutex);
    });
    run.kernel.Sched().Spawn("waiter", ContextKind::WorkItem, Irql::Passive, [&] {
        while (!held) std::this_thread::yield();
        run.kernel.MutexWait(&mutex);
        gotAt = run.kernel.NowMs();
        run.kernel.MutexRelease(&mutex);
    });
    EXPECT_TRUE(run.kernel.Sched().RunUntilIdle());
    EXPECT_GE(gotAt.load(), start + 5000);
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
}

// Threads mode: the misuse checks of the deterministic mode, on the locks of their own.
TEST(Scheduler, TheThreadsModeChecksLockMisuse) {
    struct Case {
        const char* name;
        std::function<void(sim::kernel::Kernel&, int*)> misuse;
        const char* kind;
    };
    const Case cases[] = {
        {"spin lock taken twice",
         [](sim::kernel::Kernel& k, int* l) {
             const Irql back = k.SpinLockAcquire(l, false);
             k.SpinLockAcquire(l, false);
             k.SpinLockRelease(l, back, false);
         },
         "double-acquire"},
        {"spin lock released unheld",
         [](sim::kernel::Kernel& k, int* l) { k.SpinLockRelease(l, Irql::Passive, false); }, "not-owner"},
        {"spin lock freed while held",
         [](sim::kernel::Kernel& k, int* l) {
             k.SpinLockAcquire(l, false);
             k.SpinLockFree(l);
         },
         "freed-in-use"},
        {"spin lock taken after its free",
         [](sim::kernel::Kernel& k, int* l) {
             k.SpinLockFree(l);
             k.SpinLockAcquire(l, false);
         },
         "use-after-free"},
        {"kernel mutex released unheld", [](sim::kernel::Kernel& k, int* l) { k.MutexRelease(l + 1); }, "not-owner"},
    };
    for (const Case& c : cases) {
        KernelRun run(1, Mode::Threads);
        int lock[2] = {0, 0};
        run.kernel.SpinLockInit(&lock[0]);
        run.kernel.MutexInit(&lock[1]);
        run.kernel.Sched().Spawn("misuse", ContextKind::WorkItem, Irql::Passive, [&] { c.misuse(run.kernel, lock); });
        run.kernel.Sched().RunUntilIdle();
        EXPECT_TRUE(run.kernel.HasViolation(c.kind)) << c.name << "\n" << run.Report();
    }
}

}  // namespace

namespace {

using kerneltest::KernelRun;
using sim::kernel::ContextKind;
using sim::kernel::Irql;

// A context 's' asleep for 2 ms while 'b' passes its points alone; 'b' spawns 'c' at its 8th
// point and moves the machine's clock past the sleep at its 14th, as a device model may: from
// then on 's' and 'c' are ready beside 'b'. The order in which all three passed their points.
std::string SleeperAndSpawn(uint64_t seed) {
    KernelRun run(seed);
    std::string trace;
    auto passes = [&](char name, int points) {
        for (int i = 0; i < points; ++i) {
            trace += name;
            run.kernel.Point();
        }
    };
    run.kernel.RunHandler("driver", [&] {
        run.kernel.Sched().Spawn("s", ContextKind::WorkItem, Irql::Passive, [&] {
            run.kernel.Sleep(2000);
            passes('s', 6);
        });
        run.kernel.Sched().Spawn("b", ContextKind::WorkItem, Irql::Passive, [&] {
            for (int i = 0; i < 24; ++i) {
                if (i == 8)
                    run.kernel.Sched().Spawn("c", ContextKind::WorkItem, Irql::Passive, [&] { passes('c', 6); });
                if (i == 14) run.machine.clock.Advance(3);
                passes('b', 1);
            }
        });
    });
    EXPECT_TRUE(run.kernel.Sched().RunUntilIdle());
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
    return trace;
}

// The seed's choices are the schedule: a seed draws the same interleaving each time, also where
// one context passed many points alone before others became ready (by a spawn, or by the clock
// passing a sleep while it ran), and seeds draw different ones.
TEST(Scheduler, ASeedKeepsItsInterleavingAcrossPointsPassedAlone) {
    std::set<std::string> seen;
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        const std::string first = SleeperAndSpawn(seed);
        EXPECT_EQ(first.size(), 36u) << first;
        EXPECT_EQ(SleeperAndSpawn(seed), first) << "seed " << seed;
        seen.insert(first);
    }
    EXPECT_GT(seen.size(), 10u);
}

// What a point found of the others goes stale with a spawn and with the clock: once 'c' exists
// and once the clock has passed the sleep of 's', each gets its turn while 'b' still passes
// points (with 10 points or more to go, a seed that never draws them would be one in a thousand).
TEST(Scheduler, ASpawnOrTheClockPassingASleepGivesOthersTheirTurnAtTheNextPoints) {
    int beforeB = 0;
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        const std::string t = SleeperAndSpawn(seed);
        const size_t lastB = t.rfind('b');
        ASSERT_NE(lastB, std::string::npos) << t;
        const bool cBefore = t.find('c') < lastB, sBefore = t.find('s') < lastB;
        // 'b' passes 8 points before 'c' is spawned and 14 before the clock moves: neither runs sooner.
        EXPECT_GE(t.find('c'), 8u) << t;
        EXPECT_GE(t.find('s'), 14u) << t;
        beforeB += cBefore && sBefore;
    }
    EXPECT_GE(beforeB, 18);
}

}  // namespace
