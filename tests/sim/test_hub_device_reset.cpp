// Reset and return to the bus, and the configuration blocks the hub applies when it comes back.
#include "sim/hub/ConfigArea.h"
#include "tests/sim/HubDeviceKit.h"
#include "tests/support/Checks.h"

using namespace hubkit;

namespace {

// 0x3000-0x3001 := 12 34, 0x3006 |= 0x80, 0x3006 &= ~0x01.
const Bytes kExampleBlock{0x80, 0x30, 0x00, 0x02, 0x12, 0x34, 0x84, 0xFE, 0x01, 0x01,
                          0x80, 0x80, 0x30, 0x06, 0xFE, 0x02, 0x01, 0x01, 0xFF};

// The checksum that a directory entry stores for its block. An empty block gives 0.
uint8_t Xor(const Bytes& b) {
    uint8_t x = 0;
    for (uint8_t v : b) x ^= v;
    return x;
}

// An area holding blocks at dataStart upward and their entries from the top down.
Bytes Area(size_t size, size_t dataStart, bool fiveByte, const std::vector<Bytes>& blocks, uint8_t blank = 0) {
    Bytes a(size, blank);
    // An entry is eight bytes, the letters IDX, checksum, offset and length, or five without the
    // letters. In a 2048-byte area the first one lies at 2040 and the next at 2032. Blocks grow up
    // towards the entries, so the caller must pick sizes that keep them apart.
    size_t at = dataStart, slot = size - (fiveByte ? 5 : 8);
    for (const Bytes& b : blocks) {
        std::copy(b.begin(), b.end(), a.begin() + at);
        Bytes e;
        if (!fiveByte) e = {'I', 'D', 'X'};
        e.push_back(Xor(b));
        // Offset and length are high byte first. The 19-byte example block at offset 2 gets 00 02
        // 00 13, and a block after it starts at 21.
        e.insert(e.end(), {uint8_t(at >> 8), uint8_t(at), uint8_t(b.size() >> 8), uint8_t(b.size())});
        std::copy(e.begin(), e.end(), a.begin() + slot);
        at += b.size();
        slot -= fiveByte ? 5 : 8;
    }
    return a;
}

TEST(ConfigBlock, AppliesRunsSkipsAndModes) {
    Bytes x(0x10000, 0);
    x[0x3006] = 0x0F;
    // 80 30 00 sets the address, and 02 12 34 is a run of two bytes. 84 skips four addresses, from
    // 0x3002 to 0x3006. FE 01 switches to setting bits and FE 02 to clearing them, so 0x3006 goes
    // from 0x0F to 0x8F and then to 0x8E. FF ends the block.
    sim::ApplyConfigBlock(kExampleBlock, x);
    EXPECT_EQ(x[0x3000], 0x12);
    EXPECT_EQ(x[0x3001], 0x34);
    EXPECT_EQ(x[0x3006], 0x8E);
    EXPECT_EQ(x[0x3002], 0x00);
}

TEST(ConfigBlock, EmptyRunsFiveByteRecordsAndTheEnd) {
    Bytes x(0x10000, 0);
    // In order: address 0x4000, a run of length 0, the record FE 03 with its three bytes, a run of
    // one byte 0x77, the end marker, and a run that must be ignored. Since 0x77 lands at 0x4000
    // itself, neither the empty run nor the record moved the address.
    Bytes b{0x80, 0x40, 0x00, 0x00, 0xFE, 0x03, 0xAA, 0xBB, 0xCC, 0x01, 0x77, 0xFF, 0x01, 0x99};
    sim::ApplyConfigBlock(b, x);
    EXPECT_EQ(x[0x4000], 0x77) << "an empty run and the five-byte record write nothing";
    EXPECT_EQ(x[0x4001], 0x00) << "nothing after the end marker";
    Bytes noAddress{0x01, 0x55};
    sim::ApplyConfigBlock(noAddress, x);
    EXPECT_EQ(x[0x3000], 0x55) << "a block without an address record starts at 0x3000";
    // The run announces five bytes but only two follow. They go to 0x4010 and 0x4011, and nothing
    // is read past the block.
    Bytes cut{0x80, 0x40, 0x10, 0x05, 0x01, 0x02};
    sim::ApplyConfigBlock(cut, x);
    EXPECT_EQ(x[0x4011], 0x02) << "a run cut by the block's end writes what is there";
    EXPECT_EQ(x[0x4012], 0x00);
}

// One directory layout and whether the hub should find blocks in it. size is the area the
// directory covers, which can be smaller than the OTP.
struct DirectoryCase {
    const char* name;
    uint8_t chip;
    uint16_t firmware;
    uint8_t configFormat;
    uint8_t reg201C;
    size_t size, dataStart;
    bool fiveByte;
    bool applied;
};
void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.name; }

class Directories : public HubFixture, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(Directories, BlocksOfTheAreaReachTheRegisters) {
    const DirectoryCase& c = GetParam();
    auto cfg = Config(c.chip);
    cfg.info.firmware = c.firmware;
    cfg.info.configFormat = c.configFormat;
    cfg.registers[0x201C] = c.reg201C;
    // Starting from 0x0F lets the example block show both of its bit operations, one setting bit 7
    // and one clearing bit 0, as 0x8E.
    cfg.registers[0x3006] = 0x0F;
    // The second block writes only 0x3001, where the first left 0x34. Reading 12 56 therefore
    // proves that both were applied, and in the order of their entries.
    Bytes otp = Area(c.size, c.dataStart, c.fiveByte, {kExampleBlock, {0x80, 0x30, 0x01, 0x01, 0x56, 0xFF}});
    // The area is built at its own size and then padded, so a 512-byte directory has its entries
    // just below 512 and not at the end of the OTP.
    otp.resize(c.chip == 2 ? 2048 : 8192, 0);
    Make(cfg, {otp, {}});
    if (c.applied) {
        EXPECT_EQ(XRead(0x3000, 2), (Bytes{0x12, 0x56})) << "the later block wins";
        EXPECT_EQ(XRead(0x3006, 1), Bytes{0x8E});
    } else {
        EXPECT_EQ(XRead(0x3000, 2), (Bytes{0x00, 0x00}));
    }
}

// On chip type 2 the firmware decides the entry form: 0x0107 has no directory, 0x0108 uses
// five-byte entries and 289, which is 0x0121, the eight-byte ones. Register 0x201C shrinks its
// area, 0x02 to 1024 bytes and 0x06 to 512. Chip type 4 goes by the configuration format and
// ignores one it does not know. Chip type 5 is tried with data from byte 7.
INSTANTIATE_TEST_SUITE_P(Hub, Directories,
                         ::testing::Values(DirectoryCase{.name = "Chip2Indexed",
                                                         .chip = 2,
                                                         .firmware = 289,
                                                         .configFormat = 0,
                                                         .reg201C = 0,
                                                         .size = 2048,
                                                         .dataStart = 2,
                                                         .fiveByte = false,
                                                         .applied = true},
                                           DirectoryCase{.name = "Chip2FiveByteEntries",
                                                         .chip = 2,
                                                         .firmware = 0x0108,
                                                         .configFormat = 0,
                                                         .reg201C = 0,
                                                         .size = 2048,
                                                         .dataStart = 2,
                                                         .fiveByte = true,
                                                         .applied = true},
                                           DirectoryCase{.name = "Chip2OldFirmwareHasNone",
                                                         .chip = 2,
                                                         .firmware = 0x0107,
                                                         .configFormat = 0,
                                                         .reg201C = 0,
                                                         .size = 2048,
                                                         .dataStart = 2,
                                                         .fiveByte = false,
                                                         .applied = false},
                                           DirectoryCase{.name = "Chip2AreaOf1024",
                                                         .chip = 2,
                                                         .firmware = 289,
                                                         .configFormat = 0,
                                                         .reg201C = 0x02,
                                                         .size = 1024,
                                                         .dataStart = 2,
                                                         .fiveByte = false,
                                                         .applied = true},
                                           DirectoryCase{.name = "Chip2AreaOf512",
                                                         .chip = 2,
                                                         .firmware = 289,
                                                         .configFormat = 0,
                                                         .reg201C = 0x06,
                                                         .size = 512,
                                                         .dataStart = 2,
                                                         .fiveByte = false,
                                                         .applied = true},
                                           DirectoryCase{.name = "Chip4",
                                                         .chip = 4,
                                                         .firmware = 289,
                                                         .configFormat = 0x00,
                                                         .reg201C = 0,
                                                         .size = 8192,
                                                         .dataStart = 2,
                                                         .fiveByte = false,
                                                         .applied = true},
                                           DirectoryCase{.name = "Chip4Format5",
                                                         .chip = 4,
                                                         .firmware = 289,
                                                         .configFormat = 0xA0,
                                                         .reg201C = 0,
                                                         .size = 8192,
                                                         .dataStart = 2,
                                                         .fiveByte = false,
                                                         .applied = true},
                                           DirectoryCase{.name = "Chip4UnknownFormat",
                                                         .chip = 4,
                                                         .firmware = 289,
                                                         .configFormat = 0x07,
                                                         .reg201C = 0,
                                                         .size = 8192,
                                                         .dataStart = 2,
                                                         .fiveByte = false,
                                                         .applied = false},
                                           DirectoryCase{.name = "Chip5DataFromByte7",
                                                         .chip = 5,
                                                         .firmware = 289,
                                                         .configFormat = 0x01,
                                                         .reg201C = 0,
                                                         .size = 8192,
                                                         .dataStart = 7,
                                                         .fiveByte = false,
                                                         .applied = true}),
                         hf2test::CaseName());

TEST_F(HubFixture, EntriesThatDoNotMatchTheirBlockArePassedOver) {
    Bytes otp = Area(2048, 2, false, {kExampleBlock, {0x80, 0x30, 0x01, 0x01, 0x56, 0xFF}});
    // The second entry starts at 2032, and its byte 3 is the checksum. 0xFF does not match the
    // block's real value 0x19, so only the first block is applied.
    otp[2040 - 8 + 3] = 0xFF;  // the second entry marked invalid
    Make(Config(2), {otp, {}});
    EXPECT_EQ(XRead(0x3000, 2), (Bytes{0x12, 0x34}));
    otp = Area(2048, 2, false, {kExampleBlock});
    // Bytes 2044 and 2045 are the first entry's offset, now 0x07FF. A 19-byte block from 2047
    // would run past 2048, so the entry is skipped.
    otp[2044] = 0x07, otp[2045] = 0xFF;  // an offset past the area
    Make(Config(2), {otp, {}});
    EXPECT_EQ(XRead(0x3000, 2), (Bytes{0x00, 0x00}));
}

// Registers show what power-on applied, even when the OTP area gains a block before anything
// has read them; the new block counts from the next power-on.
TEST_F(HubFixture, BlocksProgrammedAfterPowerOnWaitForTheNextOne) {
    Make(Config(2), {Area(2048, 2, false, {kExampleBlock}), {}});
    // Repeats the first block and its entry unchanged, so burning it over the present contents
    // only adds the second block.
    const Bytes more = Area(2048, 2, false, {kExampleBlock, {0x80, 0x30, 0x01, 0x01, 0x56, 0xFF}});
    ASSERT_TRUE(hub->ProgramOtp(0, more));
    EXPECT_EQ(XRead(0x3000, 2), (Bytes{0x12, 0x34}));
    // The hub is off the bus for 10 ms and powers up again when the clock gets there; that is when
    // the directory is read anew.
    hub->Replug(10);
    clock.Advance(10);
    ASSERT_TRUE(hub->OnBus());
    EXPECT_EQ(XRead(0x3000, 2), (Bytes{0x12, 0x56}));
}

TEST_F(HubFixture, ResetIsAnsweredThenTheHubLeavesAndComesBack) {
    Make(Config(2));
    ASSERT_TRUE(XWrite(0x3000, {0x99}));
    // Writing 0x40 to register 0x080A is the reset. The request is still answered in full, and
    // only afterwards does the hub leave, which the order of the last two transcript lines shows.
    const Result r = Out(0x03, 0x080A, {0x40});
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.transferred, 1u);
    // Keeps the index size() - 2 below from wrapping round when the transcript is too short.
    ASSERT_GE(transcript.lines.size(), 2u);
    EXPECT_EQ(transcript.lines[transcript.lines.size() - 2], "ctl hubT 41 03 0A 08 00 00 01 00 | 40 -> ok 1");
    EXPECT_EQ(transcript.lines.back(), "hub hubT leaves the bus for 1500 ms");
    EXPECT_EQ(leaves, std::vector<uint32_t>{1500});
    EXPECT_EQ(In(0x09, 0, 6).reply.answer, sim::Answer::Gone);
    EXPECT_EQ(transcript.lines.back(), "ctl hubT C1 09 00 00 00 00 06 00 -> gone");
    // Stops 1 ms before the delay ends to show that the hub is still away, then takes the last
    // step.
    clock.Advance(1499);
    EXPECT_FALSE(hub->OnBus());
    clock.Advance(1);
    EXPECT_TRUE(hub->OnBus());
    EXPECT_EQ(comebacks, 1);
    EXPECT_EQ(transcript.lines.back(), "hub hubT is back on the bus");
    EXPECT_EQ(XRead(0x3000, 1), Bytes{0x00}) << "registers start again from their presets";
    EXPECT_EQ(hub->Resets(), 1);
}

TEST_F(HubFixture, ProgramResetReadBackEndToEnd) {
    Make(Config(2, "QHB6398"));
    // What the OTP programmer writes into a blank area: counter, block at 2, entry at 2040.
    Bytes area = Area(2048, 2, false, {kExampleBlock});
    area[0] = 0x01;
    // Two writes of 1024 bytes, at offsets 0 and 1024, cover the whole area.
    for (uint16_t off = 0; off < 2048; off += 1024)
        ASSERT_TRUE(Out(0x00, off, Bytes(area.begin() + off, area.begin() + off + 1024)).ok());
    EXPECT_EQ(XRead(0x3000, 2), (Bytes{0x00, 0x00})) << "nothing applied before the reset";
    XWrite(0x080A, {0x40});
    // The reset only schedules the return. The blocks are applied when the hub comes back, so the
    // clock has to pass the delay before the registers are read.
    clock.Advance(hub->Config().resetDelayMs);
    EXPECT_EQ(XRead(0x3000, 2), (Bytes{0x12, 0x34}));
    EXPECT_EQ(XRead(0x30FB, 2), (Bytes{0x11, 0x11})) << "the part's presets are kept";
}

TEST_F(HubFixture, SpiConfigurationAreaAppliesWhenRunningFromTheFlash) {
    Bytes img(512 * 1024, 0xFF);
    // The same signature as in the filter tests makes the hub run from the flash. Its
    // configuration area starts at 0x10000 and is filled with 0xFF, the value of erased flash.
    img[0xFFFA] = '2', img[0xFFFB] = 'D', img[0xFFFC] = 'F', img[0xFFFD] = 'U';
    const Bytes area = Area(2048, 2, false, {{0x80, 0x30, 0x10, 0x01, 0x42, 0xFF}}, 0xFF);
    std::copy(area.begin(), area.end(), img.begin() + 0x10000);
    Make(Config(2), {{}, img});
    EXPECT_EQ(XRead(0x3010, 1), Bytes{0x42});
    auto cfg = Config(2);
    // The image still holds signature and area; only this setting keeps the hub in ROM, so 0x3010
    // stays at 0.
    cfg.bootFromSpi = false;
    Make(cfg, {{}, img});
    EXPECT_EQ(XRead(0x3010, 1), Bytes{0x00}) << "a hub running from ROM does not read the flash's area";
}

TEST_F(HubFixture, ReplugAndDestructionWithEventsPending) {
    Make(Config(2));
    // Puts the hub's return on the clock 100 ms ahead. The hub is then destroyed, and the clock
    // moves past that moment, so a callback left behind would run on a dead object.
    hub->Replug(100);
    EXPECT_FALSE(hub->OnBus());
    hub.reset();
    clock.Advance(200);  // the pending return must not touch the destroyed hub
    SUCCEED();
}

}  // namespace
