// Stopping an interrupt pipe that is not in use is a stop that succeeded.
#include "tests/driver/LinkRun.h"

namespace {

using drivertest::LinkRun;

// Checks that StopInterruptPipe returns 0 whether or not a pipe is running. Each case sets the
// adapter's mode fields, may allocate the ICB pool, then starts, stops and stops again. The start
// returns 0 in every case, but the pipe runs only where there is a pool and one of the two mode
// fields is 1.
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
        a->powerSavingMode = c.powerSaving;
        // Gives the 2 that inFlightIcbCount has to reach once the pipe runs.
        a->MaxICBs = 2;
        ClearFlags(a, FLAG_INITIALISING);
        if (c.pool) {
            // A failed ASSERT returns from this lambda only, which skips the rest of the case's
            // checks.
            ASSERT_EQ(AllocateIcbPool(a), STATUS_SUCCESS);
        }
        EXPECT_EQ(StartInterruptPipe(a), 0u);
        LinkRun::Sleep(20);
        EXPECT_EQ(TestFlags(a, FLAG_INT_PIPE_RUNNING), c.started);
        EXPECT_EQ(a->inFlightIcbCount, c.started ? 2 : 0);
        // Counted after the start, so that only events logged by the stop can make a difference.
        const size_t events = run.kernel.Events().size();
        EXPECT_EQ(StopInterruptPipe(a), 0u);
        EXPECT_FALSE(TestFlags(a, FLAG_INT_PIPE_RUNNING));
        EXPECT_EQ(a->inFlightIcbCount, 0);
        EXPECT_EQ(run.kernel.Events().size(), events) << "no resource-not-returned event";
        // The flag and the count are already cleared here, so even the started cases end with a
        // stop that finds nothing to do.
        EXPECT_EQ(StopInterruptPipe(a), 0u) << "a second stop";
    });
}

INSTANTIATE_TEST_SUITE_P(Driver, InterruptPipeStop,
                         ::testing::Values(StopCase{"NoPoolNotInUse", false, 0, 0, false},
                                           StopCase{"NoPoolAlwaysSubmit", false, 1, 0, false},
                                           StopCase{"NoPoolInterruptDriven", false, 0, 1, false},
                                           StopCase{"PoolNotInUse", true, 0, 0, false},
                                           StopCase{"PoolAlwaysSubmit", true, 1, 0, true},
                                           StopCase{"PoolInterruptDriven", true, 0, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
