// Which counter the block count reads: clearing mode only where the firmware runs from SPI flash
// and register 0x411D has bit 2 clear; setting mode (low byte stored inverted on chip type 2)
// everywhere else. A miscount here burns the next block over an earlier one.
#include <gtest/gtest.h>

#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/otp/OtpArea.h"
#include "tests/hubservices/otp/OtpProgramBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// The first fields set up the hub and its area; the last two are what the count must give.
struct ModeCase {
    const char* name;
    BenchHub hub;
    // Carried into the hub record as bit 0 of abHubInfo[5].
    bool firmwareInSpi;
    // Only bit 2 counts, and only with firmware in SPI flash: 0xFB has all the other bits set and
    // still means clearing mode. The ROM cases keep 0x00, which shows that a clear bit 2 alone
    // does not select clearing mode.
    uint8_t reg411D;
    // In setting mode the count is the position of the highest set bit, not the number of set
    // bits. On chip type 2 the low byte is inverted first: 00 FC becomes 0x0003 and gives 2, FF FE
    // becomes 0xFF01 and gives 16. Chip type 4 takes the bytes as they are, so 7F FE gives 15.
    const char* counter;  // c0 c1 in the area
    // This value alone does not tell the mode: it is 1 in the ROM cases too, where the counter is
    // in setting mode. Only 1 together with bFirmwareInSpi set stands for clearing mode.
    uint8_t counterMode;  // the record's OTP counter mode after the count
    // In clearing mode the cleared bits are counted: 00 FC has eight in c0 and two in c1, which
    // gives 10, where setting mode reads the same bytes as 2. Chip type 4 leaves out the lock bit,
    // so 7F FE gives 1 and not 2.
    uint16_t blocks;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class OtpCounterMode : public ::testing::TestWithParam<ModeCase> {};

// Opens the hub, puts the counter bytes into its blank area, forces the two inputs that select the
// mode and then counts. The hub record and the model are changed directly, so one bench serves all
// the combinations.
TEST_P(OtpCounterMode, BlockCountReadsTheCounterOfTheHubsMode) {
    const ModeCase c = GetParam();
    auto r = RunInChild(
        [&] {
            const uint8_t index = OpenBenchHub(c.hub);
            ASSERT_NE(index, 255);
            // Bits of a one-time-programmable area cannot go back to 0, so the counter reads as
            // the case gives it only if nothing was there before.
            ASSERT_TRUE(AreaBlank(c.hub));
            ASSERT_TRUE(HubModel(c.hub).ProgramOtp(0, Hex(c.counter)));
            HubRecord* rec = GetHubInstance()->GetHubRecord(index);
            // The bit is set or cleared explicitly, so the case does not depend on what the record
            // holds after the open. The other bits of the byte stay as they are.
            if (c.firmwareInSpi)
                rec->abHubInfo[5] |= 1;
            else
                rec->abHubInfo[5] &= ~1;
            // Goes straight into the model's memory, so no request to the hub is needed, and it
            // has to be there before the count.
            HubModel(c.hub).Xdata()[0x411D] = c.reg411D;
            // The count also fills in bFirmwareInSpi and bOtpCounterMode, so the two checks below
            // are valid only after this call.
            EXPECT_EQ(GetOtpBlockCount(index), c.blocks);
            EXPECT_EQ(rec->bFirmwareInSpi, c.firmwareInSpi ? 1 : 0);
            EXPECT_EQ(rec->bOtpCounterMode, c.counterMode);
        },
        "", OtpBench());
    HF2_EXPECT_CHILD_PASSES(r);
}

// Several cases differ in one input only. With 00 FC on chip type 2 in SPI flash, register 0x04
// gives 2 blocks and 0x00 gives 10; with 7F FE on chip type 4 the same change turns 15 into 1.
INSTANTIATE_TEST_SUITE_P(OtpCounter, OtpCounterMode,
                         ::testing::Values(
                             // chip type 2 in setting mode: the low byte counts its cleared bits
                             ModeCase{.name = "Chip2RomOneBlock",
                                      .hub = kQhb6398,
                                      .firmwareInSpi = false,
                                      .reg411D = 0x00,
                                      .counter = "00 FE",
                                      .counterMode = 1,
                                      .blocks = 1},
                             ModeCase{.name = "Chip2RomTwoBlocks",
                                      .hub = kQhb6398,
                                      .firmwareInSpi = false,
                                      .reg411D = 0x00,
                                      .counter = "00 FC",
                                      .counterMode = 1,
                                      .blocks = 2},
                             ModeCase{.name = "Chip2RomFullHighByte",
                                      .hub = kQhb6398,
                                      .firmwareInSpi = false,
                                      .reg411D = 0x00,
                                      .counter = "FF FE",
                                      .counterMode = 1,
                                      .blocks = 16},
                             ModeCase{.name = "Chip2SpiBit2SetIsSettingMode",
                                      .hub = kQhb6398,
                                      .firmwareInSpi = true,
                                      .reg411D = 0x04,
                                      .counter = "00 FC",
                                      .counterMode = 0,
                                      .blocks = 2},
                             // chip type 2 in clearing mode: sixteen bits, each cleared bit one block
                             ModeCase{.name = "Chip2SpiBit2ClearIsClearingMode",
                                      .hub = kQhb6398,
                                      .firmwareInSpi = true,
                                      .reg411D = 0x00,
                                      .counter = "00 FC",
                                      .counterMode = 1,
                                      .blocks = 10},
                             ModeCase{.name = "Chip2SpiClearingOneBlock",
                                      .hub = kQhb6398,
                                      .firmwareInSpi = true,
                                      .reg411D = 0xFB,
                                      .counter = "FF FE",
                                      .counterMode = 1,
                                      .blocks = 1},
                             // chip type 4: fifteen bits, bit 7 of c0 is the lock bit
                             ModeCase{.name = "Chip4RomFull",
                                      .hub = kQhb3198,
                                      .firmwareInSpi = false,
                                      .reg411D = 0x00,
                                      .counter = "7F FE",
                                      .counterMode = 1,
                                      .blocks = 15},
                             ModeCase{.name = "Chip4SpiBit2SetIsSettingMode",
                                      .hub = kQhb3198,
                                      .firmwareInSpi = true,
                                      .reg411D = 0x04,
                                      .counter = "7F FE",
                                      .counterMode = 0,
                                      .blocks = 15},
                             ModeCase{.name = "Chip4SpiBit2ClearIsClearingMode",
                                      .hub = kQhb3198,
                                      .firmwareInSpi = true,
                                      .reg411D = 0x00,
                                      .counter = "7F FE",
                                      .counterMode = 1,
                                      .blocks = 1},
                             ModeCase{.name = "Chip4SpiOtherBitsDoNotMatter",
                                      .hub = kQhb3198,
                                      .firmwareInSpi = true,
                                      .reg411D = 0xFB,
                                      .counter = "7F FC",
                                      .counterMode = 1,
                                      .blocks = 2},
                             ModeCase{.name = "Chip4SpiAllBitsSetIsSettingMode",
                                      .hub = kQhb3198,
                                      .firmwareInSpi = true,
                                      .reg411D = 0xFF,
                                      .counter = "00 03",
                                      .counterMode = 0,
                                      .blocks = 2}),
                         hf2test::CaseName());

}  // namespace
