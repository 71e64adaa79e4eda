// The QHB31XX programmer's special widgets on the default bench's QHB31XX hub: each rule to the edits
// of its block, in block order, with the registers it reads preset; refusals and failed reads.
#include <gtest/gtest.h>

#include "src/HF2/hubaccess/base/HubTypes.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/widgets/WidgetProgramBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

struct Qhb31xxRuleCase {
    const char* name;
    Pairs pairs;
    Pokes pokes;
    std::vector<Edit> edits;  // in block order
};
void PrintTo(const Qhb31xxRuleCase& c, std::ostream* os) { *os << c.name; }

// Without "numberofports" the USB 3 mapping comes from the per-port bytes at 0x3C00: all zero here,
// so the ports map to 1, 2, 3, 4.
const Qhb31xxRuleCase kQhb31xxRules[] = {
    {.name = "Uuid",
     .pairs = {{"usb3uuid", "0102030405060708090A0B0C0D0E0F10"}},
     .pokes = {},
     .edits = {{0x448E, W, 0x10},
               {0x448F, W, 0x0F},
               {0x4490, W, 0x0E},
               {0x4491, W, 0x0D},
               {0x4492, W, 0x0C},
               {0x4493, W, 0x0B},
               {0x4494, W, 0x0A},
               {0x4495, W, 0x09},
               {0x4496, W, 0x08},
               {0x4497, W, 0x07},
               {0x4498, W, 0x06},
               {0x4499, W, 0x05},
               {0x449A, W, 0x04},
               {0x449B, W, 0x03},
               {0x449C, W, 0x02},
               {0x449D, W, 0x01}}},
    {.name = "UuidOddDigitsFirstAlone",
     .pairs = {{"usb3uuid", "102030405060708090A0B0C0D0E0F10"}},
     .pokes = {},
     .edits = {{0x448E, W, 0x10},
               {0x448F, W, 0x0F},
               {0x4490, W, 0x0E},
               {0x4491, W, 0x0D},
               {0x4492, W, 0x0C},
               {0x4493, W, 0x0B},
               {0x4494, W, 0x0A},
               {0x4495, W, 0x09},
               {0x4496, W, 0x08},
               {0x4497, W, 0x07},
               {0x4498, W, 0x06},
               {0x4499, W, 0x05},
               {0x449A, W, 0x04},
               {0x449B, W, 0x03},
               {0x449C, W, 0x02},
               {0x449D, W, 0x01}}},
    {.name = "NonRemovableGivenSetsCompound",
     .pairs = {{"nrdeviceport1", "1"}},
     .pokes = {},
     .edits = {{0x3007, S, 0x08}, {0x3009, S, 0x02}}},
    {.name = "NonRemovableNoneClearsCompound",
     .pairs = {{"nrdeviceport1", "0"}},
     .pokes = {},
     .edits = {{0x3007, C, 0x08}, {0x3009, C, 0x02}}},
    {.name = "NonRemovableFromHubSetsCompound",
     .pairs = {{"nrdeviceport1", "0"}},
     .pokes = {{0x3009, {0x10}}},
     .edits = {{0x3007, S, 0x08}, {0x3009, C, 0x02}}},
    {.name = "HubControllerOnSetsCompound",
     .pairs = {{"nrdeviceport1", "0"}},
     .pokes = {{0x4130, {0x01}}},
     .edits = {{0x3007, S, 0x08}, {0x3009, C, 0x02}}},
    {.name = "HubControllerOffClearsCompound",
     .pairs = {{"nrdeviceport1", "0"}, {"hceenable", "0"}},
     .pokes = {{0x4130, {0x01}}},
     .edits = {{0x3007, C, 0x08}, {0x3009, C, 0x02}, {0x4130, W, 0x00}}},
    {.name = "CompoundOnceForTwoPorts",
     .pairs = {{"nrdeviceport1", "0"}, {"nrdeviceport2", "1"}},
     .pokes = {},
     .edits = {{0x3007, S, 0x08}, {0x3009, S, 0x04}, {0x3009, C, 0x02}}},
    {.name = "Usb3NonRemovableShiftsByMapping",
     .pairs = {{"usb3nrdeviceport1", "1"}},
     .pokes = {},
     .edits = {{0x3C00, S, 0x10}, {0x44A3, S, 0x04}, {0x44AA, S, 0x02}}},
    {.name = "Usb3NonRemovableMappedPort",
     .pairs = {{"usb3nrdeviceport2", "1"}},
     .pokes = {{0x3C00, {0x20}}},
     .edits =  // port 1 out: port 2 maps to 1
     {{0x3C04, S, 0x10}, {0x44A3, S, 0x04}, {0x44AA, S, 0x02}}},
    {.name = "Usb3NonRemovableOffPrmtClearAlready",
     .pairs = {{"usb3nrdeviceport1", "0"}},
     .pokes = {},
     .edits = {{0x44AA, C, 0x02}}},
    {.name = "Usb3NonRemovableOffPrmtSet",
     .pairs = {{"usb3nrdeviceport1", "0"}},
     .pokes = {{0x3C00, {0x10}}},
     .edits = {{0x3C00, C, 0x10}, {0x44AA, C, 0x02}}},
    {.name = "TwoUsb3CompoundsMerged",
     .pairs = {{"usb3nrdeviceport1", "1"}, {"usb3nrdeviceport2", "1"}},
     .pokes = {},
     .edits = {{0x3C00, S, 0x10}, {0x3C04, S, 0x10}, {0x44A3, S, 0x04}, {0x44AA, S, 0x06}}},
    {.name = "Usb3FirstLeavesNoUsb2Compound",
     .pairs = {{"usb3nrdeviceport1", "1"}, {"nrdeviceport1", "1"}},
     .pokes = {},
     .edits = {{0x3009, S, 0x02}, {0x3C00, S, 0x10}, {0x44A3, S, 0x04}, {0x44AA, S, 0x02}}},
    {.name = "FlexConnectFromRom", .pairs = {{"flexconnect", "1"}}, .pokes = {}, .edits = {{0x318E, S, 0x01}}},
    {.name = "FlexConnectOffFromRom", .pairs = {{"flexconnect", "2"}}, .pokes = {}, .edits = {{0x318E, C, 0x01}}},
    {.name = "CdcDisable", .pairs = {{"cdcenable", "0"}}, .pokes = {}, .edits = {{0x4140, W, 0x00}}},
    {.name = "CdcEnableAnyOtherText", .pairs = {{"cdcenable", "5"}}, .pokes = {}, .edits = {{0x4140, W, 0x01}}},
    {.name = "HubPowerOnClearsUsb3Twin",
     .pairs = {{"hubpower", "1"}},
     .pokes = {},
     .edits = {{0x3006, S, 0x80}, {0x3840, C, 0x08}}},
    {.name = "HubPowerOffSetsUsb3Twin",
     .pairs = {{"hubpower", "0"}},
     .pokes = {},
     .edits = {{0x3006, C, 0x80}, {0x3840, S, 0x08}}},
    {.name = "CompoundWithUsb3Twin",
     .pairs = {{"compound", "1"}},
     .pokes = {},
     .edits = {{0x3007, S, 0x08}, {0x44A3, S, 0x04}}},
    {.name = "BatteryChargingOncePerCall",
     .pairs = {{"enableport1", "0"}, {"downstreamBCsettingport1", "1"}, {"downstreamBCsettingport2", "2"}},
     .pokes = {},
     .edits = {{0x411D, S, 0xC0}, {0x411D, C, 0x80}, {0x413C, W, 0xA1}, {0x413D, W, 0xD5}}},
    {.name = "BatteryChargingOther",
     .pairs = {{"downstreamBCsettingport1", "3"}, {"downstreamBCsettingport2", "0"}},
     .pokes = {},
     .edits = {{0x413D, W, 0x00}}},
    {.name = "HubControllerEnable",
     .pairs = {{"hceenable", "1"}, {"hceenable", "7"}},
     .pokes = {},
     .edits = {{0x4130, W, 0x01}}},
    {.name = "SuspendIndication",
     .pairs = {{"suspendindication", "2"}, {"suspendindication", "0"}},
     .pokes = {},
     .edits = {{0x3008, S, 0x10}}},
    {.name = "LpmOn",
     .pairs = {{"lpmenable", "1"}},
     .pokes = {},
     .edits = {{0x3008, C, 0x04}, {0x3104, C, 0x02}, {0x3108, W, 0x02}, {0x3109, W, 0x10}}},
    {.name = "LpmOff",
     .pairs = {{"lpmenable", "0"}},
     .pokes = {},
     .edits = {{0x3008, S, 0x04}, {0x3104, S, 0x02}, {0x3108, W, 0x02}, {0x3109, W, 0x00}}},
    {.name = "RiseFallClearsTheWholeByte",
     .pairs = {{"upstreamHsRiseFall", "1"}},
     .pokes = {},
     .edits = {{0x60C8, C, 0xFB}, {0x60C8, S, 0x04}}},
    {.name = "PortMappings",
     .pairs = {{"port1mapping", "0"}, {"port2mapping", "3"}},
     .pokes = {},
     .edits = {{0x300A, S, 0x02},
               {0x300A, C, 0x04},
               {0x300B, S, 0x02},
               {0x300B, C, 0x04},
               {0x30FB, S, 0x30},
               {0x30FB, C, 0xCF}}},
    {.name = "Usb3MappingOnlyItsSelect",
     .pairs = {{"usb3port1mapping", "0"}, {"usb3port2mapping", "2"}},
     .pokes = {},
     .edits = {{0x3C00, S, 0x20}, {0x3C04, C, 0x20}}},
    {.name = "MaxPowerWithUsb3Quarter",
     .pairs = {{"hubcmaxpowerbus", "6"}, {"hubcmaxpowerself", "FA"}},
     .pokes = {},
     .edits = {{0x300E, W, 0xFA}, {0x300F, W, 0x06}, {0x44A6, W, 0x02}, {0x44A6, W, 0x3F}}},
    {.name = "EnablesOnlyInThePortModel",
     .pairs = {{"enableport1", "0"}, {"usb3enableport2", "0"}, {"eopenable", "1"}},
     .pokes = {},
     .edits = {{0x3006, S, 0x08}}},
    {.name = "Port5FollowsTheGenericRule",
     .pairs = {{"nrdeviceport5", "1"}},
     .pokes = {},
     .edits = {{0x3009, S, 0x20}}},
    {.name = "XdataEntry",
     .pairs = {{"xdataentry", "XMODE_SET_BITS+3008+10"}},
     .pokes = {},
     .edits = {{0x3008, S, 0x10}}},
    // A text without "+" holds no edit.
    {.name = "XdataEntryWithoutPlusAddsNothing",
     .pairs = {{"xdataentry", "3008"}, {"xdataentry", "XMODE_SET_BITS+3008+10"}},
     .pokes = {},
     .edits = {{0x3008, S, 0x10}}},
    {.name = "XdataEntryGroups",
     .pairs = {{"xdataentry", "XMODE_WRITE_BYTE+3000+2404+XMODE_CLEAR_BITS+411d+04"}},
     .pokes = {},
     .edits = {{0x3000, W, 0x24}, {0x3001, W, 0x04}, {0x411D, C, 0x04}}},
    {.name = "XdataEntrySetAndClearOfOneAddress",
     .pairs = {{"xdataentry", "XMODE_SET_BITS+3008+10+XMODE_CLEAR_BITS+3008+01"}},
     .pokes = {},
     .edits = {{0x3008, C, 0x01}, {0x3008, S, 0x10}}},
};

class Qhb31xxRule : public ::testing::TestWithParam<Qhb31xxRuleCase> {};

TEST_P(Qhb31xxRule, EditsInBlockOrder) {
    const Qhb31xxRuleCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            const Conversion out = Convert(kQhb3198, c.pairs, c.pokes);
            EXPECT_TRUE(out.ok);
            EXPECT_TRUE(out.writerEmpty);
            EXPECT_EQ(Decode(out.block), c.edits);
            EXPECT_EQ(ToHex(out.block), ToHex(Encode(c.edits)));
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

INSTANTIATE_TEST_SUITE_P(Rules, Qhb31xxRule, ::testing::ValuesIn(kQhb31xxRules), hf2test::CaseName());

// Two edits of 0x411C, whose order the sort decides, pinned as the whole block.
TEST(Qhb31xxFlexConnect, FirmwareInSpiWholeBlock) {
    auto r = RunWithLog(
        [] {
            const uint8_t index = MarkRunsFromSpi(OpenBenchHub(kQhb3198));
            Apply(kQhb3198, {{0x411C, {0x02}}});
            const Conversion on = ConvertOn(index, {{"flexconnect", "1"}});
            ASSERT_TRUE(on.ok);
            EXPECT_EQ(ToHex(on.block), "80 31 8E FE 01 01 01 80 41 1C 01 01 80 41 1C FE 02 01 02 FF");
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    auto bit1Clear = RunWithLog(
        [] {
            const uint8_t index = MarkRunsFromSpi(OpenBenchHub(kQhb3198));
            const Conversion on = ConvertOn(index, {{"flexconnect", "1"}});
            ASSERT_TRUE(on.ok);
            EXPECT_EQ(Decode(on.block), (std::vector<Edit>{{0x318E, S, 0x01}, {0x411C, S, 0x01}}));
            const Conversion off = ConvertOn(index, {{"flexconnect", "0"}});
            ASSERT_TRUE(off.ok);
            EXPECT_EQ(Decode(off.block), (std::vector<Edit>{{0x318E, C, 0x01}, {0x411C, C, 0x03}}));
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(bit1Clear.child);
}

struct RefusalCase {
    const char* name;
    Pairs pairs;
    uint32_t error;
    const char* logged;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const RefusalCase kRefusals[] = {
    {.name = "Usb3MappingAbove4",
     .pairs = {{"eopenable", "1"}, {"usb3port1mapping", "5"}},
     .error = HUB_ERR_OUT_OF_RANGE,
     .logged = "refused"},
    {.name = "Usb3PortsAbove7",
     .pairs = {{"eopenable", "1"}, {"usb3numberofports", "8"}},
     .error = HUB_ERR_OUT_OF_RANGE,
     .logged = "refused"},
    {.name = "RiseFallAbove3",
     .pairs = {{"eopenable", "1"}, {"upstreamHsRiseFall", "4"}},
     .error = HUB_ERR_OUT_OF_RANGE,
     .logged = "refused"},
    {.name = "PortMappingAboveNibble",
     .pairs = {{"eopenable", "1"}, {"port1mapping", "10"}},
     .error = HUB_ERR_OUT_OF_RANGE,
     .logged = "refused"},
    {.name = "MaxPowerAboveByte",
     .pairs = {{"eopenable", "1"}, {"hubcmaxpowerbus", "100"}},
     .error = HUB_ERR_OUT_OF_RANGE,
     .logged = "refused"},
    {.name = "UuidAbove16Bytes",
     .pairs = {{"eopenable", "1"}, {"usb3uuid", "1" + std::string(32, '0')}},
     .error = HUB_ERR_OUT_OF_RANGE,
     .logged = "refused"},
    {.name = "UuidNoNumber",
     .pairs = {{"eopenable", "1"}, {"usb3uuid", "0102-0304"}},
     .error = HUB_ERR_OUT_OF_RANGE,
     .logged = "refused"},
    {.name = "XdataEntryNotWholeGroups",
     .pairs = {{"eopenable", "1"}, {"xdataentry", "XMODE_SET_BITS+3008"}},
     .error = HUB_ERR_OTPGEN_CONFIG,
     .logged = "xdataentry"},
    {.name = "XdataEntryUnknownKeyword",
     .pairs = {{"eopenable", "1"}, {"xdataentry", "XMODE_SET_BYTE+3008+10"}},
     .error = HUB_ERR_OTPGEN_CONFIG,
     .logged = "xdataentry"},
    {.name = "XdataEntryLongAddress",
     .pairs = {{"eopenable", "1"}, {"xdataentry", "XMODE_SET_BITS+13008+10"}},
     .error = HUB_ERR_OTPGEN_CONFIG,
     .logged = "xdataentry"},
    {.name = "XdataEntryOddData",
     .pairs = {{"eopenable", "1"}, {"xdataentry", "XMODE_SET_BITS+3008+101"}},
     .error = HUB_ERR_OTPGEN_CONFIG,
     .logged = "xdataentry"},
    {.name = "XdataEntryNoData",
     .pairs = {{"eopenable", "1"}, {"xdataentry", "XMODE_SET_BITS+3008+"}},
     .error = HUB_ERR_OTPGEN_CONFIG,
     .logged = "xdataentry"},
    {.name = "XdataEntryIniText",
     .pairs = {{"eopenable", "1"}, {"xdataentry", "XMODE_SET_BITS+3008+10\nXWRE_3000=00"}},
     .error = HUB_ERR_OTPGEN_CONFIG,
     .logged = "xdataentry"},
    // The temporary ini file would give the repeat the first edit's data.
    {.name = "XdataEntryRepeatedEdit",
     .pairs = {{"eopenable", "1"}, {"xdataentry", "XMODE_SET_BITS+3008+01+XMODE_SET_BITS+3008+02"}},
     .error = HUB_ERR_OTPGEN_CONFIG,
     .logged = "given twice"},
    {.name = "XdataEntryRepeatedEditOtherCase",
     .pairs = {{"eopenable", "1"}, {"xdataentry", "XMODE_WRITE_BYTE+300a+01+XMODE_WRITE_BYTE+300A+02"}},
     .error = HUB_ERR_OTPGEN_CONFIG,
     .logged = "given twice"},
    {.name = "StringTooLong",
     .pairs = {{"eopenable", "1"}, {"manufacturer", std::string(127, 'M')}},
     .error = HUB_ERR_UNSUPPORTED,
     .logged = "longer than its descriptor holds"},
    {.name = "XdataProgramMissing",
     .pairs = {{"eopenable", "1"}, {"xdataprogram", "missing.ini"}},
     .error = HUB_ERR_OTPGEN_CONFIG,
     .logged = "file not found"},
};

class Qhb31xxRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Qhb31xxRefusal, NothingWritten) {
    const RefusalCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            const Conversion out = Convert(kQhb3198, c.pairs);
            EXPECT_FALSE(out.ok);
            EXPECT_FALSE(out.fileWritten);
            EXPECT_TRUE(out.writerEmpty);
            EXPECT_EQ(out.lastError, c.error);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, c.logged)) << r.log;
}

INSTANTIATE_TEST_SUITE_P(Values, Qhb31xxRefusal, ::testing::ValuesIn(kRefusals), hf2test::CaseName());

// The user's own "iConfig.ini" stays as it was, and the temporary file is gone afterwards.
TEST(Qhb31xxXdata, EntryUsesAFreshFileAndRemovesIt) {
    auto r = RunWithLog(
        [] {
            WriteText("iConfig.ini", "[OTPGEN_CONFIG]\nXWRE_3000=99\n");
            const Conversion out = Convert(kQhb3198, {{"xdataentry", "XMODE_SET_BITS+3008+10"}});
            ASSERT_TRUE(out.ok);
            EXPECT_EQ(Decode(out.block), (std::vector<Edit>{{0x3008, S, 0x10}}));
            EXPECT_EQ(ReadText("iConfig.ini"), "[OTPGEN_CONFIG]\nXWRE_3000=99\n");
            size_t files = 0;
            for (const auto& e : std::filesystem::directory_iterator("."))
                if (e.path().filename().string().rfind("iConfig", 0) == 0) ++files;
            EXPECT_EQ(files, 1u);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

TEST(Qhb31xxXdata, ProgramReadsTheNamedFileAndKeepsIt) {
    auto r = RunWithLog(
        [] {
            WriteText("patch.ini", "[OTPGEN_CONFIG]\nXSET_411d=04\nXWRE_3010=12 34\n");
            const Conversion out = Convert(kQhb3198, {{"xdataprogram", "patch.ini"}});
            ASSERT_TRUE(out.ok);
            EXPECT_EQ(Decode(out.block), (std::vector<Edit>{{0x3010, W, 0x12}, {0x3011, W, 0x34}, {0x411D, S, 0x04}}));
            EXPECT_TRUE(Exists("patch.ini"));
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

// A list that would need more than its 2048 records is refused; 2048 still fit.
TEST(Qhb31xxRecords, BoundedList) {
    auto r = RunWithLog(
        [] {
            const uint8_t index = OpenBenchHub(kQhb3198);
            ASSERT_NE(index, 255);
            const Conversion fits = ConvertOn(index, Pairs(2048, {"eopenable", "1"}));
            EXPECT_TRUE(fits.ok);
            std::filesystem::remove("bConfig.cfg");
            const Conversion over = ConvertOn(index, Pairs(2049, {"eopenable", "1"}));
            EXPECT_FALSE(over.ok);
            EXPECT_FALSE(over.fileWritten);
            EXPECT_TRUE(over.writerEmpty);
            EXPECT_EQ(over.lastError, HUB_ERR_UNSUPPORTED);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "more than 2048 register edits")) << r.log;
}

TEST(Qhb31xxRecords, XdataProgramBeyondTheBound) {
    auto r = RunWithLog(
        [] {
            std::string ini = "[OTPGEN_CONFIG]\n";
            for (int i = 0; i < 100; ++i) ini += "XWRE_" + std::to_string(1000 + i) + "=01\n";
            WriteText("big.ini", ini);
            Pairs pairs(2000, {"eopenable", "1"});
            pairs.push_back({"xdataprogram", "big.ini"});
            const Conversion out = Convert(kQhb3198, pairs);
            EXPECT_FALSE(out.ok);
            EXPECT_FALSE(out.fileWritten);
            EXPECT_EQ(out.lastError, HUB_ERR_UNSUPPORTED);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

// A failed register read ends the call: no file, the reason in the last error and the log.
struct ReadCase {
    const char* name;
    Pairs pairs;
    uint16_t address;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

const ReadCase kReads[] = {
    {"DerivedMapping", {{"eopenable", "1"}}, 0x3C08},
    {"NonRemovable", {{"nrdeviceport1", "0"}}, 0x3009},
    {"CompoundController", {{"nrdeviceport1", "0"}}, 0x4130},
    {"Prmt", {{"usb3nrdeviceport2", "1"}}, 0x3C04},
    {"Usb3Compound",
     {{"usb3nrdeviceport1", "0"}, {"usb3nrdeviceport2", "0"}, {"usb3nrdeviceport3", "0"}, {"usb3nrdeviceport4", "0"}},
     0x4175},
    {"FlexConnect", {{"flexconnect", "1"}}, 0x411C},
};

class Qhb31xxRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Qhb31xxRead, FailedReadFailsTheConversion) {
    const ReadCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            uint8_t index = OpenBenchHub(kQhb3198);
            ASSERT_NE(index, 255);
            if (c.address == 0x411C) MarkRunsFromSpi(index);
            ASSERT_TRUE(FailFirstReadAt(kQhb3198, c.address, [&] { EXPECT_TRUE(ConvertOn(index, c.pairs).ok); }));
            std::filesystem::remove("bConfig.cfg");
            const Conversion out = ConvertOn(index, c.pairs);
            EXPECT_FALSE(out.ok);
            EXPECT_FALSE(out.fileWritten);
            EXPECT_TRUE(out.writerEmpty);
            EXPECT_EQ(out.lastError, HUB_ERR_OS);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "Failed : ServicesHelp::QHB31xx_program_widgets_values")) << r.log;
}

INSTANTIATE_TEST_SUITE_P(Reads, Qhb31xxRead, ::testing::ValuesIn(kReads), hf2test::CaseName());

}  // namespace
