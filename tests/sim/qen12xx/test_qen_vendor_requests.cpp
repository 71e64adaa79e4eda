// Vendor requests 0xA0-0xA3 on the default pipe, with the setup bytes the driver sends, and the
// register file behind them.
#include "tests/sim/qen12xx/QenKit.h"
#include "tests/support/Checks.h"

using namespace qenkit;
using S = sim::UsbStatus;

namespace {

// One row of the request table: a setup packet with the status and byte count expected for it.
// Fifteen of the rows are vendor requests, the last three standard ones, and a refused row expects
// Stall with 0 bytes.
struct RequestCase {
    const char* name;
    Bytes setup;
    // Size of the host's buffer, kept apart from the length announced in setup bytes 6 and 7 so
    // that a row can make the two disagree: DataStageShorterThanAnnounced announces 4 and brings
    // 2.
    size_t dataLength;
    S status;
    // Bytes actually moved, which may be fewer than asked for while the status stays Ok. A 0 alone
    // does not mean refusal, since SetConfiguration has no data stage and succeeds with 0.
    size_t transferred;
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RequestCase. Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class Requests : public QenFixture, public ::testing::WithParamInterface<RequestCase> {};

// googletest builds a new fixture for each row, and Make runs inside it, so rows do not depend on
// their order or on registers that another row wrote.
TEST_P(Requests, AnswerAsTheControllerDoes) {
    const RequestCase& c = GetParam();
    Make();
    // The 0x11 filler is the payload of the write rows, so WriteRegister sends 0x11111111 to
    // register 0x070. Data contents are not compared here; the round trip and statistics tests
    // below do that.
    const Transfer t = Control(c.setup, Bytes(c.dataLength, 0x11));
    EXPECT_EQ(t.result.status, c.status);
    EXPECT_EQ(t.result.transferred, c.transferred);
}

// Setup bytes are request type, request, then value, index and length, each low byte first: {0xC0,
// 0xA2, 0, 0, 0, 0, 0xBC, 0} reads request 0xA2 from the device with length 0x00BC = 188. Asking
// for more than there is gives a short but good answer (200 gets 188, 8 gets 4), whereas a write
// must bring a whole word. Most stalling rows change one thing in a row that works, such as
// direction, recipient, value or index, so a new row should do the same to show which check
// refuses it.
INSTANTIATE_TEST_SUITE_P(Qen, Requests,
                         ::testing::Values(RequestCase{.name = "WriteRegister",
                                                       .setup = {0x40, 0xA0, 0, 0, 0x70, 0, 4, 0},
                                                       .dataLength = 4,
                                                       .status = S::Ok,
                                                       .transferred = 4},
                                           RequestCase{.name = "ReadRegister",
                                                       .setup = {0xC0, 0xA1, 0, 0, 0x70, 0, 4, 0},
                                                       .dataLength = 4,
                                                       .status = S::Ok,
                                                       .transferred = 4},
                                           RequestCase{.name = "Statistics",
                                                       .setup = {0xC0, 0xA2, 0, 0, 0, 0, 0xBC, 0},
                                                       .dataLength = 188,
                                                       .status = S::Ok,
                                                       .transferred = 188},
                                           RequestCase{.name = "UsbPhyStatistics",
                                                       .setup = {0xC0, 0xA3, 0, 0, 0, 0, 0x40, 0},
                                                       .dataLength = 64,
                                                       .status = S::Ok,
                                                       .transferred = 64},
                                           RequestCase{.name = "StatisticsAskedLongerIsShort",
                                                       .setup = {0xC0, 0xA2, 0, 0, 0, 0, 0xC8, 0},
                                                       .dataLength = 200,
                                                       .status = S::Ok,
                                                       .transferred = 188},
                                           RequestCase{.name = "ReadAskedForEightGetsFour",
                                                       .setup = {0xC0, 0xA1, 0, 0, 0x70, 0, 8, 0},
                                                       .dataLength = 8,
                                                       .status = S::Ok,
                                                       .transferred = 4},
                                           RequestCase{.name = "WriteOfTwoBytes",
                                                       .setup = {0x40, 0xA0, 0, 0, 0x70, 0, 2, 0},
                                                       .dataLength = 2,
                                                       .status = S::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "WriteSentAsRead",
                                                       .setup = {0xC0, 0xA0, 0, 0, 0x70, 0, 4, 0},
                                                       .dataLength = 4,
                                                       .status = S::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "ReadSentAsWrite",
                                                       .setup = {0x40, 0xA1, 0, 0, 0x70, 0, 4, 0},
                                                       .dataLength = 4,
                                                       .status = S::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "InterfaceRecipient",
                                                       .setup = {0xC1, 0xA1, 0, 0, 0x70, 0, 4, 0},
                                                       .dataLength = 4,
                                                       .status = S::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "ValueNotZero",
                                                       .setup = {0xC0, 0xA1, 1, 0, 0x70, 0, 4, 0},
                                                       .dataLength = 4,
                                                       .status = S::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "UnalignedRegister",
                                                       .setup = {0xC0, 0xA1, 0, 0, 0x71, 0, 4, 0},
                                                       .dataLength = 4,
                                                       .status = S::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "StatisticsWithIndex",
                                                       .setup = {0xC0, 0xA2, 0, 0, 4, 0, 0xBC, 0},
                                                       .dataLength = 188,
                                                       .status = S::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "UnknownVendorRequest",
                                                       .setup = {0xC0, 0xA4, 0, 0, 0, 0, 4, 0},
                                                       .dataLength = 4,
                                                       .status = S::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "DataStageShorterThanAnnounced",
                                                       .setup = {0xC0, 0xA1, 0, 0, 0x70, 0, 4, 0},
                                                       .dataLength = 2,
                                                       .status = S::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "DeviceDescriptor",
                                                       .setup = {0x80, 0x06, 0, 1, 0, 0, 18, 0},
                                                       .dataLength = 18,
                                                       .status = S::Ok,
                                                       .transferred = 18},
                                           RequestCase{.name = "StringDescriptorIsNotThere",
                                                       .setup = {0x80, 0x06, 1, 3, 0, 0, 18, 0},
                                                       .dataLength = 18,
                                                       .status = S::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "SetConfiguration",
                                                       .setup = {0x00, 0x09, 1, 0, 0, 0, 0, 0},
                                                       .dataLength = 0,
                                                       .status = S::Ok,
                                                       .transferred = 0}),
                         hf2test::CaseName());

// Checks the byte order on the wire and not just that the value survives: a write and a read that
// both swapped bytes would still agree with each other, but the transcript would show it.
TEST_F(QenFixture, RegisterRoundTripIsLittleEndianAndTranscribed) {
    Make();
    EXPECT_TRUE(Write(0x0B4, 0x00008100).ok());
    EXPECT_EQ(Read(0x0B4), 0x8100u);
    // Fatal, because the next lines index into the vector. Exactly two also means that each
    // register access is a single control transfer and that Make leaves none in the transcript.
    ASSERT_EQ(transcript.lines.size(), 2u);
    // The eight setup bytes stand before the bar and the data after it. Address 0x0B4 travels as
    // index bytes B4 00 and 0x00008100 as 00 81 00 00.
    EXPECT_EQ(transcript.lines[0], "qen qenT 40 A0 00 00 B4 00 04 00 | 00 81 00 00 -> ok 4");
    EXPECT_EQ(transcript.lines[1], "qen qenT C0 A1 00 00 B4 00 04 00 | 00 81 00 00 -> ok 4");
}

// The blocks are arrays of 32-bit words, so word i starts at byte 4 * i. The test sets the first
// and last statistics words and the last word of the other block, which pins down both ends and
// the block lengths.
TEST_F(QenFixture, StatisticsBlocksCarryTheBenchValuesLittleEndian) {
    auto c = Config();
    c.statistics[0] = 0x01020304;
    c.statistics[46] = 7;
    c.usbPhyStatistics[15] = 0xA0B0C0D0;
    Make(c);
    const Transfer s = Control(SetupBytes(0xC0, 0xA2, 0, 0, 188), Bytes(188));
    EXPECT_EQ((Bytes{s.data[0], s.data[1], s.data[2], s.data[3]}), (Bytes{4, 3, 2, 1}));
    // Word 46 is the last of 188 / 4 = 47 and starts at byte 46 * 4 = 184, where its low byte
    // comes first.
    EXPECT_EQ(s.data[184], 7);
    const Transfer u = Control(SetupBytes(0xC0, 0xA3, 0, 0, 64), Bytes(64));
    // Word 15 is the last of 64 / 4 = 16 and fills bytes 60 to 63. Comparing four bytes as one
    // Bytes value shows them all when the check fails.
    EXPECT_EQ((Bytes{u.data[60], u.data[61], u.data[62], u.data[63]}), (Bytes{0xD0, 0xC0, 0xB0, 0xA0}));
}

// The two halves of the ID register at 0x000, and the revision that register 0x004 must show.
struct ChipCase {
    uint16_t chip, low;
    uint32_t revision;
};

// An ID of zero must be reported as it is and not replaced by a default, hence the case with
// nothing but zeros.
TEST_F(QenFixture, ChipIdAndRevisionAreReadOnlyAndAChipIdOfZeroCanBeHad) {
    for (const ChipCase c : {ChipCase{0x1207, 0, 0}, ChipCase{0x1230, 0x0003, 0x4123}, ChipCase{0, 0, 0}}) {
        auto cfg = Config(c.chip, c.revision);
        cfg.chipIdLow = c.low;
        // Make is called again for every case, so each one gets a controller built from its own
        // configuration.
        Make(cfg);
        // The cast comes before the shift because a uint16_t would be promoted to int, and a chip
        // number with its top bit set would overflow it. For the second case 0x1230 << 16 | 0x0003
        // gives 0x12300003.
        const uint32_t id = uint32_t{c.chip} << 16 | c.low;
        EXPECT_EQ(Read(0x000), id);
        EXPECT_EQ(Read(0x004), c.revision);
        // Both written values differ from what every case reports, so a write that got through
        // would show in the reads below.
        Write(0x000, 0x12340000);
        Write(0x004, 0xFFFF);
        EXPECT_EQ(Read(0x000), id);
        EXPECT_EQ(Read(0x004), c.revision);
    }
}

TEST_F(QenFixture, PlainRegistersStartFromTheBenchPresetsAndHoldWhatIsWritten) {
    auto c = Config();
    // A preset gives a register its starting value; one without a preset, like 0x1FFC below,
    // starts at zero.
    c.registers[0x080] = 0x40;
    Make(c);
    EXPECT_EQ(Read(0x080), 0x40u);
    EXPECT_EQ(Read(0x1FFC), 0u);
    Write(0x1FFC, 0xDEADBEEF);
    EXPECT_EQ(Read(0x1FFC), 0xDEADBEEFu);
}

// Looks for addresses that share storage, for presets lost to writes nearby, and for written words
// that outlive a soft reset.
TEST_F(QenFixture, EveryAlignedAddressHoldsAWordOfItsOwnUntilAResetBringsBackThePresets) {
    // Either side of the register file's page bounds, and its last word.
    const uint16_t addresses[] = {0x3F8, 0x3FC, 0x800, 0x804, 0x1FFC, 0xBFFC, 0xC000, 0xFFFC};
    auto c = Config();
    // The word right after 0xC000, which is written below, so a write that spilled over would
    // destroy this preset.
    c.registers[0xC004] = 0x5A5A;
    Make(c);
    // All writes are done before the first read, and each value carries its own address (0x3FC
    // gets 0xA00003FC). If two addresses shared a word, the later write would show up under the
    // earlier address.
    for (const uint16_t a : addresses) Write(a, 0xA0000000u | a);
    for (const uint16_t a : addresses) EXPECT_EQ(Read(a), 0xA0000000u | a) << std::hex << a;
    // Neighbours that were never written: 0xFFF8 lies just below 0xFFFC, and 0x7FC just below
    // 0x800. Reading them must give zero and not a nearby word.
    EXPECT_EQ(Read(0xFFF8), 0u);
    EXPECT_EQ(Read(0x7FC), 0u);
    EXPECT_EQ(Read(0xC004), 0x5A5Au);

    Write(kHwConfig, 0x1);  // a soft reset
    // Fatal, since the zeros expected next mean nothing unless the reset took place.
    ASSERT_EQ(dev->SoftResets(), 1);
    // These addresses have no preset, so going back to the presets means zero for them, while
    // 0xC004 gets its 0x5A5A again.
    for (const uint16_t a : addresses) EXPECT_EQ(Read(a), 0u) << std::hex << a;
    EXPECT_EQ(Read(0xC004), 0x5A5Au);
    // Storage must be usable again after the reset, and writing 0xC000 must not bring back the old
    // word at 0xBFFC.
    Write(0xC000, 7);
    EXPECT_EQ(Read(0xC000), 7u);
    EXPECT_EQ(Read(0xBFFC), 0u);
}

// A one written here clears that bit and a zero leaves it alone: 0x00200005 with 0x00000004
// written back leaves 0x00200001. An ordinary store would read back as 4.
TEST_F(QenFixture, InterruptStatusClearsTheBitsWrittenBack) {
    auto c = Config();
    c.registers[0x00C] = 0x00200005;
    Make(c);
    Write(0x00C, 0x00000004);
    EXPECT_EQ(Read(0x00C), 0x00200001u);
}

// The driver's MultiFrameSupported: set bit 4, read it back, restore.
TEST_F(QenFixture, MultiFrameBitSticksOnlyOnAChipThatTakesMultiFrameTransfers) {
    // The same sequence runs on both kinds of chip, and the read-back of bit 4 is the one result
    // that may differ.
    for (bool multi : {true, false}) {
        auto c = Config();
        c.multiFrame = multi;
        c.registers[kHwConfig] = 0x8000;
        Make(c);
        const uint32_t first = Read(kHwConfig);
        // With the preset 0x8000 the word written is 0x10. Bit 0 stays clear, as setting it would
        // start a soft reset.
        Write(kHwConfig, (first & ~0x8000u) | 0x10);
        EXPECT_EQ((Read(kHwConfig) & 0x10) != 0, multi);
        // The restored word has bit 4 clear, and the chip that let the bit stick must let it go
        // again.
        Write(kHwConfig, first & ~0x8000u);
        EXPECT_EQ(Read(kHwConfig) & 0x10, 0u);
    }
}

// Register 0x070 is the exception to the reset rule tested above: a soft reset puts plain
// registers back to their presets but leaves this one as written.
TEST_F(QenFixture, ScratchHoldsThroughASoftResetButNotAPowerLoss) {
    Make();
    Write(0x070, 0x5A5A1234);
    // Reading first and setting just bit 0 keeps the other configuration bits as they were.
    Write(kHwConfig, Read(kHwConfig) | 0x1);
    EXPECT_EQ(dev->SoftResets(), 1);
    EXPECT_EQ(Read(0x070), 0x5A5A1234u);
    EXPECT_EQ(Read(kHwConfig) & 0x3, 0u);  // the reset bits clear themselves
    dev->PowerCycle();
    EXPECT_EQ(Read(0x070), 0u);
}

// The data port as ReadDataPort, WriteDataPort and WriteDataPortHigh drive it.
class DataPort : public QenFixture {
protected:
    // Builds the controller up front, so tests on this fixture do not call Make themselves.
    void SetUp() override { Make(); }
    // Bit 31 of 0x024 reports that the port has finished; the same register takes the RAM number
    // when written.
    bool Ready() { return (Read(0x024) & 0x80000000u) != 0; }
    // Selects RAM 1, then sets index and data, and writes the command last. Writing 1 to 0x028 is
    // what stores the word, so index and data must already be in place.
    void Put(uint32_t index, uint32_t v) {
        Write(0x024, 1);
        Write(0x02C, index);
        Write(0x030, v);
        Write(0x028, 1);
        EXPECT_TRUE(Ready());
    }
    // Command 0 fetches the word into 0x030, which is why the data register is read last; before
    // the command it would still hold the previous value. The readiness check is an EXPECT because
    // googletest's fatal ASSERT cannot be used in a function that returns a value.
    uint32_t Get(uint32_t index) {
        Write(0x024, 1);
        Write(0x02C, index);
        Write(0x028, 0);
        EXPECT_TRUE(Ready());
        return Read(0x030);
    }
};

TEST_F(DataPort, VlanWordsAndTheMulticastHashLiveInRamOne) {
    Put(3, 0x80000001);     // VLAN IDs 96 and 127
    Put(128 + 15, 0xCAFE);  // the last word of the hash table
    // The last Put left 0xCAFE in the data register, so getting 0x80000001 here proves that the
    // read command really fetched word 3.
    EXPECT_EQ(Get(3), 0x80000001u);
    EXPECT_EQ(Get(143), 0xCAFEu);
    // Looks at the RAM behind the port, at 128 + 15 = 143, so that Put and Get cannot merely agree
    // with each other on a wrong place.
    EXPECT_EQ(dev->DataPortRam()[143], 0xCAFEu);
}

TEST_F(DataPort, ACommandOnAnotherRamLeavesRamOneAlone) {
    Put(5, 0x1111);
    // The same steps as Put but with RAM 2 selected. The index is again 5, so a port that ignored
    // the selection would overwrite 0x1111.
    Write(0x024, 2);
    Write(0x02C, 5);
    Write(0x030, 0x2222);
    Write(0x028, 1);
    EXPECT_EQ(dev->DataPortRam()[5], 0x1111u);
}

}  // namespace
