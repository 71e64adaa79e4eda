// The QHB31XX port counts and the SuperSpeed-disable default block: put in front of the generated
// block when the two sides differ and the hub's OTP area lacks it, never from a flag of an earlier
// call, and no partial block when it cannot be read or written.
#include <gtest/gtest.h>

#include "sim/Faults.h"
#include "src/HF2/hubaccess/base/HubTypes.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/base/RefusalNote.h"
#include "src/HF2/hubservices/inputs/ConfigurationImage.h"
#include "src/HF2/hubservices/otp/OtpArea.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/widgets/WidgetProgramBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// A default block: write 00 at 0x4175.
Bytes DefaultBlock() { return Hex("80 41 75 01 00 FF"); }
Bytes WithoutEnd(Bytes b) {
    b.pop_back();
    return b;
}
Bytes Then(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct CountCase {
    const char* name;
    Pairs pairs;
    std::vector<Edit> edits;
    bool defaultInFront;
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

// The bench hub's product number is 0x3198: "8" is its port count.
const CountCase kCounts[] = {
    {.name = "PortsDiffer",
     .pairs = {{"numberofports", "8"}},
     .edits = {{0x3008, S, 0x08}, {0x411D, C, 0x40}},
     .defaultInFront = true},
    {.name = "NoPortsBothSides",
     .pairs = {{"numberofports", "0"}},
     .edits = {{0x3008, S, 0x08}, {0x44AA, C, 0x1E}},
     .defaultInFront = false},
    {.name = "PortsMatch",
     .pairs = {{"numberofports", "4"}, {"usb3numberofports", "4"}},
     .edits = {{0x3008, S, 0x08}, {0x44A2, W, 0x04}, {0x44AA, C, 0x00}},
     .defaultInFront = false},
    {.name = "Usb3PortsBelow",
     .pairs = {{"numberofports", "3"}, {"usb3numberofports", "3"}, {"usb3nrdeviceport1", "1"}},
     .edits = {{0x3008, S, 0x08},
               {0x3C00, S, 0x10},
               {0x44A2, W, 0x03},
               {0x44A3, S, 0x04},
               {0x44AA, S, 0x01},
               {0x44AA, C, 0x10}},
     .defaultInFront = false},
    {.name = "Usb3CountDiffers",
     .pairs = {{"numberofports", "4"}, {"usb3numberofports", "3"}},
     .edits = {{0x3008, S, 0x08}, {0x4175, W, 0x00}},
     .defaultInFront = true},
    {.name = "EnablesDiffer",
     .pairs = {{"numberofports", "4"}, {"usb3numberofports", "4"}, {"usb3enableport2", "0"}},
     .edits = {{0x3008, S, 0x08}, {0x44A2, W, 0x04}, {0x44AA, C, 0x00}},
     .defaultInFront = true},
};

class PortCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(PortCounts, BlockWithOrWithoutTheDefaultInFront) {
    const CountCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            WriteDefaultBlock(DefaultBlock());
            // A flag left behind by an earlier call must not count.
            g_SsDisableBlockInOtp = 1;
            const Conversion out = Convert(kQhb3198, c.pairs);
            ASSERT_TRUE(out.ok);
            EXPECT_TRUE(out.writerEmpty);
            const Bytes generated = Encode(c.edits);
            EXPECT_EQ(ToHex(out.block),
                      ToHex(c.defaultInFront ? Then(WithoutEnd(DefaultBlock()), generated) : generated));
            EXPECT_EQ(g_SsDisableBlockInOtp, 0);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

INSTANTIATE_TEST_SUITE_P(Qhb31xx, PortCounts, ::testing::ValuesIn(kCounts), hf2test::CaseName());

// Programs the default block into the hub's area and opens the hub again after its reset.
uint8_t WithDefaultInOtp() {
    WriteBlockFile("default.cfg", DefaultBlock());
    const uint8_t index = OpenBenchHub(kQhb3198);
    EXPECT_TRUE(ProgramOtpFromFile("default.cfg", index));
    return ReopenAfterReset(kQhb3198, index);
}

TEST(DefaultBlock, AlreadyInOtpIsNotPutInFrontAgain) {
    auto r = RunWithLog(
        [] {
            WriteDefaultBlock(DefaultBlock());
            const uint8_t index = WithDefaultInOtp();
            ASSERT_NE(index, 255);
            const Conversion out =
                ConvertOn(index, {{"numberofports", "4"}, {"usb3numberofports", "4"}, {"usb3enableport1", "0"}});
            ASSERT_TRUE(out.ok);
            EXPECT_EQ(g_SsDisableBlockInOtp, 1);
            EXPECT_EQ(Decode(out.block), (std::vector<Edit>{{0x3008, S, 0x08}, {0x4175, W, 0x01}}));
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

TEST(DefaultBlock, AnotherBlockInOtpIsNoDefault) {
    auto r = RunWithLog(
        [] {
            WriteDefaultBlock(Hex("80 41 75 01 01 FF"));
            const uint8_t index = WithDefaultInOtp();
            ASSERT_NE(index, 255);
            const Conversion out = ConvertOn(index, {{"numberofports", "8"}});
            ASSERT_TRUE(out.ok);
            EXPECT_EQ(g_SsDisableBlockInOtp, 0);
            EXPECT_EQ(ToHex(out.block).substr(0, 14), "80 41 75 01 01");
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

TEST(DefaultBlock, UnreadableFailsTheConversion) {
    auto r = RunWithLog(
        [] {
            const Conversion out = Convert(kQhb3198, {{"eopenable", "1"}, {"numberofports", "8"}});
            EXPECT_FALSE(out.ok);
            EXPECT_FALSE(out.fileWritten);
            EXPECT_TRUE(out.writerEmpty);
            EXPECT_EQ(out.lastError, HUB_ERR_FILE);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "Could not Read Input file")) << r.log;
    EXPECT_TRUE(Contains(r.log, "QHB31X8_SSDisable_V1.06.bin")) << r.log;
}

TEST(DefaultBlock, NotNeededWhenTheFirmwareRunsFromSpi) {
    auto r = RunWithLog(
        [] {
            const uint8_t index = MarkRunsFromSpi(OpenBenchHub(kQhb3198));
            const Conversion out = ConvertOn(index, {{"numberofports", "8"}});
            ASSERT_TRUE(out.ok);
            EXPECT_EQ(Decode(out.block), (std::vector<Edit>{{0x3008, S, 0x08}, {0x411D, C, 0x40}}));
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

TEST(DefaultBlock, FailedAreaReadFailsTheConversion) {
    auto r = RunWithLog(
        [] {
            WriteDefaultBlock(DefaultBlock());
            const uint8_t index = WithDefaultInOtp();
            ASSERT_NE(index, 255);
            sim::Current().faults.Add(sim::FailCall("ctl:01", 31, 0));
            const Conversion out = ConvertOn(index, {{"numberofports", "8"}});
            EXPECT_FALSE(out.ok);
            EXPECT_FALSE(out.fileWritten);
            EXPECT_NE(out.lastError, 0u);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

// The area decides whether the default block is burnt again: a second read that differs from the
// first stops the conversion with its reason. Each read is taken twice: the counter's two bytes are
// the first two OTP reads, the area's eight chunks the 3rd to 18th, the 10th the fourth chunk's
// second read.
TEST(DefaultBlock, AreaReadsThatDifferFailTheConversion) {
    auto r = RunWithLog(
        [] {
            WriteDefaultBlock(DefaultBlock());
            const uint8_t index = WithDefaultInOtp();
            ASSERT_NE(index, 255);
            TakeRefusal();
            const DecidingReads deciding(true);
            sim::FaultRule corrupt = sim::FailCall("ctl:01", 0, 10);
            corrupt.action = "corrupt";
            sim::Current().faults.Add(corrupt);
            const Conversion out = ConvertOn(index, {{"numberofports", "8"}});
            EXPECT_FALSE(out.ok);
            EXPECT_FALSE(out.fileWritten);
            EXPECT_EQ(out.lastError, HUB_ERR_OS);
            EXPECT_EQ(TakeRefusal(), kReadsDisagreed);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

TEST(DefaultBlock, FailedRewriteFailsTheConversion) {
    auto r = RunWithLog(
        [] {
            WriteDefaultBlock(DefaultBlock());
            const uint8_t index = OpenBenchHub(kQhb3198);
            sim::Current().faults.Add(sim::FailCall("WriteFile", 112, 2));
            const Conversion out = ConvertOn(index, {{"numberofports", "8"}});
            EXPECT_FALSE(out.ok);
            EXPECT_TRUE(out.writerEmpty);
            EXPECT_EQ(out.lastError, HUB_ERR_FILE);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "with the default block in front")) << r.log;
    EXPECT_FALSE(Contains(r.log, "otp config block generated successfully")) << r.log;
}

}  // namespace
