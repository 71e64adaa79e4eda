// The real-threads mode must let ThreadSanitizer see a race in the driver between two contexts
// that both reach the controller: the multicast-list set of the OID work item, which rewrites the
// list and programs the hash table through the register path, beside the receive path, which
// matches incoming multicast frames against the list; and the watchdog, which stores the
// controller's statistics block as its baseline each second, beside the control device, which
// copies that block whole into its STATISTICS answer (UseRawStats 1). The model, the host
// controller's queue, the scheduler and NDIS's records order neither pair; only the driver's
// locks may. Built twice: with the driver as it is, where the runs stay clean, and with those
// locks left out (HF2_PLANTED_RACE_MULTICAST_LIST, HF2_PLANTED_RACE_RAW_STATISTICS), where each
// race must be reported. Only meaningful in the ThreadSanitizer build.
#include <atomic>
#include <cstdlib>
#include <thread>

#include "ethernet/qen1200/windows/ndis6/base/AdapterLife.h"
#include "ethernet/qen1200/windows/ndis6/device/Statistics.h"
#include "sim/kernel/TsanHidden.h"
#include "tests/driver/HandlerRun.h"

namespace {

using drivertest::Bytes;
using drivertest::HandlerRun;
using drivertest::PlainFrame;
using sim::kernel::ContextKind;
using sim::kernel::Irql;

const Bytes kListed = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x07};

// Exits 0 on a clean run (ThreadSanitizer turns a report into its own exit code). The set's first
// register write times out, so that its work item sleeps on the clock between rewriting the list
// and its end; only then do frames come in. The simulation's waits would order the two, the
// driver's outstanding-work count would only once the set has ended.
[[noreturn, maybe_unused]] void ListSetBesideReceive() {
    HandlerRun run(drivertest::DefaultQen(), 1, 0x0300, sim::kernel::Mode::Threads);
    if (run.Initialize() != NDIS_STATUS_SUCCESS) std::exit(4);
    run.Advance(3000);  // the link comes up
    AdapterContext* a = run.Adapter();
    run.Handler([&](AdapterContext*) {
        Bytes list = kListed;
        run.SetOidWaited(a, OID_802_3_MULTICAST_LIST, list.data(), static_cast<UINT>(list.size()));
        ULONG filter = NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_MULTICAST;
        run.SetOidWaited(a, OID_GEN_CURRENT_PACKET_FILTER, &filter, sizeof filter);
    });
    // The wire's side, spawned before the set and kept in step with it by a flag that orders
    // nothing: frames to the listed group once the clock has moved past the set's start.
    std::atomic<bool> setIssued{false};
    const uint64_t wire = run.kernel.Sched().Spawn("wire", ContextKind::Handler, Irql::Passive, [&] {
        while (!setIssued.load(std::memory_order_relaxed)) std::this_thread::yield();
        for (uint8_t i = 0; i < 8; ++i) {
            NdisMSleep(1000);
            run.FromWire(PlainFrame(90, i, kListed));
        }
    });
    run.Handler([&](AdapterContext*) {
        // The next register writes: the hash table's first, and any the watchdog makes first.
        run.WithModel([&](sim::QenDevice&) {
            for (int nth = 1; nth <= 6; ++nth) {
                sim::FaultRule slow = sim::FailCall("qen:ctl:a0", 0, nth);
                slow.action = "timeout";
                run.machine.faults.Add(slow);
            }
        });
        Bytes list = kListed;
        list.insert(list.end(), {0x01, 0x00, 0x5E, 0x00, 0x01, 0x01});
        NDIS_OID_REQUEST r;
        const NDIS_STATUS st = run.Oid(a, r, NdisRequestSetInformation, OID_802_3_MULTICAST_LIST, list.data(),
                                       static_cast<UINT>(list.size()));
        setIssued.store(true, std::memory_order_relaxed);
        if (st == NDIS_STATUS_PENDING)
            run.WaitFor(
                [&] {
                    std::lock_guard lk(run.kernel.Sched().Lock());
                    return run.Record().oidPending == nullptr;
                },
                20000);
    });
    run.kernel.Sched().RunUntilDone(wire);
    run.Handler([&](AdapterContext*) { run.ReturnHeld(a); });
    // One more frame, indicated after the stack gave back what it held: NDIS halts a paused
    // adapter only, and the pause waits for the stack to return it.
    const size_t indicated = run.Indicated().size();
    run.FromWire(PlainFrame(90, 8, kListed));
    run.Handler([&](AdapterContext*) { run.WaitFor([&] { return run.Indicated().size() > indicated; }); });
    if (run.PauseReturningHeld() != NDIS_STATUS_SUCCESS) std::exit(5);
    run.Halt();
    std::exit(run.kernel.Violations().empty() && !::testing::Test::HasFailure() ? 0 : 3);
}

// Exits 0 on a clean run. The watchdog's fetch of the statistics block, made as its work item
// makes it (the timer stopped: this context is the watchdog), and the control device's STATISTICS
// answer with the raw block, each on a context of its own, five times over. The fetch orders
// nothing after its store (no interlocked change, no lock but the baseline's), so that a raw copy
// outside that lock is reported whichever runs first.
[[noreturn, maybe_unused]] void RawStatisticsBesideWatchdog() {
    HandlerRun run(drivertest::QenWithKeywords({{"UseRawStats", 1}}), 1, 0x0300, sim::kernel::Mode::Threads);
    if (run.Initialize() != NDIS_STATUS_SUCCESS) std::exit(4);
    AdapterContext* a = run.Adapter();
    run.Handler([](AdapterContext* adapter) {
        if (!NT_SUCCESS(StopWatchdogTimer(adapter))) std::exit(7);
    });
    auto& sched = run.kernel.Sched();
    const uint64_t fetches = sched.Spawn("watchdog", ContextKind::WorkItem, Irql::Passive, [a] {
        for (int round = 0; round < 5; ++round)
            if (FetchStatistics(a) != 0) std::exit(6);
    });
    const uint64_t answers = sched.Spawn("control", ContextKind::ControlRequest, Irql::Passive, [a] {
        for (int round = 0; round < 5; ++round)
            if (HandlerRun::Command(a, LAN_CMD_STATISTICS).indexOrStatus != LAN_STATUS_SUCCESS) std::exit(6);
    });
    sched.RunUntilDone(fetches);
    sched.RunUntilDone(answers);
    if (run.PauseReturningHeld() != NDIS_STATUS_SUCCESS) std::exit(5);
    run.Halt();
    std::exit(run.kernel.Violations().empty() && !::testing::Test::HasFailure() ? 0 : 3);
}

TEST(StressSeesDriverRaces, MulticastListSetBesideReceive) {
#ifndef HF2_TSAN_HIDDEN
    GTEST_SKIP() << "needs the ThreadSanitizer build";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifdef HF2_PLANTED_RACE_MULTICAST_LIST
    EXPECT_EXIT(ListSetBesideReceive(), ::testing::ExitedWithCode(66),
                "ThreadSanitizer: data race.*(ApplyMulticastList.*AcceptRxFrame|AcceptRxFrame.*ApplyMulticastList)");
#else
    EXPECT_EXIT(ListSetBesideReceive(), ::testing::ExitedWithCode(0), "");
#endif
#endif
}

TEST(StressSeesDriverRaces, RawStatisticsAnswerBesideTheWatchdog) {
#ifndef HF2_TSAN_HIDDEN
    GTEST_SKIP() << "needs the ThreadSanitizer build";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifdef HF2_PLANTED_RACE_RAW_STATISTICS
    EXPECT_EXIT(
        RawStatisticsBesideWatchdog(), ::testing::ExitedWithCode(66),
        "ThreadSanitizer: data race.*(BuildStatisticsAnswer.*(StoreBaseline|FetchStatistics|AccumulateStatistics)|"
        "(StoreBaseline|FetchStatistics|AccumulateStatistics).*BuildStatisticsAnswer)");
#else
    EXPECT_EXIT(RawStatisticsBesideWatchdog(), ::testing::ExitedWithCode(0), "");
#endif
#endif
}

}  // namespace
