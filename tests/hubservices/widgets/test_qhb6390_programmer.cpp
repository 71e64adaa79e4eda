// The QHB6390 programmer on the default bench's QHB6390 hub: its special widgets and byte orders to the
// edits of the block, the whole block where one rule writes one register twice, refusals, failed reads.
#include <gtest/gtest.h>

#include "src/HF2/hubaccess/base/HubTypes.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/widgets/WidgetProgramBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// One conversion that must succeed, with the register edits it has to produce. The tables use
// designated initializers, so these fields must keep the order in which the cases name them.
struct Qhb6390RuleCase {
    const char* name;
    // Numeric text is taken as hexadecimal, with or without a 0x prefix: "32" for maxpowerself
    // becomes the byte 0x32, and "0x0102" for usbvcd becomes 0x01 and 0x02.
    Pairs pairs;
    // Register contents set up before the conversion, for rules whose result depends on the hub's
    // state. With 0x01 at 0x4130, nrdeviceport1 "0" sets bit 0x08 of 0x3007 instead of clearing
    // it.
    Pokes pokes;
    // Each edit is an address, a mode and a byte: W writes the byte, S sets the bits in it and C
    // clears them. The order is compared too, and it is not the order of the pairs:
    // HubControllerOn names hceenable first but expects 0x3006 before 0x4130.
    std::vector<Edit> edits;  // in block order
};
// GoogleTest finds this overload through the namespace of the case type and prints the name for a
// failing parameter instead of its raw bytes.
void PrintTo(const Qhb6390RuleCase& c, std::ostream* os) { *os << c.name; }

// Paired clears and sets on one register replace a field: RiseFall clears 0xF7 and sets 0x08,
// which fixes the whole byte at 0x08, while port1mapping "2" clears 0x0D and sets 0x02, leaving
// the upper four bits alone. Keys can share registers, as lpmenable writes 0x02 and 0x00 to the
// two that usbvcd fills. A key that yields no edit needs a companion that does, because a
// conversion that encodes nothing fails; this is why eopenable stands beside enableport1 and
// usb3manufacturer. Port bits follow the port number: port 1 is 0x02 and port 5 is 0x20 in 0x3009.
const Qhb6390RuleCase kQhb6390Rules[] = {
    // The "prmt" key is not in the family's table: its edit is one of no bits at address 0.
    {.name = "NonRemovableOffClearsCompound",
     .pairs = {{"nrdeviceport1", "0"}},
     .pokes = {},
     .edits = {{0x0000, C, 0x00}, {0x3007, C, 0x08}, {0x3009, C, 0x02}}},
    {.name = "NonRemovableOnSetsCompound",
     .pairs = {{"nrdeviceport1", "1"}},
     .pokes = {},
     .edits = {{0x0000, S, 0x00}, {0x3007, S, 0x08}, {0x3009, S, 0x02}}},
    {.name = "CompoundFromController",
     .pairs = {{"nrdeviceport1", "0"}},
     .pokes = {{0x4130, {0x01}}},
     .edits = {{0x0000, C, 0x00}, {0x3007, S, 0x08}, {0x3009, C, 0x02}}},
    {.name = "HubPower", .pairs = {{"hubpower", "1"}}, .pokes = {}, .edits = {{0x3006, S, 0x80}}},
    {.name = "HubPowerOff", .pairs = {{"hubpower", "0"}}, .pokes = {}, .edits = {{0x3006, C, 0x80}}},
    {.name = "BatteryChargingCodes",
     .pairs = {{"downstreamBCsettingport2", "1"}, {"downstreamBCsettingport3", "2"}, {"downstreamBCsettingport4", "3"}},
     .pokes = {},
     .edits = {{0x413D, W, 0xE1}, {0x413E, W, 0xD7}}},
    {.name = "UpstreamBatteryOff",
     .pairs = {{"upstreambatterysettings", "0"}},
     .pokes = {},
     .edits = {{0x412E, W, 0x00}}},
    {.name = "UpstreamBattery",
     .pairs = {{"upstreambatterysettings", "1"}},
     .pokes = {},
     .edits = {{0x412E, W, 0x01}, {0x412F, W, 0x1F}}},
    {.name = "UpstreamBatteryOther",
     .pairs = {{"upstreambatterysettings", "5"}},
     .pokes = {},
     .edits = {{0x412E, W, 0x01}}},
    {.name = "HubControllerOffWrites2", .pairs = {{"hceenable", "0"}}, .pokes = {}, .edits = {{0x4130, W, 0x02}}},
    {.name = "HubControllerOn",
     .pairs = {{"hceenable", "1"}, {"eopenable", "1"}},
     .pokes = {},
     .edits = {{0x3006, S, 0x08}, {0x4130, W, 0x01}}},
    {.name = "SuspendOff",
     .pairs = {{"suspendindication", "0"}},
     .pokes = {},
     .edits = {{0x3008, C, 0x10}, {0x3C51, C, 0xC0}}},
    {.name = "SuspendOn",
     .pairs = {{"suspendindication", "1"}},
     .pokes = {},
     .edits = {{0x3008, C, 0x10}, {0x3C51, S, 0x40}, {0x3C52, S, 0x01}}},
    {.name = "SuspendWithResume",
     .pairs = {{"suspendindication", "2"}},
     .pokes = {},
     .edits = {{0x3008, S, 0x10}, {0x3C51, S, 0x40}, {0x3C52, S, 0x01}}},
    {.name = "LpmOn",
     .pairs = {{"lpmenable", "1"}},
     .pokes = {},
     .edits = {{0x0804, C, 0x20}, {0x0804, S, 0x40}, {0x3104, C, 0x02}, {0x3108, W, 0x02}, {0x3109, W, 0x00}}},
    {.name = "LpmOff",
     .pairs = {{"lpmenable", "0"}},
     .pokes = {},
     .edits = {{0x0804, C, 0x60}, {0x3104, S, 0x02}, {0x3108, W, 0x02}, {0x3109, W, 0x00}}},
    {.name = "XdataEntry",
     .pairs = {{"xdataentry", "XMODE_CLEAR_BITS+3006+01"}},
     .pokes = {},
     .edits = {{0x3006, C, 0x01}}},
    {.name = "RiseFall",
     .pairs = {{"downstreamport1HsRiseFall", "2"}},
     .pokes = {},
     .edits = {{0x64C8, C, 0xF7}, {0x64C8, S, 0x08}}},
    {.name = "PortMappingWithSelect",
     .pairs = {{"port1mapping", "2"}},
     .pokes = {},
     .edits = {{0x30FB, C, 0x0D}, {0x30FB, S, 0x02}, {0x3C00, S, 0x20}}},
    {.name = "NumberOfPortsWithController",
     .pairs = {{"numberofports", "4"}, {"hceenable", "1"}},
     .pokes = {},
     .edits = {{0x3008, S, 0x08}, {0x3009, S, 0x20}, {0x30FD, W, 0x00}, {0x4130, W, 0x01}}},
    {.name = "NumberOfPortsControllerOff",
     .pairs = {{"numberofports", "4"}, {"hceenable", "0"}},
     .pokes = {},
     .edits = {{0x3008, S, 0x08}, {0x3009, C, 0x20}, {0x30FD, W, 0x00}, {0x3C10, C, 0x10}, {0x4130, W, 0x02}}},
    {.name = "NumberOfPortsZeroControllerUp",
     .pairs = {{"numberofports", "0"}},
     .pokes = {{0x4130, {0x01}}},
     .edits = {{0x3008, S, 0x08}, {0x30FD, W, 0x01}, {0x30FD, W, 0x00}}},
    {.name = "MaxPowerBusOnly", .pairs = {{"hubcmaxpowerbus", "6"}}, .pokes = {}, .edits = {{0x300F, W, 0x06}}},
    {.name = "MaxPowerSelfAsGiven", .pairs = {{"maxpowerself", "32"}}, .pokes = {}, .edits = {{0x300C, W, 0x32}}},
    {.name = "FlexConnect", .pairs = {{"flexconnect", "2"}}, .pokes = {}, .edits = {{0x318E, S, 0x03}}},
    {.name = "FlexConnectOff", .pairs = {{"flexconnect", "0"}}, .pokes = {}, .edits = {{0x318E, C, 0x03}}},
    {.name = "LanguageIdHighFirst",
     .pairs = {{"languageid", "0409"}},
     .pokes = {},
     .edits = {{0x3011, W, 0x04}, {0x3012, W, 0x09}}},
    {.name = "UsbvcdHighFirst",
     .pairs = {{"usbvcd", "0x0102"}},
     .pokes = {},
     .edits = {{0x3108, W, 0x01}, {0x3109, W, 0x02}}},
    {.name = "HceLanguageIdLowFirst",
     .pairs = {{"hce_languageid", "0409"}},
     .pokes = {},
     .edits = {{0x4196, W, 0x09}, {0x4197, W, 0x04}}},
    {.name = "VidLowFirst", .pairs = {{"vid", "1D5C"}}, .pokes = {}, .edits = {{0x3000, W, 0x5C}, {0x3001, W, 0x1D}}},
    {.name = "NoEditsForEnablesAndUsb3Strings",
     .pairs = {{"enableport1", "0"}, {"usb3manufacturer", "Maker"}, {"eopenable", "0"}},
     .pokes = {},
     .edits = {{0x3006, C, 0x08}}},
    {.name = "Port5FollowsTheGenericRule",
     .pairs = {{"nrdeviceport5", "1"}},
     .pokes = {},
     .edits = {{0x3009, S, 0x20}}},
};

class Qhb6390Rule : public ::testing::TestWithParam<Qhb6390RuleCase> {};

TEST_P(Qhb6390Rule, EditsInBlockOrder) {
    const Qhb6390RuleCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            const Conversion out = Convert(kQhb6398, c.pairs, c.pokes);
            EXPECT_TRUE(out.ok);
            EXPECT_TRUE(out.writerEmpty);
            // The decoded comparison shows which edit differs. The hex comparison after it also
            // catches a block that carries the same edits in different bytes.
            EXPECT_EQ(Decode(out.block), c.edits);
            EXPECT_EQ(ToHex(out.block), ToHex(Encode(c.edits)));
        },
        OtpBench());
    // The expectations inside the lambda count through the child's result, so this check must stay
    // even though the log is examined separately.
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "otp config block generated successfully")) << r.log;
}

// GoogleTest requires the generated names to be unique within the suite and made of letters,
// digits and underscores, so new cases need names of that form.
INSTANTIATE_TEST_SUITE_P(Rules, Qhb6390Rule, ::testing::ValuesIn(kQhb6390Rules), hf2test::CaseName());

// "numberofports" "0" on a hub of the QHB63 line whose controller is off writes the "port5mapping"
// register twice; the sort puts the 0x00 first.
TEST(Qhb6390NumberOfPorts, ZeroWholeBlock) {
    auto r = RunWithLog(
        [] {
            const Conversion out = Convert(kQhb6398, {{"numberofports", "0"}});
            ASSERT_TRUE(out.ok);
            // In these bytes 80 introduces an address, FE changes the mode, and a length precedes
            // the data. FE 01 selects setting bits for 0x3008, FE 00 returns to plain writes, and
            // the two writes to 0x30FD and the one to 0x4130 then need no further mode change. FF
            // ends the block. The order of the two 0x30FD writes decides which value stays, here
            // 0x01.
            EXPECT_EQ(ToHex(out.block), "80 30 08 FE 01 01 08 80 30 FD FE 00 01 00 80 30 FD 01 01 80 41 30 01 02 FF");
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

TEST(Qhb6390MaxPowerSelf, OneLessWithFlagsAndZeroRefused) {
    auto r = RunWithLog(
        [] {
            // This mark changes the result for maxpowerself: "32" now gives 0x31, where the same
            // pair in the rule table gives 0x32.
            const uint8_t index = MarkRunsFromSpi(OpenBenchHub(kQhb6398));
            const Conversion less = ConvertOn(index, {{"maxpowerself", "32"}});
            ASSERT_TRUE(less.ok);
            EXPECT_EQ(Decode(less.block), (std::vector<Edit>{{0x300C, W, 0x31}}));
            // The successful conversion left its file behind. Removing it keeps that leftover from
            // being taken for output of the refused conversion below.
            std::filesystem::remove("bConfig.cfg");
            // The eopenable pair is valid and would encode by itself, so the empty writer shows
            // that one refused value discards the edits of the whole conversion. Zero has no byte
            // value one less than itself.
            const Conversion zero = ConvertOn(index, {{"eopenable", "1"}, {"maxpowerself", "0"}});
            EXPECT_FALSE(zero.ok);
            EXPECT_FALSE(zero.fileWritten);
            EXPECT_TRUE(zero.writerEmpty);
            EXPECT_EQ(zero.lastError, HUB_ERR_OUT_OF_RANGE);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "refused")) << r.log;
}

// One conversion that must fail as a whole, either because a register read fails or because the
// pairs themselves cannot be converted.
struct Qhb6390FailCase {
    const char* name;
    Pairs pairs;
    // Zero also skips the step that arms the failure, so address 0x0000 cannot be used as a
    // failing read.
    uint16_t readAt;  // 0: no read fails
    uint32_t error;
};
void PrintTo(const Qhb6390FailCase& c, std::ostream* os) { *os << c.name; }

// The read cases cover registers that a rule consults before it can choose its edits. The
// unsupported cases hold a value that matches no rule and so leaves nothing to encode. The
// remaining cases put a good eopenable pair before a bad one, such as "1FF", which exceeds a byte,
// to show that the good edit is not written alone.
const Qhb6390FailCase kQhb6390Failures[] = {
    {.name = "CompoundRead", .pairs = {{"nrdeviceport1", "0"}}, .readAt = 0x3009, .error = HUB_ERR_OS},
    {.name = "CompoundControllerRead", .pairs = {{"nrdeviceport1", "0"}}, .readAt = 0x4130, .error = HUB_ERR_OS},
    {.name = "NumberOfPortsRead", .pairs = {{"numberofports", "4"}}, .readAt = 0x4130, .error = HUB_ERR_OS},
    {.name = "BatteryOtherOnlyEncodesNothing",
     .pairs = {{"downstreamBCsettingport1", "3"}},
     .readAt = 0,
     .error = HUB_ERR_UNSUPPORTED},
    {.name = "HubControllerOtherEncodesNothing",
     .pairs = {{"hceenable", "3"}},
     .readAt = 0,
     .error = HUB_ERR_UNSUPPORTED},
    {.name = "NumberNotAByte",
     .pairs = {{"eopenable", "1"}, {"hubcmaxpowerself", "1FF"}},
     .readAt = 0,
     .error = HUB_ERR_OUT_OF_RANGE},
    {.name = "PortModelNoNumber",
     .pairs = {{"eopenable", "1"}, {"nrdeviceport2", "yes"}},
     .readAt = 0,
     .error = HUB_ERR_OUT_OF_RANGE},
    {.name = "XdataProgramMissing",
     .pairs = {{"eopenable", "1"}, {"xdataprogram", "none.ini"}},
     .readAt = 0,
     .error = HUB_ERR_OTPGEN_CONFIG},
};

class Qhb6390Failure : public ::testing::TestWithParam<Qhb6390FailCase> {};

TEST_P(Qhb6390Failure, NothingWritten) {
    const Qhb6390FailCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            const uint8_t index = OpenBenchHub(kQhb6398);
            // 255 means no hub was opened. The assertion leaves the lambda at once, so no
            // conversion runs on an unusable index.
            ASSERT_NE(index, 255);
            if (c.readAt) {
                // The conversion inside the callback must still succeed, which proves that the
                // pairs are valid; the failing read strikes the conversion after it. Its output
                // file is then removed so that fileWritten reflects the failed run.
                ASSERT_TRUE(FailFirstReadAt(kQhb6398, c.readAt, [&] { EXPECT_TRUE(ConvertOn(index, c.pairs).ok); }));
                std::filesystem::remove("bConfig.cfg");
            }
            const Conversion out = ConvertOn(index, c.pairs);
            EXPECT_FALSE(out.ok);
            EXPECT_FALSE(out.fileWritten);
            EXPECT_TRUE(out.writerEmpty);
            EXPECT_EQ(out.lastError, c.error);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    // This message is expected for failed reads; refused values are judged by their error code.
    if (c.readAt) {
        EXPECT_TRUE(Contains(r.log, "Failed : ServicesHelp::QHB6390_program_widgets_values")) << r.log;
    }
}

INSTANTIATE_TEST_SUITE_P(Qhb6390, Qhb6390Failure, ::testing::ValuesIn(kQhb6390Failures), hf2test::CaseName());

}  // namespace
