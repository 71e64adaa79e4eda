// The power-saving operation mark: which OperationalMode, power profile and connection speed set
// it, and what it does to the receive path: RCBs posted only after the interrupt pipe reports data,
// posting stopped by an empty transfer until the next report.
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "tests/driver/RxTransfer.h"
#include "tests/support/Checks.h"

namespace {

using drivertest::Bytes;
using drivertest::DataPathRun;
using drivertest::OneFrameTransfer;
using drivertest::PlainFrame;

// USB release numbers in binary-coded decimal, as a device reports them in bcdUSB: 0x0110 is USB
// 1.1, 0x0200 is 2.0 and 0x0300 is 3.0. They stand for the connection speed in the cases below.
constexpr uint16_t kSuper = 0x0300, kHigh = 0x0200, kFull = 0x0110;
constexpr ULONG kBattery = POWER_PROFILE_BATTERY, kMains = POWER_PROFILE_AC;

// The mode goes in as a configuration keyword and not as a field of the adapter, so
// PowerSavingMark also covers its way through ReadAdapterParameters.
sim::QenConfig Config(ULONG operationalMode) {
    auto c = drivertest::DefaultQen();
    c.revision = 27;
    c.keywords["OperationalMode"] = sim::RegValue::Dword(operationalMode);
    return c;
}

// Each row holds two expectations: atInitialisation for the mark before a profile change and again
// after the return to mains, mark for the time under the given profile. Mode2HighSpeedBattery, for
// example, goes false, true, false.
struct MarkCase {
    const char* name;
    ULONG operationalMode;
    uint16_t bcdUSB;
    bool atInitialisation;  // initialisation runs on mains power
    ULONG profile;          // then the power profile changes to this
    bool mark;
};
void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

// The rows add up to one rule: below SuperSpeed the mark is set by mode 1 under either profile and
// by mode 2 on battery only; mode 0 and SuperSpeed leave it clear. Mode2FullSpeedBattery shows
// that the limit is SuperSpeed and not high speed alone.
const MarkCase kMarks[] = {
    {.name = "Mode0HighSpeedMains",
     .operationalMode = 0,
     .bcdUSB = kHigh,
     .atInitialisation = false,
     .profile = kMains,
     .mark = false},
    {.name = "Mode0HighSpeedBattery",
     .operationalMode = 0,
     .bcdUSB = kHigh,
     .atInitialisation = false,
     .profile = kBattery,
     .mark = false},
    {.name = "Mode1HighSpeedMains",
     .operationalMode = 1,
     .bcdUSB = kHigh,
     .atInitialisation = true,
     .profile = kMains,
     .mark = true},
    {.name = "Mode1HighSpeedBattery",
     .operationalMode = 1,
     .bcdUSB = kHigh,
     .atInitialisation = true,
     .profile = kBattery,
     .mark = true},
    {.name = "Mode2HighSpeedMains",
     .operationalMode = 2,
     .bcdUSB = kHigh,
     .atInitialisation = false,
     .profile = kMains,
     .mark = false},
    {.name = "Mode2HighSpeedBattery",
     .operationalMode = 2,
     .bcdUSB = kHigh,
     .atInitialisation = false,
     .profile = kBattery,
     .mark = true},
    {.name = "Mode2FullSpeedBattery",
     .operationalMode = 2,
     .bcdUSB = kFull,
     .atInitialisation = false,
     .profile = kBattery,
     .mark = true},
    {.name = "Mode1SuperSpeed",
     .operationalMode = 1,
     .bcdUSB = kSuper,
     .atInitialisation = false,
     .profile = kMains,
     .mark = false},
    {.name = "Mode1SuperSpeedBattery",
     .operationalMode = 1,
     .bcdUSB = kSuper,
     .atInitialisation = false,
     .profile = kBattery,
     .mark = false},
    {.name = "Mode2SuperSpeedBattery",
     .operationalMode = 2,
     .bcdUSB = kSuper,
     .atInitialisation = false,
     .profile = kBattery,
     .mark = false},
};

class PowerSavingMark : public ::testing::TestWithParam<MarkCase> {};

TEST_P(PowerSavingMark, FollowsModeProfileAndSpeed) {
    const MarkCase& c = GetParam();
    drivertest::QenAdapterRun run(Config(c.operationalMode), c.bcdUSB);
    run.WithAdapter([&](AdapterContext* a) {
        ReadMachineOverrides(a);
        ASSERT_EQ(ReadAdapterParameters(a), NDIS_STATUS_SUCCESS);
        // The mark must already be right once the parameters are read, before
        // UpdatePowerSavingMark has been called with a profile.
        EXPECT_EQ(InterruptDrivenReceive(a), c.atInitialisation);
        // For the mains rows this repeats the profile the adapter started with, so the mark must
        // come through unchanged.
        UpdatePowerSavingMark(a, c.profile);
        EXPECT_EQ(InterruptDrivenReceive(a), c.mark);
        // Back on mains power only OperationalMode 1 keeps it.
        UpdatePowerSavingMark(a, kMains);
        EXPECT_EQ(InterruptDrivenReceive(a), c.atInitialisation);
    });
}

INSTANTIATE_TEST_SUITE_P(Driver, PowerSavingMark, ::testing::ValuesIn(kMarks), hf2test::CaseName());

struct PathCase {
    const char* name;
    ULONG operationalMode;
    ULONG profile;
    bool interruptDriven;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class MarkedReceive : public ::testing::TestWithParam<PathCase> {};

TEST_P(MarkedReceive, PostsOnlyWhenTheInterruptPipeReportsData) {
    const PathCase& c = GetParam();
    // The connection is high speed because SuperSpeed would keep the mark clear in every mode and
    // leave the interrupt-driven branch untested.
    DataPathRun run(Config(c.operationalMode), 1, sim::kernel::Mode::Deterministic, kHigh);
    const Bytes first = PlainFrame(60, 1), second = PlainFrame(70, 2);
    // Hands held frames back on every poll, so that their RCBs can be used again, and waits until
    // no completed RCB is left to process. The count n is the total since the run began, not the
    // number of new frames. It returns false when the wait runs out.
    auto received = [&](AdapterContext* a, size_t n) {
        return run.WaitFor([&] {
            run.ReturnHeld(a);
            return run.Indicated().size() >= n && a->completedRcbCount == 0;
        });
    };
    auto raise = [&](uint32_t status) { run.WithModel([&](sim::QenDevice& m) { m.QueueInterrupt(status); }); };
    run.Run(
        [&](AdapterContext* a) {
            ASSERT_EQ(AllocateIcbPool(a), STATUS_SUCCESS);
            // The start answers 0 in the unmarked cases too, where the pipe is not used; only the
            // flag and the ICB count checked below tell the two apart.
            ASSERT_EQ(StartInterruptPipe(a), 0u);
            // A condition that is never true makes this a plain delay, which gives the ICBs time
            // to go out before they are counted.
            run.WaitFor([] { return false; }, 20);
            EXPECT_EQ(TestFlags(a, FLAG_INT_PIPE_RUNNING), c.interruptDriven);
            EXPECT_EQ(ReadNoFence(&a->inFlightIcbCount) > 0, c.interruptDriven);
            // Queued before any report is raised, so in the marked cases the frame has to wait in
            // the model until the driver posts an RCB.
            run.QueueIn(OneFrameTransfer(first));
            if (!c.interruptDriven) {
                // Every RCB stays posted: the frame comes in without a word from the interrupt pipe.
                EXPECT_TRUE(received(a, 1));
                EXPECT_TRUE(run.WaitFor([a] { return ReadNoFence(&a->inFlightRcbCount) == LONG(a->MaxRCBs); }));
            } else {
                EXPECT_FALSE(TestFlags(a, FLAG_RX_RUNNING));
                EXPECT_FALSE(received(a, 1)) << "nothing is posted before the device reports data";
                // Shows that no RCB was submitted at all, which the missing frame alone would not
                // prove.
                EXPECT_EQ(a->rxSubmissions, 0);
                raise(0x1000);
                ASSERT_TRUE(received(a, 1));
                EXPECT_EQ(a->intStatusRuns, 0) << "the receive bit alone needs no status work";
                // An empty transfer stops posting until the next report.
                run.QueueIn({});
                // The flag has to drop before the next report is raised; otherwise the refill
                // below could not be told from posting that never stopped.
                ASSERT_TRUE(run.WaitFor([a] { return !TestFlags(a, FLAG_RX_RUNNING); }));
                // Lets RCBs that are still completing settle, so that the submission count taken
                // next is final.
                run.WaitFor([] { return false; }, 20);
                const LONG submitted = a->rxSubmissions;
                EXPECT_LT(ReadNoFence(&a->inFlightRcbCount), static_cast<LONG>(a->MaxRCBs));
                raise(0x1000);
                // A single report must bring the number in flight from below MaxRCBs back to all
                // of them, which the watermark of 0 set at the end of this test makes possible.
                ASSERT_TRUE(run.WaitFor([a] { return ReadNoFence(&a->inFlightRcbCount) == LONG(a->MaxRCBs); }));
                EXPECT_GT(a->rxSubmissions, submitted);
            }
            // No report is raised for this frame: in the marked cases the RCBs posted after the
            // last report are still out and take it.
            run.QueueIn(OneFrameTransfer(second));
            EXPECT_TRUE(received(a, 2));
            // The stop comes before the pool is freed, since the running pipe has ICBs of that
            // pool in flight.
            EXPECT_EQ(StopInterruptPipe(a), 0u);
            FreeIcbPool(a);
        },
        [&](AdapterContext* a) {
            // Runs ahead of the body, so the mark already stands when the body checks that nothing
            // has been posted.
            UpdatePowerSavingMark(a, c.profile);
            // Posting whenever an RCB is free, so that one report refills the pipe.
            a->LowWatermarkRCBs = 0;
        });
    // Comparing the whole list checks order and content, and also that the empty transfer
    // indicated no frame and none came twice.
    std::vector<Bytes> got;
    for (const auto& f : run.Indicated()) got.push_back(f.bytes);
    EXPECT_EQ(got, (std::vector<Bytes>{first, second}));
}

// Mode 2 appears with both profiles, so the same configuration has to take each branch of the
// test.
INSTANTIATE_TEST_SUITE_P(
    Driver, MarkedReceive,
    ::testing::Values(
        PathCase{.name = "Mode0", .operationalMode = 0, .profile = kMains, .interruptDriven = false},
        PathCase{.name = "Mode1", .operationalMode = 1, .profile = kMains, .interruptDriven = true},
        PathCase{.name = "Mode2OnBattery", .operationalMode = 2, .profile = kBattery, .interruptDriven = true},
        PathCase{.name = "Mode2OnMains", .operationalMode = 2, .profile = kMains, .interruptDriven = false}),
    hf2test::CaseName());

}  // namespace
