// The test-facing NDIS host against a stub miniport: pending pauses, resets and OID requests end
// with their completion, the hang check runs on the kernel's clock only while the adapter runs and
// resets a hung adapter once at a time, and every sent list must be completed exactly once.
#include <gtest/gtest.h>

#include <vector>

#include "platform/wdk/ndis_host.h"
#include "platform/wdk/standin.h"
#include "tests/sim/kernel/KernelRun.h"
#include "tests/support/Checks.h"

namespace {

using kerneltest::KernelRun;
using wdkstandin::K;

// How StubSend treats a sent chain: completed inside the handler, completed 5 ms later from a
// context of its own, its first list completed twice, or held and not completed.
enum class SendMode { AtOnce, Later, Twice, Never };

// Settings and state of the stub miniport. The handlers are plain function pointers, so they reach
// it through the global gStub, which Start replaces as a whole; the reset count and the handle
// therefore begin afresh in each test.
struct Stub {
    NDIS_HANDLE handle = nullptr;
    // Passed on as the check interval at initialize. 0 leaves the interval to the host, which the
    // DefaultInterval case expects to be 2 s: five checks in 11 s.
    UINT hangSeconds = 0;
    bool pend = false;  // pause, restart, reset and OID requests answer pending
    bool hung = false;
    uint64_t resetMs = 10;  // how long a pending reset takes
    SendMode sendMode = SendMode::AtOnce;
    int resets = 0;
};
Stub gStub;
std::vector<PNET_BUFFER_LIST> gKept;  // sends the stub never completes

// Completion comes from a context of its own after ms, as the driver's work items would do it.
void Later(uint64_t ms, sim::kernel::Irql irql, std::function<void()> fn) {
    // The context starts at Passive because it has to sleep first; the level the completion needs
    // is set only after the wait. Sleep is given microseconds, so 50 ms becomes 50000. Everything
    // is captured by value, since Later returns before the context has run.
    K().Sched().Spawn("stub completion", sim::kernel::ContextKind::WorkItem, sim::kernel::Irql::Passive,
                      [ms, irql, fn] {
                          K().Sleep(static_cast<uint32_t>(ms * 1000));
                          K().Sched().SetIrql(irql);
                          fn();
                      });
}

NDIS_STATUS StubInitialize(NDIS_HANDLE handle, NDIS_HANDLE, PNDIS_MINIPORT_INIT_PARAMETERS) {
    gStub.handle = handle;
    NDIS_MINIPORT_ADAPTER_ATTRIBUTES attrs{};
    auto& r = attrs.RegistrationAttributes;
    r.Header = {NDIS_OBJECT_TYPE_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES, 1,
                NDIS_SIZEOF_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES_REVISION_1};
    // The handlers leave their context argument unnamed and use gStub, so this only gives the host
    // a non-null context.
    r.MiniportAdapterContext = &gStub;
    r.CheckForHangTimeInSeconds = gStub.hangSeconds;
    return NdisMSetMiniportAttributes(handle, &attrs);
}
void StubHalt(NDIS_HANDLE, NDIS_HALT_ACTION) {}
NDIS_STATUS StubPause(NDIS_HANDLE, PNDIS_MINIPORT_PAUSE_PARAMETERS) {
    if (!gStub.pend) return NDIS_STATUS_SUCCESS;
    Later(50, sim::kernel::Irql::Passive, [] { NdisMPauseComplete(gStub.handle); });
    return NDIS_STATUS_PENDING;
}
NDIS_STATUS StubRestart(NDIS_HANDLE, PNDIS_MINIPORT_RESTART_PARAMETERS) {
    if (!gStub.pend) return NDIS_STATUS_SUCCESS;
    Later(5, sim::kernel::Irql::Passive, [] { NdisMRestartComplete(gStub.handle, NDIS_STATUS_SUCCESS); });
    return NDIS_STATUS_PENDING;
}
NDIS_STATUS StubOid(NDIS_HANDLE, PNDIS_OID_REQUEST request) {
    // Any OID gets the same four-byte answer, so the caller's buffer must hold at least a ULONG.
    // The request is captured by pointer and has to stay valid until its completion.
    auto done = [request] {
        *static_cast<ULONG*>(request->DATA.QUERY_INFORMATION.InformationBuffer) = 1500;
        request->DATA.QUERY_INFORMATION.BytesWritten = 4;
    };
    if (!gStub.pend) {
        done();
        return NDIS_STATUS_SUCCESS;
    }
    Later(20, sim::kernel::Irql::Passive, [=] {
        // The answer is written before the completion call, because completing hands the request
        // back to its issuer.
        done();
        NdisMOidRequestComplete(gStub.handle, request, NDIS_STATUS_SUCCESS);
    });
    return NDIS_STATUS_PENDING;
}
void CompleteChain(PNET_BUFFER_LIST chain) {
    // The flag tells NDIS that the caller is at dispatch level, so it is taken from the level at
    // this moment: the delayed completion sets it, a completion inside the send handler follows
    // its sender.
    const bool dispatch = K().CurrentIrql() == sim::kernel::Irql::Dispatch;
    NdisMSendNetBufferListsComplete(gStub.handle, chain, dispatch ? NDIS_SEND_COMPLETE_FLAGS_DISPATCH_LEVEL : 0);
}
void StubSend(NDIS_HANDLE, PNET_BUFFER_LIST lists, NDIS_PORT_NUMBER, ULONG) {
    switch (gStub.sendMode) {
        case SendMode::AtOnce:
            CompleteChain(lists);
            break;
        case SendMode::Twice: {
            // The first list is cut off the chain before its double completion, so only that list
            // is completed twice. For A -> B the host sees A, A, B. The rest is read out
            // beforehand, while the stub still owns the list.
            PNET_BUFFER_LIST first = lists;
            PNET_BUFFER_LIST rest = first->Next;
            first->Next = nullptr;
            CompleteChain(first);
            CompleteChain(first);
            if (rest) CompleteChain(rest);
            break;
        }
        case SendMode::Later:
            Later(5, sim::kernel::Irql::Dispatch, [lists] { CompleteChain(lists); });
            break;
        case SendMode::Never:
            gKept.push_back(lists);
            break;
    }
}
void StubReturn(NDIS_HANDLE, PNET_BUFFER_LIST, ULONG) {}
void StubCancelSend(NDIS_HANDLE, PVOID) {}
BOOLEAN StubCheckForHang(NDIS_HANDLE) { return gStub.hung; }
// Pends whatever the pend setting says, with resetMs as the time it takes. The count goes up on
// the call, not on the completion, so a reset still running is already counted.
NDIS_STATUS StubReset(NDIS_HANDLE, PBOOLEAN addressing) {
    *addressing = FALSE;
    ++gStub.resets;
    Later(gStub.resetMs, sim::kernel::Irql::Dispatch,
          [] { NdisMResetComplete(gStub.handle, NDIS_STATUS_SUCCESS, FALSE); });
    return NDIS_STATUS_PENDING;
}
void StubPnP(NDIS_HANDLE, PNET_DEVICE_PNP_EVENT) {}
void StubShutdown(NDIS_HANDLE, NDIS_SHUTDOWN_ACTION) {}
void StubCancelOid(NDIS_HANDLE, PVOID) {}

class NdisHost : public ::testing::Test {
protected:
    // Installs the stub as the registered miniport without loading a driver. gStub has to be set
    // before InitializeAdapter, because StubInitialize reads the hang interval from it and stores
    // the handle in it.
    void Start(Stub stub = {}) {
        gStub = stub;
        sim::kernel::Binding()->Reset();
        auto& h = wdkstandin::Host();
        h.miniportRegistered = true;
        auto& c = h.characteristics;
        c.InitializeHandlerEx = StubInitialize;
        c.HaltHandlerEx = StubHalt;
        c.PauseHandler = StubPause;
        c.RestartHandler = StubRestart;
        c.OidRequestHandler = StubOid;
        c.SendNetBufferListsHandler = StubSend;
        c.ReturnNetBufferListsHandler = StubReturn;
        c.CancelSendHandler = StubCancelSend;
        c.CheckForHangHandlerEx = StubCheckForHang;
        c.ResetHandlerEx = StubReset;
        c.DevicePnPEventNotifyHandler = StubPnP;
        c.ShutdownHandlerEx = StubShutdown;
        c.CancelOidRequestHandler = StubCancelOid;
        // Starts as a failure value, so the assertion also fails if the handler body never ran.
        uint32_t status = 1;
        run.kernel.RunHandler("init", [&] { status = sim::kernel::Binding()->InitializeAdapter(0, {"stub", 0, ""}); });
        ASSERT_EQ(status, 0u);
    }
    void Halt() {
        run.kernel.RunHandler("halt", [] { sim::kernel::Binding()->HaltAdapter(0); });
    }
    // The host record is global and outlives the fixture, so the registration is withdrawn for the
    // tests that follow.
    void TearDown() override { wdkstandin::Host().miniportRegistered = false; }

    ndishost::Ndis ndis;
    KernelRun run;
};

TEST_F(NdisHost, PendingHandlersEndWithTheirCompletion) {
    Start({.pend = true});
    EXPECT_EQ(ndis.Pause(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(ndis.Restart(), NDIS_STATUS_SUCCESS);
    ULONG mtu = 0;
    const auto oid = ndis.Query(OID_GEN_MAXIMUM_FRAME_SIZE, &mtu, sizeof mtu);
    EXPECT_TRUE(oid.pended);
    EXPECT_EQ(oid.status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(oid.bytesDone, 4u);
    EXPECT_EQ(mtu, 1500u);
    EXPECT_EQ(ndis.Reset(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(ndis.ResetCompletions().size(), 1u);
    // A completion nothing waits for is the driver's misuse.
    run.kernel.RunHandler("stray", [] { NdisMPauseComplete(gStub.handle); });
    // The stray completion is the only violation on record, which also shows that the pended
    // pause, restart, query and reset before it raised none.
    EXPECT_EQ(run.Kinds(), std::vector<std::string>{"pause"});
    Halt();
}

struct HangCase {
    const char* name;
    UINT seconds;
    uint64_t resetMs;
    // An interval of 3 s gives checks at 3, 6 and 9 s, so three. The stub stays hung after a
    // reset, so every check outside a pending reset starts a new one.
    int checks, resets;  // in 11 s of the clock, hung throughout
};
void PrintTo(const HangCase& c, std::ostream* os) { *os << c.name; }
class NdisHangCheck : public NdisHost, public ::testing::WithParamInterface<HangCase> {};

TEST_P(NdisHangCheck, ResetsAHungAdapterOnceAtATimeAndNotWhilePaused) {
    const HangCase& c = GetParam();
    Start({.hangSeconds = c.seconds, .hung = true, .resetMs = c.resetMs});
    ndis.RunFor(11000);
    EXPECT_EQ(ndis.HangChecks(), c.checks);
    EXPECT_EQ(ndis.HangResets(), c.resets);
    // The host's count and the stub's own must agree: each hang reset reached the handler.
    EXPECT_EQ(gStub.resets, c.resets);
    ndis.RunFor(6000);  // the last reset completes
    ASSERT_EQ(ndis.Pause(), NDIS_STATUS_SUCCESS);
    // Baseline taken after the pause; the following 20 s would hold ten default intervals, and
    // none may add a check.
    const int checks = ndis.HangChecks();
    ndis.RunFor(20000);
    EXPECT_EQ(ndis.HangChecks(), checks);
    ASSERT_EQ(ndis.Restart(), NDIS_STATUS_SUCCESS);
    // One interval plus half a second has room for exactly one check: 3500 ms takes in the one at
    // 3 s but not the one at 6 s, and 2500 ms does the same for the default of 2 s.
    ndis.RunFor(c.seconds ? c.seconds * 1000 + 500 : 2500);
    EXPECT_EQ(ndis.HangChecks(), checks + 1);
    Halt();
    const int halted = ndis.HangChecks();
    ndis.RunFor(10000);
    EXPECT_EQ(ndis.HangChecks(), halted);
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
}

// In the last case the reset started at 8 s is pending until 13 s, so the check at 10 s starts
// nothing either and the total stays at two.
INSTANTIATE_TEST_SUITE_P(
    Host, NdisHangCheck,
    ::testing::Values(HangCase{.name = "DefaultInterval", .seconds = 0, .resetMs = 10, .checks = 5, .resets = 5},
                      HangCase{.name = "OwnInterval", .seconds = 3, .resetMs = 10, .checks = 3, .resets = 3},
                      // pending from 2 s to 7 s: the checks at 4 and 6 s reset nothing
                      HangCase{.name = "ResetStillPending", .seconds = 0, .resetMs = 5000, .checks = 5, .resets = 2}),
    hf2test::CaseName());

struct SendCase {
    const char* name;
    SendMode mode;
    std::vector<std::string> violations;
    bool record = true;  // off: completions are checked, not kept
};
void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }
class NdisSend : public NdisHost, public ::testing::WithParamInterface<SendCase> {};

TEST_P(NdisSend, EverySentListIsCompletedExactlyOnce) {
    const SendCase& c = GetParam();
    Start({.sendMode = c.mode});
    wdkstandin::Net().record = c.record;
    // Two lists: one with a single 60-byte buffer, one with buffers of 64 and 70 bytes. The
    // lengths differ so that the checks below can tell which buffer they reached.
    const auto lists =
        ndis.Send({{{ndishost::Bytes(60, 1)}, {}}, {{ndishost::Bytes(64, 2), ndishost::Bytes(70, 3)}, {}}});
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0]->FirstNetBuffer->DataLength, 60u);
    EXPECT_EQ(lists[1]->FirstNetBuffer->Next->DataLength, 70u);
    // Long enough for the 5 ms delayed completion to arrive before the halt, so the Later case
    // ends without a violation.
    ndis.RunFor(100);
    // Comes before the violations are read, because a list that is still held shows up as a
    // violation only once the adapter halts.
    Halt();
    EXPECT_EQ(run.Kinds(), c.violations) << run.Report();
    if (c.violations.empty()) {
        // With recording off no completion is kept, yet the outstanding count below must still
        // come down to zero: the bookkeeping does not depend on the record.
        ASSERT_EQ(ndis.Completions().size(), c.record ? 2u : 0u);
        if (c.record) {
            EXPECT_EQ(ndis.Completions()[0].nbl, lists[0]);
        }
        EXPECT_EQ(ndis.SendsOutstanding(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Host, NdisSend,
    ::testing::Values(
        SendCase{.name = "AtOnce", .mode = SendMode::AtOnce, .violations = {}},
        SendCase{.name = "Later", .mode = SendMode::Later, .violations = {}},
        SendCase{.name = "Twice", .mode = SendMode::Twice, .violations = {"send-complete"}},
        SendCase{.name = "NeverBeforeHalt", .mode = SendMode::Never, .violations = {"send-complete"}},
        SendCase{.name = "AtOnceNotKept", .mode = SendMode::AtOnce, .violations = {}, .record = false},
        SendCase{.name = "TwiceNotKept", .mode = SendMode::Twice, .violations = {"send-complete"}, .record = false}),
    hf2test::CaseName());

}  // namespace
