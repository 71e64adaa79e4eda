// Which counter the block count reads: clearing mode only where the firmware runs from SPI flash
// and register 0x411D has bit 2 clear; setting mode (low byte stored inverted on chip type 2)
// everywhere else. A miscount here burns the next block over an earlier one.
#include <gtest/gtest.h>

#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/otp/OtpArea.h"
#include "tests/hubservices/otp/OtpProgramBench.h"

using namespace hf2test;

namespace {

struct ModeCase {
    const char* name;
    BenchHub hub;
    bool firmwareInSpi;
    uint8_t reg411D;
    const char* counter;  // c0 c1 in the area
    uint8_t counterMode;  // the record's OTP counter mode after the count
    uint16_t blocks;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class OtpCounterMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(OtpCounterMode, BlockCountReadsTheCounterOfTheHubsMode) {
    const ModeCase c = GetParam();
    auto r = RunInChild(
        [&] {
            const uint8_t index = OpenBenchHub(c.hub);
            ASSERT_NE(index, 255);
            ASSERT_TRUE(AreaBlank(c.hub));
            ASSERT_TRUE(HubModel(c.hub).ProgramOtp(0, Hex(c.counter)));
            HubRecord* rec = GetHubInstance()->GetHubRecord(index);
            if (c.firmwareInSpi)
                rec->abHubInfo[5] |= 1;
            else
                rec->abHubInfo[5] &= ~1;
            HubModel(c.hub).Xdata()[0x411D] = c.reg411D;
            EXPECT_EQ(GetOtpBlockCount(index), c.blocks);
            EXPECT_EQ(rec->bFirmwareInSpi, c.firmwareInSpi ? 1 : 0);
            EXPECT_EQ(rec->bOtpCounterMode, c.counterMode);
        },
        "", OtpBench());
    HF2_EXPECT_CHILD_PASSES(r);
}

INSTANTIATE_TEST_SUITE_P(OtpCounter, OtpCounterMode,
                         ::testing::Values(
                             // chip type 2 in setting mode: the low byte counts its cleared bits
                             ModeCase{"Chip2RomOneBlock", kQhb6398, false, 0x00, "00 FE", 1, 1},
                             ModeCase{"Chip2RomTwoBlocks", kQhb6398, false, 0x00, "00 FC", 1, 2},
                             ModeCase{"Chip2RomFullHighByte", kQhb6398, false, 0x00, "FF FE", 1, 16},
                             ModeCase{"Chip2SpiBit2SetIsSettingMode", kQhb6398, true, 0x04, "00 FC", 0, 2},
                             // chip type 2 in clearing mode: sixteen bits, each cleared bit one block
                             ModeCase{"Chip2SpiBit2ClearIsClearingMode", kQhb6398, true, 0x00, "00 FC", 1, 10},
                             ModeCase{"Chip2SpiClearingOneBlock", kQhb6398, true, 0xFB, "FF FE", 1, 1},
                             // chip type 4: fifteen bits, bit 7 of c0 is the lock bit
                             ModeCase{"Chip4RomFull", kQhb3198, false, 0x00, "7F FE", 1, 15},
                             ModeCase{"Chip4SpiBit2SetIsSettingMode", kQhb3198, true, 0x04, "7F FE", 0, 15},
                             ModeCase{"Chip4SpiBit2ClearIsClearingMode", kQhb3198, true, 0x00, "7F FE", 1, 1},
                             ModeCase{"Chip4SpiOtherBitsDoNotMatter", kQhb3198, true, 0xFB, "7F FC", 1, 2},
                             ModeCase{"Chip4SpiAllBitsSetIsSettingMode", kQhb3198, true, 0xFF, "00 03", 0, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
