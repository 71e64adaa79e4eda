// The verifier checks of the simulated kernel: each planted misuse is caught, named and carries
// the seed; the correct use beside it is not reported.
#include <cstdlib>
#include <functional>

#include "tests/sim/kernel/KernelRun.h"
#include "tests/support/Checks.h"

namespace {

using kerneltest::KernelRun;
using sim::kernel::ContextKind;
using sim::kernel::Irql;
using sim::kernel::Kernel;

// The tag's text is read from the low byte up: 0x41, 0x64, 0x61, 0x70. The leak report and the
// fault name further down spell it in that order.
constexpr uint32_t kTagAdap = 0x70616441;  // "Adap"

// One row of the table. plant must cause exactly one violation: its kind has to equal kind, while
// text need only occur somewhere in its message.
struct Misuse {
    const char* name;
    const char* kind;
    const char* text;  // part of the report
    std::function<void(Kernel&)> plant;
};
// GoogleTest finds this overload by argument lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const Misuse& m, std::ostream* os) { *os << m.name; }

// Runs fn in a dispatch-level context, as a timer callback or a completion runs.
void AtDispatch(Kernel& k, std::function<void()> fn) {
    // Spawn only makes the context; the sleep after it gives fn its turn before AtDispatch
    // returns. The caller must itself be at passive level, or this sleep would be reported too.
    k.Sched().Spawn("completion", ContextKind::Completion, Irql::Dispatch, std::move(fn));
    k.Sleep(1000);
}

const Misuse kMisuses[] = {
    {.name = "SleepUnderASpinLock",
     .kind = "dispatch-sleep",
     .text = "NdisMSleep",
     .plant =
         [](Kernel& k) {
             // Static storage keeps the lock's address valid after this lambda returns, while the
             // run's kernel still exists.
             static int lock;
             k.SpinLockInit(&lock);
             // Taking the lock raises the level, and back holds the earlier one for the release.
             // The sleep in between is the only misuse, so the lock is still released properly.
             const Irql back = k.SpinLockAcquire(&lock, false);
             k.Sleep(10000);
             k.SpinLockRelease(&lock, back, false);
         }},
    {.name = "MutexWaitInACompletion",
     .kind = "dispatch-mutex",
     .text = "kernel mutex",
     .plant =
         [](Kernel& k) {
             static int mutex;
             k.MutexInit(&mutex);
             AtDispatch(k, [&k] {
                 k.MutexWait(&mutex);
                 // The release pairs with the wait, so that the wait at dispatch level stays the
                 // only thing to report.
                 k.MutexRelease(&mutex);
             });
         }},
    {.name = "EventWaitInACompletion",
     .kind = "dispatch-wait",
     .text = "NdisWaitEvent",
     .plant =
         [](Kernel& k) {
             static int event;
             k.EventInit(&event);
             // The event is already set, so the wait would have nothing to wait for. It must be
             // reported all the same: the level of the caller counts, not whether it really
             // blocks.
             k.EventSet(&event);
             AtDispatch(k, [&k] { k.EventWait(&event, 100); });
         }},
    {.name = "BlockingUsbCallInACompletion",
     .kind = "dispatch-blocking-call",
     .text = "WdfUsbTargetDeviceSendControlTransferSynchronously",
     .plant =
         [](Kernel& k) {
             // No USB target is needed: the level check takes just the name of the call, and that
             // name is what the report must contain.
             AtDispatch(k, [&k] { k.RequirePassive("WdfUsbTargetDeviceSendControlTransferSynchronously"); });
         }},
    {.name = "WorkItemQueuedTwice",
     .kind = "double-queue",
     .text = "queued twice",
     .plant =
         [](Kernel& k) {
             const uint64_t item = k.WorkItemAllocate();
             k.WorkItemQueue(item, [] {});
             // No sleep separates the two calls, so the item is still queued from the first one
             // when the second arrives.
             k.WorkItemQueue(item, [] {});
             // Lets the queued routine run before the item is freed; freeing it earlier would add
             // a freed-in-use violation, as in WorkItemFreedWhileQueued.
             k.Sleep(1000);
             k.WorkItemFree(item);
         }},
    {.name = "SpinLockTakenTwice",
     .kind = "double-acquire",
     .text = "taken twice",
     .plant =
         [](Kernel& k) {
             static int lock;
             k.SpinLockInit(&lock);
             const Irql back = k.SpinLockAcquire(&lock, false);
             // The level this call returns is dropped. back, from the first acquire, is the level
             // from before either one, and the single release restores it.
             k.SpinLockAcquire(&lock, false);
             k.SpinLockRelease(&lock, back, false);
         }},
    {.name = "MemoryWithAHeldSpinLockFreed",
     .kind = "freed-in-use",
     .text = "freed while held",
     .plant =
         [](Kernel& k) {
             void* p = k.Allocate(kTagAdap, 64);
             k.SpinLockInit(p);
             k.SpinLockAcquire(p, false);
             k.Free(p);
             // The lock went away with its block, so the level it raised is put back by hand
             // instead of by a release.
             k.Sched().SetIrql(Irql::Passive);
         }},
    {.name = "SpinLockUsedAfterItsMemoryWasFreed",
     .kind = "use-after-free",
     .text = "not allocated (or freed)",
     .plant =
         [](Kernel& k) {
             void* p = k.Allocate(kTagAdap, 64);
             k.SpinLockInit(p);
             // The lock is idle here, so this free is correct and only the acquire after it is
             // reported.
             k.Free(p);
             k.SpinLockAcquire(p, false);
         }},
    {.name = "WorkItemFreedWhileQueued",
     .kind = "freed-in-use",
     .text = "freed while queued",
     .plant =
         [](Kernel& k) {
             const uint64_t item = k.WorkItemAllocate();
             k.WorkItemQueue(item, [] {});
             k.WorkItemFree(item);
             k.Sleep(1000);
         }},
    {.name = "WorkItemQueuedAfterItWasFreed",
     .kind = "use-after-free",
     .text = "queued after it was freed",
     .plant =
         [](Kernel& k) {
             const uint64_t item = k.WorkItemAllocate();
             k.WorkItemFree(item);
             // The handle is kept past the free, and the kernel must still recognise it as a freed
             // item.
             k.WorkItemQueue(item, [] {});
         }},
    {.name = "TimerFreedWhileSet",
     .kind = "freed-in-use",
     .text = "'PTmr') freed while set",
     .plant =
         [](Kernel& k) {
             const uint64_t timer = k.TimerAllocate(0x726D5450, [] {});
             // Due in 1000 ms and freed at once, so the timer is still set and has not fired. The
             // case below with a fired routine covers the other way a free can come too early.
             k.TimerSet(timer, 1000, 0);
             k.TimerFree(timer);
         }},
    {.name = "MemoryFreedTwice",
     .kind = "bad-free",
     .text = "not allocated",
     .plant =
         [](Kernel& k) {
             void* p = k.Allocate(kTagAdap, 16);
             k.Free(p);
             k.Free(p);
         }},
    {.name = "MemoryStillAllocatedAtUnload",
     .kind = "leak",
     .text = "tag 'Adap', 1 block(s), 40 bytes",
     .plant =
         [](Kernel& k) {
             // The pointer is dropped, so at the check one block of 40 bytes is still live under
             // the tag, which gives the count and size in the expected text.
             k.Allocate(kTagAdap, 40);
             k.CheckNothingLeft();
         }},
    {.name = "WorkItemNotFreedAtUnload",
     .kind = "leak",
     .text = "work item not freed",
     .plant =
         [](Kernel& k) {
             k.WorkItemAllocate();
             k.CheckNothingLeft();
         }},
};

class PlantedMisuse : public ::testing::TestWithParam<Misuse> {};

// Each case gets a fresh kernel with seed 42 and runs its plant inside a handler. Comparing the
// whole list of kinds fails on a missing violation and on an extra one alike; being an ASSERT, it
// also guards the violations[0] reads below against an empty list.
TEST_P(PlantedMisuse, IsCaughtWithItsSeed) {
    const Misuse& m = GetParam();
    KernelRun run(42);
    run.kernel.RunHandler("handler", [&] { m.plant(run.kernel); });
    const auto violations = run.kernel.Violations();
    ASSERT_EQ(run.Kinds(), std::vector<std::string>{m.kind}) << run.Report();
    EXPECT_NE(violations[0].text.find(m.text), std::string::npos) << violations[0].text;
    EXPECT_NE(violations[0].text.find("seed 42"), std::string::npos) << violations[0].text;
}

// A new row in kMisuses becomes a test of its own with no other change.
INSTANTIATE_TEST_SUITE_P(Kernel, PlantedMisuse, ::testing::ValuesIn(kMisuses), hf2test::CaseName());

// The same objects used as the rules allow: nothing is reported and nothing is left.
TEST(KernelUse, CorrectUseIsNotReported) {
    // The seed varies the scheduling, so correct use has to stay unreported under 20 different
    // ones. Each pass has its own kernel, and no violation carries over.
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        KernelRun run(seed);
        run.kernel.RunHandler("handler", [&] {
            Kernel& k = run.kernel;
            void* p = k.Allocate(kTagAdap, 128);
            // The three objects share one pool block at offsets 0, 32 and 64, so the single Free
            // of p ends all of them, and none may be in use by then.
            auto* lock = static_cast<char*>(p);
            auto* mutex = lock + 32;
            auto* event = lock + 64;
            k.SpinLockInit(lock);
            k.MutexInit(mutex);
            k.EventInit(event);
            const uint64_t item = k.WorkItemAllocate();
            const uint64_t timer = k.TimerAllocate(0x726D5450, [&k, lock] {
                // The timer routine passes true and names Dispatch as the level to return to,
                // whereas handler code passes false and the level its acquire returned.
                k.SpinLockAcquire(lock, true);
                k.SpinLockRelease(lock, Irql::Dispatch, true);
            });
            k.TimerSet(timer, 10, 0);
            k.WorkItemQueue(item, [&k, mutex, event, item] {
                k.MutexWait(mutex);
                k.Sleep(5000);
                k.MutexRelease(mutex);
                k.WorkItemFree(item);  // a routine may free its own work item
                // Set last: it releases the handler, which goes on to tear down. By then the mutex
                // is released and the item freed, so nothing is left for the final check to find.
                k.EventSet(event);
            });
            EXPECT_TRUE(k.EventWait(event, 1000));
            // Sleep counts microseconds and TimerSet milliseconds, so 20 ms pass here and the 10
            // ms timer has fired and run. The timer is then freed before the lock its routine
            // uses, and the lock before its block.
            k.Sleep(20000);
            k.TimerFree(timer);
            k.SpinLockFree(lock);
            k.Free(p);
            k.CheckNothingLeft();
        });
        EXPECT_TRUE(run.kernel.Violations().empty()) << "seed " << seed << "\n" << run.Report();
    }
}

// A timer that fired as it was cancelled: its routine is on its way. Freeing the timer before it
// ran is reported (whichever seed lets the free come first); flushing the fired routines first
// is the correct use.
TEST(KernelUse, ATimerFreedWhileItsFiredRoutineWaitsIsReported) {
    // Counts the outcomes of the 16 runs without a flush; each such run adds to exactly one of the
    // two.
    int reported = 0, ran = 0;
    for (uint64_t seed = 1; seed <= 16; ++seed) {
        for (const bool flush : {false, true}) {
            KernelRun run(seed);
            bool routineRan = false;
            run.kernel.RunHandler("handler", [&] {
                Kernel& k = run.kernel;
                const uint64_t timer = k.TimerAllocate(0x726D5450, [&] { routineRan = true; });
                k.TimerSet(timer, 10, 0);
                // 10000 microseconds is the timer's own 10 ms, so the timer fires just as the
                // handler wakes, and the seed decides whether the routine or the handler goes on
                // first.
                k.Sleep(10000);
                // Too late to call back a routine that has already fired; the flushed runs show
                // this by requiring that it ran under every seed.
                k.TimerCancel(timer);
                if (flush) k.FlushTimerRoutines();
                k.TimerFree(timer);
            });
            if (flush) {
                EXPECT_TRUE(routineRan) << "seed " << seed;
                EXPECT_TRUE(run.Kinds().empty()) << "seed " << seed << "\n" << run.Report();
                continue;
            }
            // Either order is valid, but the report must match it: a routine that ran leaves no
            // violation, and one that did not run leaves exactly one. A routine that ran after a
            // reported free would fail the first branch.
            if (routineRan) {
                ++ran;
                EXPECT_TRUE(run.Kinds().empty()) << "seed " << seed << "\n" << run.Report();
            } else {
                ++reported;
                EXPECT_EQ(run.Kinds(), std::vector<std::string>{"freed-in-use"}) << run.Report();
                EXPECT_NE(run.Report().find("fired routine waits to run"), std::string::npos) << run.Report();
            }
        }
    }
    // Both orders must turn up among the seeds; otherwise the branches above could pass with one
    // of them never tried.
    EXPECT_GT(reported, 0) << "no seed freed the timer before its routine";
    EXPECT_GT(ran, 0);
}

// A fired routine held back on the clock: a free before its delay ends is reported whatever the
// seed, and a flush waits the delay out.
TEST(KernelUse, ADelayedTimerRoutineStartsOnlyAfterItsDelay) {
    constexpr uint32_t kTag = 0x726D5450;
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        for (const bool flush : {false, true}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (flush ? ", flushed" : ""));
            KernelRun run(seed);
            uint64_t start = 0, ranAt = 0;
            run.kernel.RunHandler("handler", [&] {
                Kernel& k = run.kernel;
                start = k.NowMs();
                // Set before the timer is armed, so the delay is in place when it fires. The timer
                // fires at 10 ms and its routine may start at 510 ms at the earliest.
                k.DelayTimerRoutines(kTag, 500);
                const uint64_t timer = k.TimerAllocate(kTag, [&] { ranAt = k.NowMs(); });
                k.TimerSet(timer, 10, 0);
                k.Sleep(20000);
                // At 20 ms the timer has fired, but its routine is still held back.
                EXPECT_EQ(k.TimerRoutinesDelayed(), 1u);
                if (flush) k.FlushTimerRoutines();
                k.TimerFree(timer);
            });
            if (flush) {
                // ranAt stays 0 if the routine never ran, so this also fails when the flush
                // returns without running it.
                EXPECT_GE(ranAt, start + 510);
                EXPECT_TRUE(run.Kinds().empty()) << run.Report();
            } else {
                // The free comes at about 20 ms, long before 510 ms, so here no seed can let the
                // routine go first. It must not run afterwards either.
                EXPECT_EQ(ranAt, 0u);
                EXPECT_EQ(run.Kinds(), std::vector<std::string>{"freed-in-use"}) << run.Report();
                EXPECT_NE(run.Report().find("fired routine waits to run"), std::string::npos) << run.Report();
            }
        }
    }
}

TEST(KernelUse, AnAllocationFailsByTagAndCount) {
    KernelRun run;
    // The part after the colon limits the count to one tag, and the last argument picks the call
    // that fails: 2 lets the first through and fails the second. The two faults below fail the
    // first call.
    run.machine.faults.Add(sim::FailCall("NdisAllocateMemoryWithTagPriority:Adap", 0, 2));
    run.machine.faults.Add(sim::FailCall("NdisAllocateIoWorkItem", 0, 1));
    run.machine.faults.Add(sim::FailCall("NdisAllocateTimerObject", 0, 1));
    run.kernel.RunHandler("handler", [&] {
        Kernel& k = run.kernel;
        void* first = k.Allocate(kTagAdap, 8);
        EXPECT_NE(first, nullptr);
        EXPECT_EQ(k.Allocate(kTagAdap, 8), nullptr);
        void* other = k.Allocate(0x20202020, 8);  // another tag is not counted
        EXPECT_NE(other, nullptr);
        // The fault hits one call only, so the third allocation under the tag succeeds again.
        void* third = k.Allocate(kTagAdap, 8);
        EXPECT_NE(third, nullptr);
        // A failed work item or timer is handle 0, not a pointer; the next work item allocation
        // works again.
        EXPECT_EQ(k.WorkItemAllocate(), 0u);
        EXPECT_EQ(k.TimerAllocate(1, [] {}), 0u);
        const uint64_t item = k.WorkItemAllocate();
        EXPECT_NE(item, 0u);
        k.WorkItemFree(item);
        for (void* p : {first, other, third}) k.Free(p);
    });
    // The failed calls must leave no record behind: once the three real blocks are freed nothing
    // is live, and a failed allocation is not itself a violation.
    EXPECT_TRUE(run.kernel.LiveMemory().empty());
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
}

}  // namespace
