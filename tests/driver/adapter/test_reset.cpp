// The NDIS reset and USB recovery on the controller model: one completion per pended reset under
// scheduler seeds with the watchdog and OID requests interleaved, the completion waiting for the
// link, a device lost during the reset, and recovery deferred behind a pending OID request.
#include "ethernet/qen1200/windows/ndis6/base/AdapterLife.h"
#include "tests/driver/LinkRun.h"

namespace {

using drivertest::LinkRun;
using drivertest::OidCall;

// A failed ASSERT returns only from this helper, not from the test that called it, so the caller
// carries on with a link that may be down.
void BringLinkUp(LinkRun& run, AdapterContext* a) {
    (void)run;
    ASSERT_EQ(WritePhyRegister(a, 0, 0x1200), 0u);
    LinkRun::Sleep(10);
    ASSERT_EQ(ResolveLinkUp(a), 0u);
    // The 0 from ResolveLinkUp is not proof of a link: ResetWaitingForTheLink gets the same 0 with
    // the cable out. The flag is what tells the two cases apart.
    ASSERT_FALSE(TestFlags(a, FLAG_MEDIA_DISCONNECTED));
}

// The flag starts as TRUE so that the check below can only pass if the reset call really wrote
// FALSE to it. EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function
// that returns a value.
NDIS_STATUS IssueReset(AdapterContext* a) {
    BOOLEAN addressing = TRUE;
    const NDIS_STATUS st = wdkstandin::IssueReset(0, MiniportReset, a, &addressing);
    EXPECT_FALSE(addressing);
    return st;
}

// Link queries asked while the reset runs pend and are answered once it is over.
void QueryLinkWhileResetting(LinkRun& run, AdapterContext* a, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        // The request lives for one round only, so the wait below also keeps it in scope while it
        // is pended. An answer given at once skips the wait, and a pended one gets at most 300 x
        // 10 ms = 3 s.
        auto q = OidCall::Query(OID_GEN_LINK_SPEED, 4);
        const NDIS_STATUS st = q.Issue(a);
        if (st == NDIS_STATUS_PENDING)
            for (int w = 0; w < 300 && run.Ndis().oidPending; ++w) LinkRun::Sleep(10);
        EXPECT_EQ(run.Ndis().oidPending, nullptr) << "a pended link query was never completed";
        // An odd step, so that successive queries do not fall on the same point of the 10 ms
        // polling grid.
        LinkRun::Sleep(37);
    }
}

// The parameter is used twice: as the seed given to LinkRun, and to shift the moment at which the
// reset is issued.
class ResetSeeds : public ::testing::TestWithParam<uint64_t> {};

TEST_P(ResetSeeds, CompletesExactlyOnceAndTheAdapterRunsAgain) {
    LinkRun run(drivertest::DefaultQen(), GetParam());
    run.Run([&](AdapterContext* a) {
        BringLinkUp(run, a);
        StartWatchdogTimer(a);
        // The watchdog has been running for a different time in each case: seed 7 waits 1100 ms,
        // seed 1 waits 1197 ms and seed 6 waits 1682 ms. Any seven consecutive seeds cover all the
        // offsets.
        LinkRun::Sleep(1100 + 97 * (GetParam() % 7));
        EXPECT_EQ(IssueReset(a), NDIS_STATUS_PENDING);
        QueryLinkWhileResetting(run, a, 8);
        LinkRun::Sleep(2500);
        // Comparing the whole list catches a missing completion, a doubled one and a wrong status
        // in one check.
        EXPECT_EQ(run.Ndis().resetCompletions, (std::vector<NDIS_STATUS>{NDIS_STATUS_SUCCESS}));
        EXPECT_EQ(run.Ndis().resetsPending, 0);
        EXPECT_EQ(a->resetState, RESET_STATE_IDLE);
        EXPECT_FALSE(TestFlags(a, FLAG_RESET_IN_PROGRESS | FLAG_RESET_COMPLETION_OWED | FLAG_HARDWARE_ERROR));
        EXPECT_TRUE(TestFlags(a, FLAG_TIMER_ARMED)) << "the watchdog runs again";
        // The queries and the watchdog ran alongside the reset, yet its work item must have run
        // once only.
        EXPECT_EQ(a->workRunCount[WORK_RESET], 1);
        EXPECT_EQ(a->resetQueued, 0);
        // A second reset after the first is a reset of its own.
        EXPECT_EQ(IssueReset(a), NDIS_STATUS_PENDING);
        LinkRun::Sleep(2500);
        EXPECT_EQ(run.Ndis().resetCompletions.size(), 2u);
    });
    // Asked after Run has returned, so that it covers both resets and everything interleaved with
    // them.
    EXPECT_FALSE(run.kernel.HasViolation("double-queue"));
}

// The end of Range is exclusive: the seeds are 1 to 16.
INSTANTIATE_TEST_SUITE_P(Sweep, ResetSeeds, ::testing::Range<uint64_t>(1, 17));

TEST(ResetRefused, WhileHaltingOrWhileOneRuns) {
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        BOOLEAN addressing = FALSE;
        // StartReset is called here with adapterLock held. Both calls sit under one hold with no
        // sleep between them, so the second finds the first still in progress. The lock must be
        // released before the sleep.
        NdisAcquireSpinLock(&a->adapterLock);
        EXPECT_EQ(StartReset(a, false), NDIS_STATUS_PENDING);
        EXPECT_EQ(StartReset(a, false), NDIS_STATUS_RESET_IN_PROGRESS) << "a second reset while one runs";
        NdisReleaseSpinLock(&a->adapterLock);
        LinkRun::Sleep(500);
        SetFlags(a, FLAG_HALTING);
        // Calls the miniport entry directly, not through the IssueReset helper, which expects the
        // addressing flag to be cleared.
        EXPECT_EQ(MiniportReset(a, &addressing), NDIS_STATUS_RESET_IN_PROGRESS);
        EXPECT_TRUE(run.Ndis().resetCompletions.empty()) << "nothing owed, nothing completed";
        // Only the first StartReset queued work; neither the refused second call nor the refusal
        // while halting added to the count.
        EXPECT_EQ(a->workQueuedCount[WORK_RESET], 1);
    });
}

// The cable pulled, then a reset: its work is done, and its completion waits for the link.
void ResetWaitingForTheLink(LinkRun& run, AdapterContext* a) {
    BringLinkUp(run, a);
    run.model->CableOut();
    // Takes in the pulled cable before the reset is issued, so that the reset starts with the link
    // already down.
    ASSERT_EQ(ResolveLinkUp(a), 0u);
    StartWatchdogTimer(a);
    EXPECT_EQ(IssueReset(a), NDIS_STATUS_PENDING);
    LinkRun::Sleep(3000);
    EXPECT_TRUE(run.Ndis().resetCompletions.empty()) << "no completion while there is no link";
    // On return the reset is still waiting and the watchdog still runs; the caller decides how the
    // wait ends.
    EXPECT_EQ(a->resetState, RESET_STATE_REQUESTED);
}

TEST(ResetWithoutLink, WaitsForTheLinkOrGivesUpAfterItsTime) {
    for (const bool cableBack : {true, false}) {
        LinkRun run;
        run.Run([&](AdapterContext* a) {
            ResetWaitingForTheLink(run, a);
            if (cableBack) run.model->CableIn();
            // The timeout is in seconds and Sleep takes milliseconds: a timeout of 10 would give
            // 11000. The extra second leaves room for the completion, and the 3 s already spent in
            // the helper count towards the wait as well.
            LinkRun::Sleep(a->MpRstCompleteTimeOut * 1000 + 1000);
            // Fatal, because the next line indexes the first element.
            ASSERT_EQ(run.Ndis().resetCompletions.size(), 1u);
            EXPECT_EQ(run.Ndis().resetCompletions[0], cableBack ? NDIS_STATUS_SUCCESS : NDIS_STATUS_ADAPTER_NOT_READY);
            EXPECT_NE(a->resetState, RESET_STATE_REQUESTED) << "nothing waits any more";
        });
    }
}

// The cable comes back while a reset waits for it, and the receiver's enable fails all its
// attempts (stalled or timed out): NDIS still hears the link and the reset's completion, and the
// hardware error has it reset the adapter again, whose bring-up enables the receiver.
TEST(ResetWithoutLink, ALinkBackWithAFailedReceiverEnableStillEndsTheReset) {
    for (const char* failure : {"", "timeout"}) {
        SCOPED_TRACE(*failure ? failure : "stall");
        LinkRun run;
        run.Run([&](AdapterContext* a) {
            ResetWaitingForTheLink(run, a);
            StopWatchdogTimer(a);  // the link comes back by hand, with the fault armed
            run.model->CableIn();
            LinkRun::Sleep(2000);
            // Counted after the cable is back but before the fault is armed, so that the one
            // further indication expected below can only come from UpdateLinkState.
            const size_t links = run.LinkIndications().size();
            sim::FaultRule rule = sim::FailCall("qen:ctl:a1", 0, 0);
            rule.action = failure;
            run.machine.faults.Add(rule);
            // With the watchdog stopped, the test itself marks the link as present;
            // UpdateLinkState then has to pass that state on to NDIS.
            ClearFlags(a, FLAG_MEDIA_DISCONNECTED);
            EXPECT_NE(UpdateLinkState(a), 0u) << "the failure is the result";
            // Disarmed straight after the one call under test, so that later transfers are not
            // failed too.
            run.machine.faults.Clear();
            const auto indications = run.LinkIndications();
            ASSERT_EQ(indications.size(), links + 1) << "no indication of the link";
            EXPECT_EQ(indications.back().MediaConnectState, MediaConnectStateConnected);
            EXPECT_EQ(run.Ndis().resetCompletions, (std::vector<NDIS_STATUS>{NDIS_STATUS_SUCCESS}));
            EXPECT_EQ(run.Ndis().resetsPending, 0);
            EXPECT_EQ(a->resetState, RESET_STATE_IDLE);
            EXPECT_FALSE(TestFlags(a, FLAG_RESET_COMPLETION_OWED));
            EXPECT_TRUE(TestFlags(a, FLAG_HARDWARE_ERROR)) << "nothing has NDIS reset the adapter";
            EXPECT_TRUE(MiniportCheckForHang(a));
        });
    }
}

TEST(ResetDeviceLost, CompletesWithHardErrorsAndLeavesNoHardwareError) {
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        BringLinkUp(run, a);
        run.model->LeaveBus();
        // The request still pends with the device gone; the failure is reported through the
        // completion, not through this return value.
        EXPECT_EQ(IssueReset(a), NDIS_STATUS_PENDING);
        LinkRun::Sleep(2000);
        EXPECT_EQ(run.Ndis().resetCompletions, (std::vector<NDIS_STATUS>{NDIS_STATUS_HARD_ERRORS}));
        EXPECT_TRUE(TestFlags(a, FLAG_DEVICE_GONE));
        // A set flag goes with MiniportCheckForHang asking for a reset, as other tests here show,
        // which would be pointless for a device that has left the bus.
        EXPECT_FALSE(TestFlags(a, FLAG_HARDWARE_ERROR));
        EXPECT_FALSE(TestFlags(a, FLAG_TIMER_ARMED));
        EXPECT_EQ(a->resetState, RESET_STATE_FAILED);
        const auto events = run.kernel.Events();
        // Fatal, as is the check on the value count below, because the lines after them index into
        // the lists.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].id, 0x80070043u);
        EXPECT_TRUE(events[0].values.empty());
        EXPECT_EQ(events[1].id, 0x40070050u);
        ASSERT_EQ(events[1].values.size(), 2u);
        EXPECT_EQ(events[1].values[1], 5u);
    });
}

TEST(ResetWithoutPhyManagement, CompletesAtOnceWithTheDefaultLink) {
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        // Both settings are changed before the reset is issued. The test neither brings the link
        // up nor starts the watchdog, so the reset has to complete and report the link without
        // either.
        a->MdioDisable = 1;
        a->DefaultLinkStatus = 2;
        EXPECT_EQ(IssueReset(a), NDIS_STATUS_PENDING);
        LinkRun::Sleep(500);
        EXPECT_EQ(run.Ndis().resetCompletions, (std::vector<NDIS_STATUS>{NDIS_STATUS_SUCCESS}));
        EXPECT_FALSE(TestFlags(a, FLAG_MEDIA_DISCONNECTED));
        const auto links = run.LinkIndications();
        ASSERT_FALSE(links.empty());
        EXPECT_EQ(links.back().MediaConnectState, MediaConnectStateConnected);
    });
}

// The pipes a recovery reset, in the transcript's order (a path's own start resets its pipe again).
std::vector<std::string> PipeResets(const LinkRun& run, size_t from) {
    std::vector<std::string> out;
    // The rfind at position 0 is a prefix test, and 13 characters keep the name and the pipe, as
    // in "pipe-reset 02". Only adjacent repeats are merged: 02, 02, 81 becomes 02, 81, while 02,
    // 81, 02 stays three entries.
    for (const auto& line : run.Transfers(from))
        if (line.rfind("pipe-reset", 0) == 0 && (out.empty() || out.back() != line.substr(0, 13)))
            out.push_back(line.substr(0, 13));
    return out;
}

TEST(UsbRecovery, WaitsForAPendingOidRequestThenResetsThePipes) {
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        const size_t mark = run.Mark();
        // Set by hand, with no request behind it, so that nothing can complete and release the
        // recovery while the deferral is checked.
        SetFlags(a, FLAG_OID_PENDING);
        QueueUsbRecovery(a);
        LinkRun::Sleep(100);
        EXPECT_TRUE(TestFlags(a, FLAG_USB_RECOVERY_DEFERRED));
        EXPECT_TRUE(PipeResets(run, mark).empty());
        EXPECT_EQ(a->workRunCount[WORK_USB_RECOVERY], 0) << "a deferral is no run";
        ClearFlags(a, FLAG_OID_PENDING);
        // A real request replaces the hand-set flag. Once it has pended and completed, the
        // recovery put off earlier must have run without being queued again.
        auto set = OidCall::SetU32(OID_GEN_CURRENT_PACKET_FILTER, NDIS_PACKET_TYPE_DIRECTED);
        EXPECT_EQ(set.Issue(a), NDIS_STATUS_PENDING);
        LinkRun::Sleep(500);
        ASSERT_EQ(run.Ndis().oidCompletions.size(), 1u);
        EXPECT_EQ(run.Ndis().oidCompletions[0].second, NDIS_STATUS_SUCCESS);
        EXPECT_FALSE(TestFlags(a, FLAG_USB_RECOVERY_DEFERRED | FLAG_USB_RECOVERY | FLAG_HARDWARE_ERROR));
        EXPECT_EQ(a->workRunCount[WORK_USB_RECOVERY], 1);
        EXPECT_EQ(PipeResets(run, mark), (std::vector<std::string>{"pipe-reset 02", "pipe-reset 81", "pipe-reset 83"}));
    });
}

// A pended link query holds a recovery back as a pended set does, and its completion lets the
// recovery run: here answered by the watchdog when the negotiation ends.
TEST(UsbRecovery, RunsOnceAPendedLinkQueryIsAnswered) {
    LinkRun run(drivertest::PartnerNegotiatingFor(2000));
    run.Run([&](AdapterContext* a) {
        LinkRun::StartNegotiation(a);
        auto speed = OidCall::Query(OID_GEN_LINK_SPEED, 4);
        ASSERT_EQ(speed.Issue(a), NDIS_STATUS_PENDING);
        // Marked after the negotiation has started, so that only transfers from here on are
        // searched for pipe resets.
        const size_t mark = run.Mark();
        QueueUsbRecovery(a);
        LinkRun::Sleep(100);
        EXPECT_TRUE(TestFlags(a, FLAG_USB_RECOVERY_DEFERRED));
        EXPECT_EQ(a->workRunCount[WORK_USB_RECOVERY], 0);
        // Started only now, since it is what answers the query; started earlier, it could end the
        // deferral before the checks above. The 3500 ms that follow outlast the partner's 2000 ms
        // of negotiation.
        StartWatchdogTimer(a);
        LinkRun::Sleep(3500);
        ASSERT_EQ(run.Ndis().oidCompletions.size(), 1u);
        EXPECT_EQ(run.Ndis().oidCompletions[0].second, NDIS_STATUS_SUCCESS);
        // The query's completion only releases the recovery, whose work needs time of its own to
        // run.
        LinkRun::Sleep(500);
        EXPECT_FALSE(TestFlags(a, FLAG_USB_RECOVERY_DEFERRED | FLAG_USB_RECOVERY | FLAG_HARDWARE_ERROR));
        EXPECT_EQ(a->workRunCount[WORK_USB_RECOVERY], 1) << "the deferred recovery never ran";
        EXPECT_EQ(PipeResets(run, mark), (std::vector<std::string>{"pipe-reset 02", "pipe-reset 81", "pipe-reset 83"}));
        StopWatchdogTimer(a);
    });
}

TEST(UsbRecovery, AFatalInterruptStatusGoesToTheReset) {
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        ClearFlags(a, FLAG_INITIALISING);
        // Raised before the recovery is queued, so that the status is already there when its work
        // runs.
        run.model->RaiseInterrupt(0x200000);
        QueueUsbRecovery(a);
        QueueUsbRecovery(a);  // queued once only
        LinkRun::Sleep(100);
        EXPECT_TRUE(TestFlags(a, FLAG_HARDWARE_ERROR));
        EXPECT_TRUE(MiniportCheckForHang(a));
        // Both calls were made before the first sleep, so the second found the work still queued
        // and added nothing.
        EXPECT_EQ(a->workQueuedCount[WORK_USB_RECOVERY], 1);
    });
}

}  // namespace
