// The adapter as a USB device: descriptors, speed and traits, the data pipes as queues, port and
// pipe resets, and each kind of fault.
#include "sim/Faults.h"
#include "tests/sim/qen12xx/QenKit.h"
#include "tests/support/Checks.h"

using namespace qenkit;
using S = sim::UsbStatus;

namespace {

// Exercises the simulated adapter at the USB level, where control requests go through the
// fixture's helpers and the bulk, interrupt and reset calls go straight to the device. Tests
// inject trouble by adding rules to the shared fault list, which the device matches by call name,
// and then look at the transfer result, the device state or the transcript. Rules count matching
// calls and halted pipes stay halted, so the order of calls within a test is part of what it
// checks. Value tables run the same body over speeds, control faults and busy bits.
TEST_F(QenFixture, OneInterfaceWithBulkInBulkOutAndInterruptIn) {
    Make();
    // Asks for the configuration descriptor with more room than it needs; the device answers with
    // its real length, and the buffer is cut to that below.
    const Transfer t = Control(SetupBytes(0x80, 0x06, 0x0200, 0, 255), Bytes(255));
    ASSERT_TRUE(t.result.ok());
    const Bytes d(t.data.begin(), t.data.begin() + t.result.transferred);
    // Configuration and interface descriptors take 9 bytes each and the three endpoints 7 each, 39
    // in all.
    ASSERT_EQ(d.size(), 9u + 9 + 3 * 7);
    EXPECT_EQ(d[2] | d[3] << 8, int(d.size()));
    EXPECT_EQ(d[4], 1) << "one interface";
    EXPECT_EQ(d[13], 3) << "three endpoints";
    const Bytes endpoints[] = {{7, 5, 0x81, 2}, {7, 5, 0x02, 2}, {7, 5, 0x83, 3}};
    // Endpoint i starts at 18 + 7 * i, so the second is at 25. Only length, type, address and
    // attributes are compared, not packet size or interval.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Bytes(d.begin() + 18 + 7 * i, d.begin() + 22 + 7 * i), endpoints[i]) << i;
}

struct SpeedCase {
    const char* name;
    uint16_t bcdUSB;
    // The speed set on the bench, where Auto leaves the choice to the descriptor, and the speed
    // the device must then report.
    sim::QenSpeed configured, runs;
    bool remoteWake;
    // In the cases below 0x2 goes with remote wake and 0x4 with high speed or faster, so a
    // full-speed device with remote wake has 0x2 alone.
    uint32_t traits;
};
// GoogleTest finds this by argument lookup and prints the case's name in failures instead of its
// raw bytes.
void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

class Speeds : public QenFixture, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(Speeds, FollowTheDescriptorUnlessTheBenchSaysOtherwise) {
    const SpeedCase& c = GetParam();
    auto cfg = Config();
    cfg.speed = c.configured;
    cfg.remoteWake = c.remoteWake;
    Make(cfg);
    sim::usb::DeviceDescriptor d;
    d.bcdUSB = c.bcdUSB;
    // The descriptor is set after the device was built, so speed and traits must follow the
    // current descriptor rather than one seen at construction.
    dev->SetDeviceDescriptor(d);
    EXPECT_EQ(dev->Speed(), c.runs);
    EXPECT_EQ(dev->Traits(), c.traits);
    const Transfer t = Control(SetupBytes(0x80, 0x06, 0x0100, 0, 18), Bytes(18));
    // The version is read back from the wire, low byte first. A configured speed must leave it
    // alone: the full-speed case still reports 0x0200.
    EXPECT_EQ(t.data[2] | t.data[3] << 8, c.bcdUSB);
}

using Q = sim::QenSpeed;
INSTANTIATE_TEST_SUITE_P(Qen, Speeds,
                         ::testing::Values(SpeedCase{.name = "SuperSpeedByDescriptor",
                                                     .bcdUSB = 0x0300,
                                                     .configured = Q::Auto,
                                                     .runs = Q::Super,
                                                     .remoteWake = true,
                                                     .traits = 0x6},
                                           SpeedCase{.name = "HighSpeedByDescriptor",
                                                     .bcdUSB = 0x0210,
                                                     .configured = Q::Auto,
                                                     .runs = Q::High,
                                                     .remoteWake = true,
                                                     .traits = 0x6},
                                           SpeedCase{.name = "FullSpeedHasNoHighSpeedTrait",
                                                     .bcdUSB = 0x0200,
                                                     .configured = Q::Full,
                                                     .runs = Q::Full,
                                                     .remoteWake = true,
                                                     .traits = 0x2},
                                           SpeedCase{.name = "NoRemoteWake",
                                                     .bcdUSB = 0x0300,
                                                     .configured = Q::Auto,
                                                     .runs = Q::Super,
                                                     .remoteWake = false,
                                                     .traits = 0x4}),
                         hf2test::CaseName());

TEST_F(QenFixture, BulkInAndInterruptInStayPendingUntilSomethingIsQueued) {
    Make();
    int ready = 0;
    dev->onInReady = [&] { ++ready; };
    Bytes buf(64);
    // An empty optional means the transfer is still pending, which is different from a finished
    // transfer with an error status.
    EXPECT_FALSE(dev->BulkIn(buf));
    EXPECT_FALSE(dev->InterruptIn(buf));
    dev->QueueBulkIn(Bytes(100, 0x5A));
    dev->QueueInterrupt(0x00008000);
    // The callback runs once for each queued item, bulk or interrupt.
    EXPECT_EQ(ready, 2);
    const auto in = dev->BulkIn(buf);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->transferred, 64u) << "a buffer smaller than the transfer takes what fits";
    const auto status = dev->InterruptIn(buf);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->transferred, 4u);
    // The interrupt word travels low byte first, so 0x00008000 arrives as 00 80 00 00.
    EXPECT_EQ((Bytes(buf.begin(), buf.begin() + 4)), (Bytes{0x00, 0x80, 0x00, 0x00}));
    // The 36 bytes that did not fit in the 64-byte buffer are gone; they do not come back as
    // another transfer.
    EXPECT_FALSE(dev->BulkIn(buf));
}

TEST_F(QenFixture, BulkOutTakesTheWholeTransfer) {
    Make();
    const Bytes frame(1514 + 8, 0x11);
    EXPECT_TRUE(dev->BulkOut(Bytes(72, 0x22)).ok());
    EXPECT_TRUE(dev->BulkOutTransfers().empty()) << "transfers are only counted until a test asks for them";
    dev->RecordBulkOut();
    const auto r = dev->BulkOut(frame);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.transferred, frame.size());
    ASSERT_EQ(dev->BulkOutTransfers().size(), 1u);
    EXPECT_EQ(dev->BulkOutTransfers()[0], frame);
    // The count includes the 72-byte transfer sent before recording began, while the recorded list
    // holds just the later one.
    EXPECT_EQ(dev->BulkOutCount(), 2u);
    EXPECT_EQ(transcript.lines.back(), "qen qenT bulk-out 1522 -> ok 1522");
}

// Faults by call name: the request's own ("qen:ctl:a1"), every control transfer ("qen:ctl"), each
// also for one adapter ("@qenT").
struct FaultCase {
    const char* name;
    sim::FaultRule rule;
    S status;
    // Bytes the caller is told were moved: 4 for a full register read, 2 for the short one, 0 for
    // a failure.
    size_t transferred;
    bool onBusAfter;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// Builds a rule for one call name. The default nth of 1 hits the first matching call and 0 hits
// every one; shortBy -1 means no shortening. With an empty action the transfer stalls, unless
// shortBy is given, in which case it succeeds with fewer bytes.
sim::FaultRule Rule(const char* call, const char* action, int shortBy = -1, int nth = 1) {
    sim::FaultRule r = sim::FailCall(call, 31, nth);
    r.action = action;
    r.shortBy = shortBy;
    return r;
}

class ControlFaults : public QenFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ControlFaults, ReadRegisterAnswersAsTheFaultSays) {
    const FaultCase& c = GetParam();
    Make();
    faults.Add(c.rule);
    const Transfer t = Control(SetupBytes(0xC0, 0xA1, 0, 0, 4), Bytes(4));
    EXPECT_EQ(t.result.status, c.status);
    EXPECT_EQ(t.result.transferred, c.transferred);
    EXPECT_EQ(dev->OnBus(), c.onBusAfter);
    // The rule was spent on the first read, so a second one works again, unless the fault took the
    // adapter off the bus for good.
    EXPECT_EQ(Control(SetupBytes(0xC0, 0xA1, 0, 0, 4), Bytes(4)).result.status, c.onBusAfter ? S::Ok : S::Gone);
}

// The last two cases name another adapter and the register-write request. Neither matches this
// read, so all 4 bytes arrive.
INSTANTIATE_TEST_SUITE_P(Qen, ControlFaults,
                         ::testing::Values(FaultCase{.name = "Stall",
                                                     .rule = Rule("qen:ctl:a1", "stall"),
                                                     .status = S::Stall,
                                                     .transferred = 0,
                                                     .onBusAfter = true},
                                           FaultCase{.name = "AnyFailureStalls",
                                                     .rule = Rule("qen:ctl", ""),
                                                     .status = S::Stall,
                                                     .transferred = 0,
                                                     .onBusAfter = true},
                                           FaultCase{.name = "Timeout",
                                                     .rule = Rule("qen:ctl:a1", "timeout"),
                                                     .status = S::Timeout,
                                                     .transferred = 0,
                                                     .onBusAfter = true},
                                           FaultCase{.name = "Gone",
                                                     .rule = Rule("qen:ctl@qenT", "gone"),
                                                     .status = S::Gone,
                                                     .transferred = 0,
                                                     .onBusAfter = false},
                                           FaultCase{.name = "Short",
                                                     .rule = Rule("qen:ctl:a1", "", 2),
                                                     .status = S::Ok,
                                                     .transferred = 2,
                                                     .onBusAfter = true},
                                           FaultCase{.name = "OtherAdapter",
                                                     .rule = Rule("qen:ctl@other", "stall"),
                                                     .status = S::Ok,
                                                     .transferred = 4,
                                                     .onBusAfter = true},
                                           FaultCase{.name = "OtherRequest",
                                                     .rule = Rule("qen:ctl:a0", "stall"),
                                                     .status = S::Ok,
                                                     .transferred = 4,
                                                     .onBusAfter = true}),
                         hf2test::CaseName());

// A corrupting fault garbles one byte in the transfer's own direction, at the rule's place: a
// read's answer, or the value a register write stores while the host's buffer stays as it was; a
// share of a short fault cuts the answer to it.
constexpr uint16_t kScratchRegister = 0x070;

TEST_F(QenFixture, ACorruptedOrShortControlTransferChangesItsOwnDirection) {
    Make();
    Write(kScratchRegister, 0x11223344);
    faults.Add(sim::CorruptCall("qen:ctl:a1", {sim::BytePlace::Last}));
    // The register is sent low byte first, so the last byte is 0x11, and its garbled form is 0xEE,
    // all bits inverted.
    EXPECT_EQ(Control(SetupBytes(0xC0, 0xA1, 0, kScratchRegister, 4), Bytes(4)).data, (Bytes{0x44, 0x33, 0x22, 0xEE}));
    EXPECT_EQ(Read(kScratchRegister), 0x11223344u) << "the register as it was";
    faults.Clear();
    sim::FaultRule flip = sim::CorruptCall("qen:ctl:a0");
    // With a mask only the chosen bit flips, here in the first byte: 0x44 becomes 0x45 and the
    // register ends as 0x11223345.
    flip.mask = 0x01;
    faults.Add(flip);
    const Bytes value = {0x44, 0x33, 0x22, 0x11};
    const Transfer t = Control(SetupBytes(0x40, 0xA0, 0, kScratchRegister, 4), value);
    EXPECT_TRUE(t.result.ok() && t.result.transferred == 4);
    // The damage happens on the device's side; the sender's buffer must not show it.
    EXPECT_EQ(t.data, value);
    EXPECT_EQ(Read(kScratchRegister), 0x11223345u);
    faults.Clear();
    sim::FaultRule half = sim::ShortCall("qen:ctl:a1", -1);
    // Half of the 4 requested bytes is 2, and the transfer still counts as successful.
    half.shortOf = sim::ShortOf::Half;
    faults.Add(half);
    EXPECT_EQ(Control(SetupBytes(0xC0, 0xA1, 0, kScratchRegister, 4), Bytes(4)).result.transferred, 2u);
}

// Net-detach: bit 14 of the hardware configuration takes the adapter off the bus, where it stays
// while no partner is on the cable; the cable in brings it back as from power-on.
TEST_F(QenFixture, ANetDetachedAdapterReturnsWithTheCable) {
    auto cfg = Config();
    cfg.partner.present = false;
    // A power-on value different from what the test writes later, so that a fresh start can be
    // told from registers that merely survived.
    cfg.registers[0x0B0] = 0x80;
    Make(cfg);
    int returns = 0;
    dev->onReturn = [&] { ++returns; };
    Write(0x0B0, 0xFFFF);
    // With no partner on the cable, setting bit 14 takes the adapter off the bus at once, and
    // register reads then answer Gone.
    Write(kHwConfig, Read(kHwConfig) | 0x4000);
    EXPECT_FALSE(dev->OnBus());
    EXPECT_TRUE(dev->NetDetached());
    EXPECT_EQ(Control(SetupBytes(0xC0, 0xA1, 0, 0, 4), Bytes(4)).result.status, S::Gone);
    dev->CableOut();
    EXPECT_FALSE(dev->OnBus()) << "no partner, no return";
    dev->CableIn();
    EXPECT_TRUE(dev->OnBus());
    EXPECT_FALSE(dev->NetDetached());
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(Read(kHwConfig) & 0x4000, 0u) << "powered on afresh";
    // The register is back at its configured 0x80, not at the 0xFFFF written before the detach.
    EXPECT_EQ(Read(0x0B0), 0x80u);
    // The adapter is already on the bus, so another cable-in must not report a second return.
    dev->CableIn();
    EXPECT_EQ(returns, 1) << "back once";
}

TEST_F(QenFixture, TheNthTransferFailsAndTheOthersGoThrough) {
    Make();
    // The rule counts matching calls from here: the first read passes, the second times out and
    // the third passes again.
    faults.Add(Rule("qen:ctl:a1", "timeout", -1, 2));
    EXPECT_EQ(Read(0x000) >> 16, 0x1207u);
    EXPECT_EQ(Control(SetupBytes(0xC0, 0xA1, 0, 0, 4), Bytes(4)).result.status, S::Timeout);
    EXPECT_EQ(Read(0x000) >> 16, 0x1207u);
    // Index 1 is the second transfer. The line holds the eight setup bytes, with the length 4 as
    // 04 00, and then the outcome.
    EXPECT_EQ(transcript.lines[1], "qen qenT C0 A1 00 00 00 00 04 00 -> timeout");
}

TEST_F(QenFixture, AShortRegisterWriteChangesNothing) {
    Make();
    faults.Add(Rule("qen:ctl:a0", "", 2));
    const auto r = Write(0x070, 0x12345678);
    // The status is Ok although only 2 of the 4 bytes went through, so a caller has to check the
    // transferred count too. The register keeps its 0 rather than taking half a value.
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.transferred, 2u);
    EXPECT_EQ(Read(0x070), 0u);
}

TEST_F(QenFixture, AStalledBulkPipeStaysHaltedUntilItIsReset) {
    Make();
    faults.Add(Rule("qen:bulk-out", "stall"));
    const Bytes frame(64, 1);
    EXPECT_EQ(dev->BulkOut(frame).status, S::Stall);
    // The rule applied to the first transfer alone; this stall comes from the halted pipe.
    EXPECT_EQ(dev->BulkOut(frame).status, S::Stall);
    EXPECT_TRUE(dev->ResetPipe(0x02).ok());
    EXPECT_TRUE(dev->BulkOut(frame).ok());
    dev->QueueBulkIn(Bytes(10));
    faults.Add(Rule("qen:bulk-in", "stall"));
    Bytes buf(64);
    EXPECT_EQ(dev->BulkIn(buf)->status, S::Stall);
    // A stall is a finished result, so the optional holds a value here, and the queued transfer is
    // not used up by it.
    EXPECT_EQ(dev->BulkIn(buf)->status, S::Stall);
    // A port reset clears the halt as well, without a pipe reset.
    EXPECT_TRUE(dev->ResetPort().ok());
    EXPECT_EQ(dev->BulkIn(buf)->transferred, 10u) << "the transfer was kept for after the reset";
    EXPECT_EQ(dev->PortResets(), 1);
}

TEST_F(QenFixture, AnAdapterOffTheBusAnswersGoneEverywhere) {
    Make();
    bool attached = true;
    // The device asks this callback whether it is plugged in. It captures the local by reference,
    // so changing the flag unplugs the adapter with no further call.
    dev->attached = [&] { return attached; };
    EXPECT_EQ(dev->PortStatus(), 0x3u);
    attached = false;
    Bytes buf(4);
    EXPECT_EQ(Control(SetupBytes(0xC0, 0xA1, 0, 0, 4), Bytes(4)).result.status, S::Gone);
    EXPECT_EQ(dev->BulkOut(buf).status, S::Gone);
    // Nothing is queued, which on the bus would leave the transfer pending; off the bus it
    // finishes at once with Gone.
    EXPECT_EQ(dev->InterruptIn(buf)->status, S::Gone);
    EXPECT_EQ(dev->ResetPort().status, S::Gone);
    EXPECT_EQ(dev->PortStatus(), 0u);
}

TEST_F(QenFixture, PortAndPipeResetsCanBeMadeToFail) {
    Make();
    faults.Add(Rule("qen:port-reset", "stall"));
    // With nth 0 every pipe reset fails, while the port reset rule above is used up by its first
    // call.
    faults.Add(Rule("qen:pipe-reset", "timeout", -1, 0));
    EXPECT_EQ(dev->ResetPort().status, S::Stall);
    EXPECT_TRUE(dev->ResetPort().ok());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dev->ResetPipe(0x81).status, S::Timeout);
}

}  // namespace

namespace {

// "qen:busy:<unit>" keeps a unit's busy bit showing on the reads the fault picks: every one (nth 0)
// for a unit that never finishes, or the Nth.
struct BusyCase {
    const char* name;
    // Last part of the fault name "qen:busy:<unit>".
    const char* unit;
    // Revision word of the device under test; it decides which OTP variant is there, and so which
    // status address is valid.
    uint32_t revision;
    uint16_t address;
    // A unit is at work if a bit of the first mask is set or if the bits of the second are clear;
    // a zero mask is not used.
    uint32_t busyWhenSet, busyWhenClear;  // the bits that show the unit at work
};
void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.name; }

class Busy : public QenFixture, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(Busy, ShowsOnTheStatusReadsTheFaultPicks) {
    const BusyCase& c = GetParam();
    Make(Config(0x1230, c.revision));
    // The check for a zero mask is needed: v & 0 is always 0, so without it units that have no
    // such bit would always look busy.
    auto working = [&](uint32_t v) { return (v & c.busyWhenSet) || (c.busyWhenClear && !(v & c.busyWhenClear)); };
    EXPECT_FALSE(working(Read(c.address)));
    // Counting starts when the rule is added, so the idle read above is not included: the next
    // three reads show idle, busy, idle.
    faults.Add(sim::FailCall(std::string("qen:busy:") + c.unit, 31, 2));
    EXPECT_FALSE(working(Read(c.address)));
    EXPECT_TRUE(working(Read(c.address)));
    EXPECT_FALSE(working(Read(c.address)));
    // The adapter-specific name must match as well, and nth 0 keeps the unit busy on every read
    // from now on.
    faults.Add(sim::FailCall(std::string("qen:busy:") + c.unit + "@qenT", 31, 0));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(working(Read(c.address)));
}

// DataPort has the opposite sense to Eeprom: bit 31 clear means busy. PhyReset uses both masks,
// and the two OTP variants share one unit name but have different status registers.
INSTANTIATE_TEST_SUITE_P(
    Qen, Busy,
    ::testing::Values(
        BusyCase{.name = "Eeprom",
                 .unit = "eeprom",
                 .revision = 0,
                 .address = 0x040,
                 .busyWhenSet = 0x80000000u,
                 .busyWhenClear = 0},
        BusyCase{.name = "Mii", .unit = "mii", .revision = 0, .address = 0x120, .busyWhenSet = 0x1, .busyWhenClear = 0},
        BusyCase{.name = "DataPort",
                 .unit = "dataport",
                 .revision = 0,
                 .address = 0x024,
                 .busyWhenSet = 0,
                 .busyWhenClear = 0x80000000u},
        BusyCase{.name = "PhyReset",
                 .unit = "phy-reset",
                 .revision = 0,
                 .address = 0x014,
                 .busyWhenSet = 0x10,
                 .busyWhenClear = 0x80},
        BusyCase{.name = "LiteReset",
                 .unit = "lite-reset",
                 .revision = 0,
                 .address = 0x010,
                 .busyWhenSet = 0x2,
                 .busyWhenClear = 0},
        BusyCase{.name = "OtpWindowed",
                 .unit = "otp",
                 .revision = 0x4110,
                 .address = 0x904,
                 .busyWhenSet = 0x1,
                 .busyWhenClear = 0},
        BusyCase{.name = "OtpIndexed",
                 .unit = "otp",
                 .revision = 0x4123,
                 .address = 0x1030,
                 .busyWhenSet = 0x1,
                 .busyWhenClear = 0}),
    hf2test::CaseName());

}  // namespace
