// The interrupt pipe on its ICB pool against the model's interrupt-in: status words, a failed
// transfer's recovery, and a stop of a pipe not in use, which is a stop that succeeded.
#include "ethernet/qen1200/windows/ndis6/rx/RxPath.h"
#include "tests/driver/LinkRun.h"
#include "tests/support/Checks.h"

namespace {

using drivertest::LinkRun;

// The interrupt pipe kept posted: status words from the model's interrupt-in.
struct InterruptRun : LinkRun {
    // AlwaysSubmitInts puts the pipe in use without the power-saving mark. The pool has to exist
    // before the start: without one the start still answers 0 but leaves the pipe stopped, as the
    // NoPool cases below show, so the allocation is asserted on its own.
    void Open(AdapterContext* a) {
        a->AlwaysSubmitInts = 1;
        a->MaxICBs = 2;
        ASSERT_EQ(AllocateIcbPool(a), STATUS_SUCCESS);
        ClearFlags(a, FLAG_INITIALISING);
        ASSERT_EQ(StartInterruptPipe(a), 0u);
        LinkRun::Sleep(20);
    }
    void Close(AdapterContext* a) { EXPECT_EQ(StopInterruptPipe(a), 0u); }
};

TEST(InterruptPipe, UnexpectedStatusIsLoggedAndMarksTheHardwareError) {
    InterruptRun run;
    run.Run([&](AdapterContext* a) {
        run.Open(a);
        EXPECT_TRUE(TestFlags(a, FLAG_INT_PIPE_RUNNING));
        // Both ICBs allowed by MaxICBs are posted, not just one.
        EXPECT_EQ(a->inFlightIcbCount, 2);
        run.model->RaiseInterrupt(0x1000);
        LinkRun::Sleep(20);
        EXPECT_EQ(a->interruptCount, 1);
        EXPECT_EQ(a->intStatusRuns, 0) << "the receive bit alone needs no status run";
        // Unlike the receive bit before it, this bit needs the status work, so the run count goes
        // from 0 to 1.
        run.model->RaiseInterrupt(0x4000);
        LinkRun::Sleep(20);
        EXPECT_EQ(a->intStatusRuns, 1);
        EXPECT_TRUE(TestFlags(a, FLAG_HARDWARE_ERROR));
        const auto events = run.kernel.Events();
        // Exactly one event also shows that the earlier receive report logged nothing.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].id, 0x80070046u);
        ASSERT_EQ(events[0].values.size(), 1u);
        // Only the raised bit is compared, as the logged word may carry others.
        EXPECT_EQ(events[0].values[0] & 0x4000, 0x4000u);
        EXPECT_EQ(run.model->ReadRegister(REG_INT_STATUS), 0u) << "written back to clear";
        EXPECT_EQ(a->inFlightIcbCount, 2) << "the ICBs went out again";
        run.Close(a);
    });
}

// The aborted ICBs of the recovery's own stop complete as cancelled and start nothing more.
TEST(InterruptPipe, AFailedTransferStartsOneRecoveryThatRestartsThePipe) {
    InterruptRun run;
    run.Run([&](AdapterContext* a) {
        run.Open(a);
        // Added after Open, so the fault meets a pipe that is already running with two ICBs
        // posted.
        run.machine.faults.Add(sim::FailCall("qen:int-in", 0, 1));
        // Taken before the interrupt is raised, so the search below sees the recovery's transfers
        // and not those of the start.
        const size_t mark = run.Mark();
        run.model->RaiseInterrupt(0x20000);
        LinkRun::Sleep(300);
        // With two ICBs the sum is 1 failed + 1 aborted = 2, while the work counts below stay at
        // 1: the aborted ICB counts as a failure but must not queue a second recovery.
        EXPECT_EQ(a->interruptFailures, 2) << "the failed one and the one its recovery aborted";
        EXPECT_EQ(a->workQueuedCount[WORK_USB_RECOVERY], 1);
        EXPECT_EQ(a->workRunCount[WORK_USB_RECOVERY], 1);
        EXPECT_TRUE(TestFlags(a, FLAG_INT_PIPE_RUNNING)) << "recovery started it again";
        EXPECT_FALSE(TestFlags(a, FLAG_HARDWARE_ERROR));
        bool interruptPipeReset = false;
        // rfind with position 0 is a test for the start of the line; one matching line is enough
        // to set the result.
        for (const auto& line : run.Transfers(mark)) interruptPipeReset |= line.rfind("pipe-reset 83", 0) == 0;
        EXPECT_TRUE(interruptPipeReset);
        run.Close(a);
    });
}

// The stop comes first, so it meets an adapter whose pipe was never started and has no ICB pool.
TEST(InterruptPipe, StopWithNothingToStopSucceeds) {
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        a->AlwaysSubmitInts = 0;
        a->OperationalMode = 0;
        EXPECT_EQ(StopInterruptPipe(a), 0u);
        EXPECT_EQ(StartInterruptPipe(a), 0u);
    });
}

// In the table below, started is true exactly when there is a pool and one of the two settings
// asks for the pipe. NoPoolAlwaysSubmit asks for it without a pool and stays false; PoolNotInUse
// has the pool but no request.
struct StopCase {
    const char* name;
    bool pool;
    ULONG alwaysSubmitInts;
    ULONG powerSaving;
    bool started;  // the pipe was started, so there is something to stop
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class InterruptPipeStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(InterruptPipeStop, AnswersSuccessWithOrWithoutAnythingToStop) {
    const StopCase& c = GetParam();
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        a->AlwaysSubmitInts = c.alwaysSubmitInts;
        // As a connection below SuperSpeed with OperationalMode 1 has it.
        a->OperationalMode = c.powerSaving;
        // Set directly, so the case depends on no power profile or connection speed.
        a->powerSavingMode = c.powerSaving;
        a->MaxICBs = 2;
        ClearFlags(a, FLAG_INITIALISING);
        if (c.pool) {
            ASSERT_EQ(AllocateIcbPool(a), STATUS_SUCCESS);
        }
        // The answer is 0 in all six cases, even when nothing starts, so the flag and the ICB
        // count are what show whether the pipe runs.
        EXPECT_EQ(StartInterruptPipe(a), 0u);
        LinkRun::Sleep(20);
        EXPECT_EQ(TestFlags(a, FLAG_INT_PIPE_RUNNING), c.started);
        EXPECT_EQ(a->inFlightIcbCount, c.started ? 2 : 0);
        // Counted after the start, so that only events logged by the stop can make the later
        // comparison fail.
        const size_t events = run.kernel.Events().size();
        EXPECT_EQ(StopInterruptPipe(a), 0u);
        EXPECT_FALSE(TestFlags(a, FLAG_INT_PIPE_RUNNING));
        // Checked with no delay after the stop: it may return only when every ICB is back.
        EXPECT_EQ(a->inFlightIcbCount, 0);
        EXPECT_EQ(run.kernel.Events().size(), events) << "no resource-not-returned event";
        // The first stop has left the flag clear and no ICB in flight, so in the started cases
        // this one too finds nothing to stop.
        EXPECT_EQ(StopInterruptPipe(a), 0u) << "a second stop";
    });
}

INSTANTIATE_TEST_SUITE_P(
    Driver, InterruptPipeStop,
    ::testing::Values(
        StopCase{.name = "NoPoolNotInUse", .pool = false, .alwaysSubmitInts = 0, .powerSaving = 0, .started = false},
        StopCase{
            .name = "NoPoolAlwaysSubmit", .pool = false, .alwaysSubmitInts = 1, .powerSaving = 0, .started = false},
        StopCase{
            .name = "NoPoolInterruptDriven", .pool = false, .alwaysSubmitInts = 0, .powerSaving = 1, .started = false},
        StopCase{.name = "PoolNotInUse", .pool = true, .alwaysSubmitInts = 0, .powerSaving = 0, .started = false},
        StopCase{.name = "PoolAlwaysSubmit", .pool = true, .alwaysSubmitInts = 1, .powerSaving = 0, .started = true},
        StopCase{
            .name = "PoolInterruptDriven", .pool = true, .alwaysSubmitInts = 0, .powerSaving = 1, .started = true}),
    hf2test::CaseName());

}  // namespace
