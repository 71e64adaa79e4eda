// The adapter record: allocation and its failures, the outstanding-work count that halt waits
// for, the flags word under concurrent updates, the hardware-error rule and the hang check.
#include <atomic>

#include "ethernet/qen1200/windows/ndis6/adapter/Miniport.h"
#include "ethernet/qen1200/windows/ndis6/adapter/MiniportSteps.h"
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "platform/wdk/standin.h"
#include "tests/sim/kernel/KernelRun.h"

namespace {

using kerneltest::KernelRun;
using sim::kernel::ContextKind;
using sim::kernel::Irql;

// A made-up handle, good only for comparison; logged events are expected to carry it back as
// 0xADA00000.
const auto kHandle = reinterpret_cast<NDIS_HANDLE>(uintptr_t{0xADA00000});

TEST(AdapterRecord, AllocationFillsTheRecordAndHaltFreesAll) {
    KernelRun run;
    run.kernel.RunHandler("initialise", [&] {
        AdapterContext* a = nullptr;
        ASSERT_EQ(AllocateAdapterContext(kHandle, &a), NDIS_STATUS_SUCCESS);
        ASSERT_NE(a, nullptr);
        // A fresh record counts one with no work queued, so work that adds and releases its own
        // share brings the count back to one, and it reaches zero only through halt.
        EXPECT_EQ(a->outstandingWork, 1);
        EXPECT_EQ(a->adapterHandle, kHandle);
        EXPECT_EQ(AdapterFlags(a), 0u);
        EXPECT_TRUE(IsListEmpty(&a->listEntry));
        // The set merges equal handles, so a size of four proves that the work items differ. A
        // single null would still leave four entries, hence the separate check for it.
        std::set<NDIS_HANDLE> items{a->resetWorkItem, a->usbRecoveryWorkItem, a->watchdogWorkItem, a->oidSetWorkItem};
        EXPECT_EQ(items.size(), 4u);
        EXPECT_EQ(items.count(nullptr), 0u);
        EXPECT_NE(a->watchdogTimer, nullptr);
        MiniportHaltEx(a, NdisHaltDeviceDisabled);
    });
    EXPECT_TRUE(run.kernel.LiveMemory().empty());
    EXPECT_TRUE(run.kernel.EventIds().empty());
    run.kernel.CheckNothingLeft();
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
}

// One failing call and its expected trace: the nth call of that name fails, event and step must
// appear in the one log entry, and recordBack tells whether the caller still gets a record that it
// has to halt.
struct AllocationFault {
    const char* call;
    int nth;
    uint32_t event;
    uint32_t step;
    bool recordBack;
};
// GoogleTest finds this by the argument's namespace and uses it to name the parameter in its
// output; otherwise it would print the raw bytes.
void PrintTo(const AllocationFault& f, std::ostream* os) { *os << f.call << " #" << f.nth; }

class RecordAllocationFault : public ::testing::TestWithParam<AllocationFault> {};

// Each failure names its step, hands the partial record back, and halt frees what exists.
TEST_P(RecordAllocationFault, LogsItsStepAndHaltFreesWhatExists) {
    const AllocationFault& f = GetParam();
    KernelRun run;
    // Armed before the handler runs, because the allocations happen inside it.
    run.machine.faults.Add(sim::FailCall(f.call, 0, f.nth));
    run.kernel.RunHandler("initialise", [&] {
        AdapterContext* a = nullptr;
        EXPECT_EQ(AllocateAdapterContext(kHandle, &a), NDIS_STATUS_FAILURE);
        // When the record's own memory fails there is nothing to hand back. After a later failure
        // the caller holds a partial record, and halt is what frees it.
        EXPECT_EQ(a != nullptr, f.recordBack);
        if (a) MiniportHaltEx(a, NdisHaltDeviceInitializationFailed);
    });
    const auto events = run.kernel.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, f.event);
    EXPECT_EQ(events[0].values, std::vector<uint32_t>{f.step});
    EXPECT_EQ(events[0].adapter, 0xADA00000u);
    EXPECT_TRUE(run.kernel.LiveMemory().empty());
    run.kernel.CheckNothingLeft();
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
}

// Steps are numbered separately for each event id: the record's memory and the first work item
// both report step 1, and only the event tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Driver, RecordAllocationFault,
    ::testing::Values(
        AllocationFault{.call = "NdisAllocateMemoryWithTagPriority:Adap",
                        .nth = 1,
                        .event = 0xC0070003,
                        .step = 1,
                        .recordBack = false},
        AllocationFault{.call = "NdisAllocateIoWorkItem", .nth = 1, .event = 0xC0070006, .step = 1, .recordBack = true},
        AllocationFault{.call = "NdisAllocateIoWorkItem", .nth = 2, .event = 0xC0070006, .step = 2, .recordBack = true},
        AllocationFault{.call = "NdisAllocateIoWorkItem", .nth = 3, .event = 0xC0070006, .step = 3, .recordBack = true},
        AllocationFault{.call = "NdisAllocateIoWorkItem", .nth = 4, .event = 0xC0070006, .step = 4, .recordBack = true},
        AllocationFault{
            .call = "NdisAllocateTimerObject", .nth = 1, .event = 0xC0070005, .step = 2, .recordBack = true}));

// Work of the kind the work items will do: it holds the record for a while, then lets it go.
std::atomic<int> gRan{0};
// Holds WorkThatWaits back until the test sets it. It outlives a single run, so each seed
// initialises it again before any work can wait on it.
NDIS_EVENT gRelease;

// NdisMSleep takes microseconds, so the three items sleep between 1 and 3 ms depending on how many
// have finished: with gRan at 2 the sleep is 1000 * (1 + 2) = 3 ms.
VOID TimedWork(PVOID context, NDIS_HANDLE) {
    auto* a = static_cast<AdapterContext*>(context);
    NdisMSleep(1000 * (1 + gRan.load() % 3));
    // Counted before the release: the last release may wake halt at once, and the test would then
    // read a count that is one short. After the release the record may already be freed, so it is
    // not touched again.
    ++gRan;
    ReleaseOutstandingWork(a);
}

VOID WorkThatWaits(PVOID context, NDIS_HANDLE) {
    // A wait of 0 means no time limit, so this work ends only when the event is set.
    NdisWaitEvent(&gRelease, 0);
    ReleaseOutstandingWork(static_cast<AdapterContext*>(context));
}

// Each seed gives the scheduler a different order in which the work items and halt may interleave.
TEST(OutstandingWork, ItsReturnToZeroWakesHaltUnderEverySeed) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        KernelRun run(seed);
        gRan = 0;
        int ranAtHalt = -1;
        const uint64_t start = run.kernel.NowMs();
        run.kernel.RunHandler("halt", [&] {
            AdapterContext* a = nullptr;
            ASSERT_EQ(AllocateAdapterContext(kHandle, &a), NDIS_STATUS_SUCCESS);
            for (NDIS_HANDLE item : {a->resetWorkItem, a->usbRecoveryWorkItem, a->watchdogWorkItem}) {
                // The count goes up before the item is queued; otherwise the item could run and
                // release a share that had not yet been added.
                AddOutstandingWork(a);
                NdisQueueIoWorkItem(item, TimedWork, a);
            }
            MiniportHaltEx(a, NdisHaltDeviceDisabled);
            // Read as soon as halt returns, within the same handler, so a 3 shows that halt itself
            // waited for the work and not that the work finished later.
            ranAtHalt = gRan.load();
        });
        EXPECT_EQ(ranAtHalt, 3) << "seed " << seed;
        // Halt's first wait runs out after 45 s. Finishing sooner shows that the last release woke
        // it.
        EXPECT_LT(run.kernel.NowMs() - start, 45000u) << "seed " << seed;
        EXPECT_TRUE(run.kernel.EventIds().empty()) << "seed " << seed;
        EXPECT_TRUE(run.kernel.LiveMemory().empty()) << "seed " << seed;
        run.kernel.CheckNothingLeft();
        EXPECT_TRUE(run.kernel.Violations().empty()) << "seed " << seed << "\n" << run.Report();
    }
}

// Halt never frees the record under outstanding work: it waits on, saying so every 45 s, and
// frees everything once the work lets go.
TEST(OutstandingWork, HaltWaitsOnReportingEvery45SecondsUntilTheWorkEnds) {
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        KernelRun run(seed);
        auto& s = run.kernel.Sched();
        const uint64_t start = run.kernel.NowMs();
        uint64_t haltEnded = 0;
        run.kernel.RunHandler("set-up", [&] { NdisInitializeEvent(&gRelease); });
        // Spawned rather than run to its end, so that the test can stop the clock while halt is
        // still waiting and look at the state.
        const uint64_t halt = s.Spawn("halt", ContextKind::Handler, Irql::Passive, [&] {
            AdapterContext* a = nullptr;
            ASSERT_EQ(AllocateAdapterContext(kHandle, &a), NDIS_STATUS_SUCCESS);
            AddOutstandingWork(a);
            NdisQueueIoWorkItem(a->oidSetWorkItem, WorkThatWaits, a);
            MiniportHaltEx(a, NdisHaltDeviceDisabled);
            haltEnded = run.kernel.NowMs();
        });
        // 95 s of the clock takes in the reports at 45 s and 90 s but not the next at 135 s, hence
        // exactly two events. False means that something was still pending at the deadline.
        EXPECT_FALSE(s.RunUntilIdle(start + 95000));
        EXPECT_FALSE(s.Finished(halt));
        const auto events = run.kernel.Events();
        ASSERT_EQ(events.size(), 2u);
        // Both reports must carry the same 19 values, including the flags halt has set by then;
        // those not named below stay zero.
        std::vector<uint32_t> values(19, 0);
        values[0] = 7;
        values[1] = FLAG_HALTING | FLAG_RX_STOPPED;
        values[2] = 1;
        for (const auto& e : events) {
            EXPECT_EQ(e.id, 0x80070030u);
            EXPECT_EQ(e.values, values);
        }
        // The record's own memory is still there after two expired waits, while the work holds on
        // to it.
        EXPECT_EQ(run.kernel.LiveMemory().count("Adap"), 1u);

        run.kernel.RunHandler("release", [&] { NdisSetEvent(&gRelease); });
        ASSERT_TRUE(s.RunUntilDone(halt));
        EXPECT_GE(haltEnded - start, 90000u);  // after both reports: only once the work let go
        s.RunUntilIdle();
        EXPECT_TRUE(run.kernel.LiveMemory().empty());
        run.kernel.CheckNothingLeft();
        EXPECT_TRUE(run.kernel.Violations().empty()) << "seed " << seed << "\n" << run.Report();
    }
}

// 45,000,000 microseconds are the 45 s of halt's first wait, so the release and the timeout fall
// together and the seed decides which is seen first.
VOID WorkThatEndsAtTheBound(PVOID context, NDIS_HANDLE) {
    NdisMSleep(45'000'000);
    ReleaseOutstandingWork(static_cast<AdapterContext*>(context));
}

// Work that ends just as halt's first wait runs out: the record is freed once, and only after the
// work has let go of it.
TEST(OutstandingWork, WorkEndingAtHaltsBoundFreesTheRecordOnce) {
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        KernelRun run(seed);
        run.kernel.RunHandler("halt", [&] {
            AdapterContext* a = nullptr;
            ASSERT_EQ(AllocateAdapterContext(kHandle, &a), NDIS_STATUS_SUCCESS);
            AddOutstandingWork(a);
            NdisQueueIoWorkItem(a->oidSetWorkItem, WorkThatEndsAtTheBound, a);
            MiniportHaltEx(a, NdisHaltDeviceDisabled);
        });
        // Lets whatever is still scheduled after halt's return finish before leaks are looked for.
        run.kernel.Sched().RunUntilIdle();
        EXPECT_TRUE(run.kernel.LiveMemory().empty()) << "seed " << seed;
        run.kernel.CheckNothingLeft();
        EXPECT_TRUE(run.kernel.Violations().empty()) << "seed " << seed << "\n" << run.Report();
    }
}

// Completions on other processors set and clear their own bits at once: no bit is lost.
TEST(AdapterFlags, ConcurrentUpdatesLoseNoBitAcrossSeeds) {
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        KernelRun run(seed);
        ULONG final = 0;
        run.kernel.RunHandler("handler", [&] {
            AdapterContext* a = nullptr;
            ASSERT_EQ(AllocateAdapterContext(kHandle, &a), NDIS_STATUS_SUCCESS);
            SetFlags(a, FLAG_RX_RUNNING | FLAG_TX_READY | FLAG_INT_PIPE_RUNNING);
            // Each pair sets one bit and clears another, and no bit occurs twice, so the outcome
            // does not depend on the order. An update that was not atomic could bring back a
            // cleared bit or drop one just set.
            const std::pair<ULONG, ULONG> updates[] = {{FLAG_RX_STOPPED, FLAG_RX_RUNNING},
                                                       {FLAG_HARDWARE_ERROR, FLAG_TX_READY},
                                                       {FLAG_MEDIA_DISCONNECTED, FLAG_INT_PIPE_RUNNING}};
            for (auto [set, clear] : updates) {
                // The two masks are captured by value because the completion may run after the
                // loop has moved on and its variables are gone.
                run.kernel.Sched().Spawn("completion", ContextKind::Completion, Irql::Dispatch,
                                         [&, set = set, clear = clear] {
                                             SetFlags(a, set);
                                             AddOutstandingWork(a);  // a switch point between the two updates
                                             ClearFlags(a, clear);
                                             // A plain decrement is enough here: the record's own
                                             // count is still held, so this cannot be the step to
                                             // zero that halt waits for.
                                             InterlockedDecrement(&a->outstandingWork);
                                         });
            }
            // Gives the completions time to finish, since they use the record that is halted below
            // and their updates must be in before the flags are read.
            NdisMSleep(1000);
            final = AdapterFlags(a);
            MiniportHaltEx(a, NdisHaltDeviceDisabled);
        });
        EXPECT_EQ(final, ULONG{FLAG_RX_STOPPED | FLAG_HARDWARE_ERROR | FLAG_MEDIA_DISCONNECTED}) << "seed " << seed;
        EXPECT_TRUE(run.kernel.Violations().empty()) << "seed " << seed << "\n" << run.Report();
    }
}

// Any one of the three flags suppresses the error bit and leaves the word as it was. Initialising
// does not: the last case keeps both of its flags and gains the error.
TEST(AdapterFlags, AFailedAccessMarksTheHardwareErrorUnlessHaltingGoneOrDetached) {
    const std::pair<ULONG, ULONG> cases[] = {
        {0, FLAG_HARDWARE_ERROR},
        {FLAG_HALTING, FLAG_HALTING},
        {FLAG_DEVICE_GONE, FLAG_DEVICE_GONE},
        {FLAG_NET_DETACHED, FLAG_NET_DETACHED},
        {FLAG_INITIALISING | FLAG_TX_READY, FLAG_INITIALISING | FLAG_TX_READY | FLAG_HARDWARE_ERROR},
    };
    for (auto [before, after] : cases) {
        // A zeroed record on the stack will do, as the flags are what this check sets and reads;
        // no simulated kernel is started.
        AdapterContext a{};
        a.flags = before;
        MarkHardwareError(&a);
        EXPECT_EQ(AdapterFlags(&a), after) << std::hex << before;
    }
}

// An error marked during initialisation stays in the flags but is not reported while
// FLAG_INITIALISING is set. With both flags the answer is FALSE, and with the error alone it is
// TRUE.
TEST(AdapterFlags, TheHangCheckReportsAHardwareErrorOnceInitialisingClears) {
    const std::pair<ULONG, BOOLEAN> cases[] = {
        {0, FALSE},
        {FLAG_HARDWARE_ERROR, TRUE},
        {FLAG_HARDWARE_ERROR | FLAG_INITIALISING, FALSE},
        {FLAG_INITIALISING, FALSE},
    };
    for (auto [flags, hung] : cases) {
        AdapterContext a{};
        a.flags = flags;
        EXPECT_EQ(MiniportCheckForHang(&a), hung) << std::hex << flags;
    }
}

}  // namespace
