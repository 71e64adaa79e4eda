// The handlers of a running adapter against the controller model and the wire: pause waits for the
// stack's buffers and answers sends as paused, restart brings transmit and receive back, surprise
// removal completes what is queued and a pended OID once, halt waits for outstanding work and for
// a watchdog routine that fired, and the power-profile event reconfigures the controller only as
// far as it could read it.
#include <algorithm>
#include <cstring>

#include "ethernet/qen1200/windows/ndis6/base/Tags.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "tests/driver/HandlerRun.h"
#include "tests/support/Checks.h"

namespace {

using drivertest::Bytes;
using drivertest::HandlerRun;
using drivertest::PlainFrame;
using drivertest::QenWithKeywords;
using drivertest::TestList;
using sim::kernel::ContextKind;
using sim::kernel::Irql;

constexpr uint32_t kWaitStillWaiting = 0x80070031, kWaitTimedOut = 0x80070030;

sim::QenConfig Quiet() { return QenWithKeywords({{"DrvCmdMode", 0}}); }

NDIS_STATUS StatusOf(HandlerRun& run, const TestList& l) {
    for (const auto& c : run.Completions())
        if (c.nbl == &l.nbl) return c.status;
    return NDIS_STATUS_PENDING;
}

Bytes ToAdapter(AdapterContext* a, uint8_t seed) {
    return PlainFrame(60, seed, Bytes(a->currentAddress, a->currentAddress + 6));
}

// The adapter with its link up and directed frames accepted.
void Connect(HandlerRun& run) {
    ASSERT_EQ(run.Initialize(), NDIS_STATUS_SUCCESS) << run.Report();
    run.Advance(4000);
    run.Handler([&](AdapterContext* a) {
        ASSERT_FALSE(TestFlags(a, FLAG_MEDIA_DISCONNECTED));
        NDIS_OID_REQUEST r;
        ULONG filter = NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_BROADCAST;
        ASSERT_EQ(run.Oid(a, r, NdisRequestSetInformation, OID_GEN_CURRENT_PACKET_FILTER, &filter, sizeof filter),
                  NDIS_STATUS_PENDING);
        ASSERT_TRUE(run.WaitFor([&] { return run.Record().oidPending == nullptr; }));
    });
}

TEST(Pause, WaitsForTheStacksListsThenRestartBringsBothPathsBack) {
    HandlerRun run(Quiet());
    Connect(run);
    AdapterContext* a = run.Adapter();
    run.Handler([&](AdapterContext*) {
        run.FromWire(ToAdapter(a, 1));
        ASSERT_TRUE(run.WaitFor([&] { return run.Indicated().size() == 1; }));
    });
    // The stack still holds the indicated list: the pause waits for it, reporting each second.
    NDIS_STATUS paused = NDIS_STATUS_PENDING;
    const uint64_t pause = run.kernel.Sched().Spawn("pause", ContextKind::Handler, Irql::Passive,
                                                    [&] { paused = MiniportPause(a, nullptr); });
    run.Advance(3500);
    EXPECT_FALSE(run.kernel.Sched().Finished(pause));
    EXPECT_EQ(a->pauseState, PAUSE_STATE_PAUSING);
    const size_t reports = run.WaitEvents(kWaitStillWaiting, 10);
    EXPECT_GE(reports, 2u);
    run.Advance(1000);
    EXPECT_EQ(run.WaitEvents(kWaitStillWaiting, 10), reports + 1);
    run.Handler([&](AdapterContext*) { run.ReturnHeld(a); });
    ASSERT_TRUE(run.kernel.Sched().RunUntilDone(pause));
    EXPECT_EQ(paused, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(a->pauseState, PAUSE_STATE_PAUSED);

    TestList whilePaused({ToAdapter(a, 2)});
    TestList afterRestart({PlainFrame(60, 3)});
    run.Handler([&](AdapterContext*) {
        run.Send(a, {&whilePaused});
        EXPECT_EQ(StatusOf(run, whilePaused), NDIS_STATUS_PAUSED);
        ASSERT_EQ(MiniportRestart(a, nullptr), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(a->pauseState, PAUSE_STATE_RUNNING);
        run.Send(a, {&afterRestart});
        ASSERT_TRUE(run.TxIdle(a));
        run.FromWire(ToAdapter(a, 4));
        EXPECT_TRUE(run.WaitFor([&] { return run.Indicated().size() == 2; }));
        run.ReturnHeld(a);
    });
    EXPECT_EQ(StatusOf(run, afterRestart), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(run.far.frames, std::vector<Bytes>{PlainFrame(60, 3)});
    const auto frames = run.Indicated();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].bytes, ToAdapter(a, 4));
    run.Halt();
}

// A link query pended during negotiation is completed by the removal, once; halt has none left.
TEST(SurpriseRemoval, CompletesAPendedLinkQueryOnce) {
    HandlerRun run(Quiet());
    ASSERT_EQ(run.Initialize(), NDIS_STATUS_SUCCESS) << run.Report();
    NDIS_OID_REQUEST query;
    NDIS_LINK_STATE state{};
    run.Handler([&](AdapterContext* a) {
        ASSERT_EQ(run.Oid(a, query, NdisRequestQueryInformation, OID_GEN_LINK_STATE, &state, sizeof state),
                  NDIS_STATUS_PENDING);
        NET_DEVICE_PNP_EVENT e{};
        e.DevicePnPEvent = NdisDevicePnPEventSurpriseRemoved;
        MiniportDevicePnPEvent(a, &e);
        EXPECT_TRUE(TestFlags(a, FLAG_DEVICE_GONE));
    });
    const auto completions = run.Record().oidCompletions;
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].first, &query);
    EXPECT_EQ(completions[0].second, NDIS_STATUS_FAILURE);
    run.Halt();
    EXPECT_EQ(run.Record().oidCompletions.size(), 1u);
}

// Sends held on the wire and queued behind them: the removal completes every list exactly once.
TEST(SurpriseRemoval, CompletesEveryQueuedSend) {
    HandlerRun run(Quiet());
    Connect(run);
    run.machine.faults.Add(sim::FailCall("usb:hold-out", 0, 0));
    std::deque<TestList> lists;
    for (int i = 0; i < 200; ++i) lists.emplace_back(std::vector<Bytes>{PlainFrame(1514, static_cast<uint8_t>(i))});
    run.Handler([&](AdapterContext* a) {
        std::vector<TestList*> chain;
        for (auto& l : lists) chain.push_back(&l);
        run.Send(a, chain);
        run.WaitFor([&] { return ReadNoFence(&a->inFlightTcbCount) == static_cast<LONG>(a->MaxTCBs); });
        ASSERT_GT(ReadNoFence(&a->txQueueLength), 0);  // some wait in the queue
        NET_DEVICE_PNP_EVENT e{};
        e.DevicePnPEvent = NdisDevicePnPEventSurpriseRemoved;
        MiniportDevicePnPEvent(a, &e);
        EXPECT_EQ(ReadNoFence(&a->txQueueLength), 0);
    });
    size_t failed = 0;
    for (const auto& l : lists) {
        const NDIS_STATUS s = StatusOf(run, l);
        EXPECT_TRUE(s == NDIS_STATUS_SUCCESS || s == NDIS_STATUS_FAILURE) << std::hex << s;
        failed += s == NDIS_STATUS_FAILURE;
    }
    EXPECT_GT(failed, 0u);
    EXPECT_EQ(run.Completions().size(), lists.size());
    run.Halt();
}

// A piece of work that takes 100 s: halt waits on, writing its event each 45 s, and frees the
// record only after the work let it go.
TEST(Halt, WaitsOnWhileWorkIsOutstanding) {
    HandlerRun run(Quiet());
    ASSERT_EQ(run.Initialize(), NDIS_STATUS_SUCCESS) << run.Report();
    AdapterContext* a = run.Adapter();
    bool released = false;
    run.Handler([&](AdapterContext*) { AddOutstandingWork(a); });
    auto& s = run.kernel.Sched();
    s.Spawn("slow work", ContextKind::WorkItem, Irql::Passive, [&] {
        NdisMSleep(100u * 1000 * 1000);
        released = true;
        ReleaseOutstandingWork(a);
    });
    const uint64_t start = run.kernel.NowMs();
    bool releasedBeforeHaltEnded = false;
    run.kernel.RunHandler("halt", [&] {
        MiniportHaltEx(a, NdisHaltDeviceDisabled);
        releasedBeforeHaltEnded = released;
    });
    run.Record().context = nullptr;
    EXPECT_TRUE(releasedBeforeHaltEnded);
    EXPECT_GE(run.kernel.NowMs() - start, 100000u);
    EXPECT_EQ(run.WaitEvents(kWaitTimedOut, 7), 2u);
    EXPECT_TRUE(run.kernel.LiveMemory().empty());
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
}

// A watchdog run that fired just before halt, its routine not started yet (its processor busy
// elsewhere): halt frees the timer, and the record the routine is given, only after it has run.
// Each seed orders the contexts otherwise; each delay outlasts halt's own work.
struct LateWatchdogCase {
    uint64_t seed;
    uint32_t delayMs;
};
void PrintTo(const LateWatchdogCase& c, std::ostream* os) {
    *os << "seed " << c.seed << ", routine " << c.delayMs << " ms late";
}

class HaltLateWatchdog : public ::testing::TestWithParam<LateWatchdogCase> {};

TEST_P(HaltLateWatchdog, FreesTheTimerOnlyAfterItsFiredRoutineRan) {
    const LateWatchdogCase& c = GetParam();
    HandlerRun run(Quiet(), c.seed);
    ASSERT_EQ(run.Initialize(), NDIS_STATUS_SUCCESS) << run.Report();
    run.kernel.DelayTimerRoutines(TAG_WATCHDOG_TIMER, c.delayMs);
    run.Handler(
        [&](AdapterContext*) { ASSERT_TRUE(run.WaitFor([&] { return run.kernel.TimerRoutinesDelayed() == 1; })); });
    const uint64_t fired = run.kernel.NowMs();
    run.Halt();
    EXPECT_GE(run.kernel.NowMs(), fired + c.delayMs) << "halt ended before the fired routine ran";
}

INSTANTIATE_TEST_SUITE_P(Driver, HaltLateWatchdog,
                         ::testing::Values(LateWatchdogCase{1, 2000}, LateWatchdogCase{2, 2000},
                                           LateWatchdogCase{3, 10000}, LateWatchdogCase{4, 50000}));

struct ProfileCase {
    const char* name;
    ULONG value;
    ULONG length;
    const char* fault;  // a register read that fails, or null
    bool reconfigured;  // the interrupt endpoint control written
    ULONG profile;      // powerProfile afterwards
};
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }
class PowerProfile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(PowerProfile, ReconfiguresOnlyForAChangeItCouldRead) {
    const ProfileCase& c = GetParam();
    HandlerRun run(QenWithKeywords({{"DrvCmdMode", 0}, {"OperationalMode", 2}}), 1, 0x0200);
    ASSERT_EQ(run.Initialize(), NDIS_STATUS_SUCCESS) << run.Report();
    const size_t mark = run.Mark();
    run.Handler([&](AdapterContext* a) {
        if (c.fault) run.machine.faults.Add(sim::FailCall(c.fault, 0, 0));
        ULONG value = c.value;
        NET_DEVICE_PNP_EVENT e{};
        e.DevicePnPEvent = NdisDevicePnPEventPowerProfileChanged;
        e.InformationBuffer = &value;
        e.InformationBufferLength = c.length;
        MiniportDevicePnPEvent(a, &e);
        run.machine.faults.Clear();
        EXPECT_EQ(a->powerProfile, c.profile);
    });
    const auto t = run.Transfers(mark);
    const auto wrote = [&](const std::string& reg) {
        return std::any_of(t.begin(), t.end(),
                           [&](const std::string& l) { return l.rfind("40 A0 00 00 " + reg, 0) == 0; });
    };
    EXPECT_EQ(wrote("98 00"), c.reconfigured);
    if (c.fault) {
        EXPECT_FALSE(wrote("10 00"));  // nothing written back from a value never read
        EXPECT_FALSE(wrote("80 00"));
        EXPECT_TRUE(TestFlags(run.Adapter(), FLAG_HARDWARE_ERROR));
    }
    if (c.reconfigured) {
        const auto written = [&](const std::string& reg) {
            const auto l = std::find_if(t.begin(), t.end(),
                                        [&](const std::string& x) { return x.rfind("40 A0 00 00 " + reg, 0) == 0; });
            return l == t.end() ? std::string() : l->substr(l->find("| ") + 2, 11);
        };
        EXPECT_EQ(written("98 00"), "00 70 60 00");  // the battery's interrupt endpoint setting
        const std::string usb = written("80 00");
        ASSERT_FALSE(usb.empty());
        EXPECT_EQ(std::stoul(usb.substr(0, 2), nullptr, 16) & 0x40, 0u) << usb;
    }
    run.Halt();
}

INSTANTIATE_TEST_SUITE_P(
    Driver, PowerProfile,
    ::testing::Values(
        ProfileCase{.name = "Battery", .value = 0, .length = 4, .fault = nullptr, .reconfigured = true, .profile = 0},
        ProfileCase{
            .name = "SameAsBefore", .value = 1, .length = 4, .fault = nullptr, .reconfigured = false, .profile = 1},
        ProfileCase{
            .name = "UnknownValue", .value = 2, .length = 4, .fault = nullptr, .reconfigured = false, .profile = 1},
        ProfileCase{
            .name = "ShortBuffer", .value = 0, .length = 3, .fault = nullptr, .reconfigured = false, .profile = 1},
        ProfileCase{.name = "UnreadableConfiguration",
                    .value = 0,
                    .length = 4,
                    .fault = "qen:ctl:a1",
                    .reconfigured = false,
                    .profile = 0}),
    hf2test::CaseName());

// Without PHY management the link is the configured one, reported to NDIS as initialisation ends.
TEST(Initialization, WithoutPhyManagementTheLinkIsTheConfiguredOne) {
    for (const uint32_t up : {0u, 1u}) {
        SCOPED_TRACE(up ? "link up" : "link down");
        HandlerRun run(QenWithKeywords({{"DrvCmdMode", 0}, {"MdioDisable", 1}, {"DefaultLinkStatus", up}}));
        ASSERT_EQ(run.Initialize(), NDIS_STATUS_SUCCESS) << run.Report();
        EXPECT_EQ(TestFlags(run.Adapter(), FLAG_MEDIA_DISCONNECTED), up == 0);
        const auto& indications = run.Record().indications;
        ASSERT_FALSE(indications.empty());
        ASSERT_EQ(indications.back().indication.StatusCode, NDIS_STATUS_LINK_STATE);
        NDIS_LINK_STATE state;
        ASSERT_EQ(indications.back().buffer.size(), sizeof state);
        std::memcpy(&state, indications.back().buffer.data(), sizeof state);
        EXPECT_EQ(state.MediaConnectState, up ? MediaConnectStateConnected : MediaConnectStateDisconnected);
        run.Halt();
    }
}

}  // namespace
