// The dispatcher and the ".json" road on the default bench: a file of generic widgets, special
// widgets and strings programmed into the QHB31XX and QHB6390 hubs and read back after their reset,
// or only converted; families without a programmer refused; the writer member empty on every road.
#include <gtest/gtest.h>

#include "sim/Faults.h"
#include "sim/tools/ClassFilter.h"
#include "src/HF2/hubaccess/base/HubTypes.h"
#include "src/HF2/hubservices/otp/OtpArea.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/widgets/WidgetProgramBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

struct Widget {
    const char* name;
    const char* value;     // in the file
    const char* readName;  // read back under this name ("" not read)
    const char* readBack;  // what the reader answers after the reset
};

// Numbers are taken as hex, with or without 0x, and reported in decimal: did 0x0123 comes back as
// 291 and maxpowerself 32 as 50. xdataentry is checked through another widget: its write of 64 at
// 300D shows up in maxpowerbus as 100.
const std::vector<Widget> kQhb31xxFile = {
    {.name = "did", .value = "0x0123", .readName = "did", .readBack = "291"},
    {.name = "eopenable", .value = "1", .readName = "eopenable", .readBack = "1"},
    {.name = "portocs", .value = "4", .readName = "portocs", .readBack = "4"},
    {.name = "maxpowerself", .value = "32", .readName = "maxpowerself", .readBack = "50"},
    {.name = "usb3did", .value = "0x0102", .readName = "usb3did", .readBack = "258"},
    {.name = "hubpower", .value = "0", .readName = "hubpower", .readBack = "0"},
    {.name = "suspendindication", .value = "2", .readName = "suspendindication", .readBack = "2"},
    {.name = "lpmenable", .value = "1", .readName = "lpmenable", .readBack = "1"},
    {.name = "downstreamBCsettingport1", .value = "1", .readName = "downstreamBCsettingport1", .readBack = "1"},
    {.name = "cdcenable", .value = "1", .readName = "cdcenable", .readBack = "1"},
    {.name = "upstreamHsRiseFall", .value = "2", .readName = "upstreamHsRiseFall", .readBack = "2"},
    {.name = "hubcmaxpowerbus", .value = "6", .readName = "hubcmaxpowerbus", .readBack = "6"},
    {.name = "usb3uuid",
     .value = "0102030405060708090a0b0c0d0e0f10",
     .readName = "usb3uuid",
     .readBack = "0102030405060708090a0b0c0d0e0f10"},
    {.name = "xdataentry", .value = "XMODE_WRITE_BYTE+300D+64", .readName = "maxpowerbus", .readBack = "100"},
    {.name = "manufacturer", .value = "Acme", .readName = "manufacturer", .readBack = "Acme"},
    {.name = "product", .value = "Hub Seven", .readName = "product", .readBack = "Hub Seven"},
    {.name = "usb3manufacturer", .value = "Acme3", .readName = "usb3manufacturer", .readBack = "Acme3"},
};

// Here xdataprogram names a file instead of a value. The patch.ini that the tests write sets 300e
// to hex 12, which hubcmaxpowerself reports as 18; did 0456 likewise comes back as 0x456 = 1110.
const std::vector<Widget> kQhb6390File = {
    {.name = "did", .value = "0456", .readName = "did", .readBack = "1110"},
    {.name = "eopenable", .value = "0", .readName = "eopenable", .readBack = "0"},
    {.name = "maxpowerself", .value = "20", .readName = "maxpowerself", .readBack = "32"},
    {.name = "languageid", .value = "0409", .readName = "languageid", .readBack = "1033"},
    {.name = "downstreamBCsettingport2", .value = "2", .readName = "downstreamBCsettingport2", .readBack = "2"},
    {.name = "flexconnect", .value = "1", .readName = "flexconnect", .readBack = "1"},
    {.name = "hubcmaxpowerbus", .value = "6", .readName = "hubcmaxpowerbus", .readBack = "6"},
    {.name = "xdataprogram", .value = "patch.ini", .readName = "hubcmaxpowerself", .readBack = "18"},
    {.name = "manufacturer", .value = "Maker", .readName = "manufacturer", .readBack = "Maker"},
    {.name = "product", .value = "Four Port Hub", .readName = "product", .readBack = "Four Port Hub"},
};

// Writes one name and value pair per line, with a comma after each but the last. Nothing is
// escaped, so a name or value must not hold a quote or a backslash.
void WriteJson(const std::string& path, const std::vector<Widget>& widgets) {
    std::string text = "{\r\n";
    for (size_t i = 0; i < widgets.size(); ++i)
        text += std::string("    \"") + widgets[i].name + "\": \"" + widgets[i].value + "\"" +
                (i + 1 < widgets.size() ? ",\r\n" : "\r\n");
    WriteText(path, text + "}\r\n");
}

struct HubCase {
    const char* name;
    BenchHub hub;
    // Points at one of the tables above, which live as long as the program, so copies of the case
    // share it.
    const std::vector<Widget>* file;
};
void PrintTo(const HubCase& c, std::ostream* os) { *os << c.name; }

const HubCase kHubs[] = {{"Qhb3198", kQhb3198, &kQhb31xxFile}, {"Qhb6398", kQhb6398, &kQhb6390File}};

class JsonRoad : public ::testing::TestWithParam<HubCase> {};

TEST_P(JsonRoad, ProgrammedIntoOneBlockAndReadBack) {
    const HubCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            WriteJson("hub.json", *c.file);
            // Written for both hubs, though only the QHB6390 table refers to it.
            WriteText("patch.ini", "[OTPGEN_CONFIG]\nXWRE_300e=12\n");
            uint8_t index = OpenBenchHub(c.hub);
            ASSERT_NE(index, 255);
            // The flag is global and picks the road, so it is set before the call: 0 programs the
            // hub, 1 stops at the file.
            g_CmdFlags.convertOnly = 0;
            L3Services& s = GetL3Services();
            ASSERT_TRUE(s.program_json_file("hub.json", index)) << s.GetTlvnUsbLastErr(index);
            EXPECT_EQ(s.m_pBinWriter, nullptr);
            // The programming road leaves its block in bConfig.cfg too, which gives the bytes to
            // look for in the area.
            const Bytes block = FileBytes("bConfig.cfg");
            const size_t size = HubModel(c.hub).Otp().size();
            EXPECT_EQ(AreaBytes(c.hub, 2, block.size()), block) << "the block at the start of the data";
            // The last eight bytes of the area start with this mark once a block is programmed,
            // and a second block would put it eight bytes lower as well. In an area of 8192 bytes
            // those places are 8184 and 8176.
            EXPECT_EQ(AreaBytes(c.hub, size - 8, 3), Hex("49 44 58"));
            EXPECT_NE(AreaBytes(c.hub, size - 16, 3), Hex("49 44 58")) << "one block only";

            // The new settings are read back after the reset, under the index that the reopening
            // returns.
            index = ReopenAfterReset(c.hub, index);
            ASSERT_NE(index, 255);
            std::vector<std::string> names, values, expected;
            for (const Widget& w : *c.file) {
                names.push_back(w.readName);
                expected.push_back(w.readBack);
            }
            ASSERT_TRUE(s.get_widgets_values(values, names, index));
            EXPECT_EQ(values, expected);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "otp config block programmed successfully")) << r.log;
}

TEST_P(JsonRoad, ConvertOnlyWritesTheFileAndLeavesOtp) {
    const HubCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            WriteJson("hub.json", *c.file);
            WriteText("patch.ini", "[OTPGEN_CONFIG]\nXWRE_300e=12\n");
            const uint8_t index = OpenBenchHub(c.hub);
            ASSERT_NE(index, 255);
            g_CmdFlags.convertOnly = 1;
            // Counted after opening, so that only writes made by the conversion change the number.
            const size_t writes = OtpWritesAny(c.hub);
            ASSERT_TRUE(GetL3Services().program_json_file("hub.json", index));
            EXPECT_EQ(GetL3Services().m_pBinWriter, nullptr);
            EXPECT_TRUE(AreaBlank(c.hub));
            // An unchanged count goes further than a blank area: a write that altered no byte
            // would still show here.
            EXPECT_EQ(OtpWritesAny(c.hub), writes);
            EXPECT_FALSE(Decode(FileBytes("bConfig.cfg")).empty());
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_FALSE(Contains(r.log, "otp config block programmed")) << r.log;
}

INSTANTIATE_TEST_SUITE_P(DefaultBench, JsonRoad, ::testing::ValuesIn(kHubs), hf2test::CaseName());

// These plain tests can share the name JsonRoad, because the parameterised ones are registered as
// DefaultBench/JsonRoad. The failure is armed after opening, so it strikes the programming.
TEST(JsonRoad, ProgrammingFailureKeepsItsCode) {
    auto r = RunWithLog(
        [] {
            const uint8_t index = OpenBenchHub(kQhb6398);
            ASSERT_NE(index, 255);
            sim::Current().faults.Add(sim::FailCall("ctl:01", 31, 0));
            const Conversion out = ConvertOn(index, {{"eopenable", "1"}}, false);
            EXPECT_FALSE(out.ok);
            // The file is written before the hub is programmed, so it stays behind when
            // programming fails; the writer member is emptied on this road as well.
            EXPECT_TRUE(out.fileWritten);
            EXPECT_TRUE(out.writerEmpty);
            EXPECT_EQ(out.lastError, HUB_ERR_OS);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "otp config block programmed failed")) << r.log;
}

TEST(JsonRoad, UnreadableFileKeepsTheReadersCode) {
    auto r = RunWithLog(
        [] {
            const uint8_t index = OpenBenchHub(kQhb3198);
            ASSERT_NE(index, 255);
            // A missing file is reported with the JSON reader's code, and no block file appears
            // because the conversion has not begun.
            EXPECT_FALSE(GetL3Services().program_json_file("missing.json", index));
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), HUB_ERR_JSON_INVALID);
            EXPECT_FALSE(Exists("bConfig.cfg"));
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

// Puts the class filter in front on the bench; the qhb3391 hub of the next test is opened on this
// setup.
void WithFilter(sim::Machine& m) {
    sim::AddFilterServiceAndFile(m);
    sim::ListClassFilterFirst(m);
}

TEST(JsonDispatcher, FamilyWithoutProgrammerRefused) {
    auto r = RunWithLog(
        [] {
            // readName and readBack stay empty, since a refused file is not read back.
            WriteJson("hub.json", {{.name = "eopenable", .value = "1", .readName = "", .readBack = ""}});
            const uint8_t vsm = OpenBenchHub({"qhb3391", 0x3391});
            ASSERT_NE(vsm, 255);
            ASSERT_EQ(GetHubInstance()->GetHubRecord(vsm)->dwFamily, HUB_FAMILY_QHB3391);
            g_CmdFlags.convertOnly = 0;
            EXPECT_FALSE(GetL3Services().program_json_file("hub.json", vsm));
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(vsm), HUB_ERR_UNSUPPORTED);
            EXPECT_EQ(GetL3Services().m_pBinWriter, nullptr);
            EXPECT_FALSE(Exists("bConfig.cfg"));
            EXPECT_TRUE(AreaBlank({"qhb3391", 0x3391}));

            const uint8_t index = OpenBenchHub(kQhb3198);
            // Changes the live record after a normal opening, so the dispatcher meets a hub
            // without a family. ConvertOn stays on the convert-only road here, which has to refuse
            // it as well.
            GetHubInstance()->GetHubRecord(index)->dwFamily = HUB_FAMILY_NONE;
            const Conversion none = ConvertOn(index, {{"eopenable", "1"}});
            EXPECT_FALSE(none.ok);
            EXPECT_FALSE(none.fileWritten);
            EXPECT_EQ(none.lastError, HUB_ERR_UNSUPPORTED);
        },
        OtpBench({}, WithFilter));
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "has no widget programmer")) << r.log;
}

// A writer that an earlier conversion left behind is not leaked by the next one.
TEST(JsonDispatcher, WriterEmptyAfterEveryRoad) {
    auto r = RunWithLog(
        [] {
            const uint8_t index = OpenBenchHub(kQhb3198);
            ASSERT_NE(index, 255);
            // The inputs are a pair that other tests here convert, a seriallen on its own and a
            // vid whose value is no number. Whether each succeeds is left open; only the writer
            // member counts.
            for (const Pairs& pairs : {Pairs{{"eopenable", "1"}}, Pairs{{"seriallen", "1"}}, Pairs{{"vid", "zz"}}}) {
                const Conversion out = ConvertOn(index, pairs);
                EXPECT_TRUE(out.writerEmpty);
            }
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

// "hce_serial" alone starts the hub-controller string group (behind the language descriptor the hub
// holds); its pass through the generic rule adds nothing, and the serial reads back.
TEST(JsonRoad, HubControllerSerialAlone) {
    auto r = RunWithLog(
        [] {
            uint8_t index = OpenBenchHub(kQhb3198);
            ASSERT_NE(index, 255);
            // With convertOnly false the serial goes into the hub's OTP, and it is read after the
            // reset that follows.
            const Conversion out = ConvertOn(index, {{"hce_serial", "SN42"}}, false);
            ASSERT_TRUE(out.ok) << out.lastError;
            index = ReopenAfterReset(kQhb3198, index);
            std::vector<std::string> values;
            ASSERT_TRUE(GetL3Services().get_widgets_values(values, {"hce_serial"}, index));
            EXPECT_EQ(values, std::vector<std::string>{"SN42"});
        },
        OtpBench([](nlohmann::json& j) {
            auto& regs = j["hubs"]["qhb3198"]["registers"];
            // A string descriptor of four bytes: length 04, type 03, then language 0x0409 with its
            // low byte first. As presets these registers also hold after the reset.
            regs["0x4194"] = 0x04, regs["0x4195"] = 0x03, regs["0x4196"] = 0x09, regs["0x4197"] = 0x04;
        }));
    HF2_EXPECT_CHILD_PASSES(r.child);
}

}  // namespace
