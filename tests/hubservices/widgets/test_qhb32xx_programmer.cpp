// The QHB32XX widget programmer from widget pairs to the exact bytes of "bConfig.cfg", on register
// presets of the bench hub: the generic kinds, the special rules together with the sort and merge of
// their records, both roads for the compound decisions, the port map read from the hub, and the
// failures with the last error they leave.
#include <gtest/gtest.h>

#include <utility>

#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/widgets/WidgetProgrammers.h"
#include "tests/hubaccess/DriverInstallProbe.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/widgets/WidgetBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One programmer run that must succeed. The pokes go into the hub's registers before the call,
// because some rules read the hub to decide what to write: the lone pair usb3nrdeviceport3 = 1
// ends in a bitmap edit of 20 with one preset and of 02 with another.
struct BlockCase {
    const char* name;
    Pairs pairs;
    Pokes pokes;
    // 80 and two bytes set the address. FE 00, FE 01 and FE 02 switch to plain writes, setting
    // bits and clearing bits; a count and its data bytes follow, and FF ends the block. Before the
    // first FE the mode is a plain write. The mode outlasts a new address: in
    // PortMappingAndItsDisableBits the clear made for 0x300A and 0x300B is still in force at 80 30
    // FB 01 C0. The address moves past the data, and a byte from 81 up skips ahead by its low
    // seven bits.
    const char* block;  // "bConfig.cfg", byte by byte
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

// Programs the pairs into "bConfig.cfg" of the working directory; false with nothing written on failure.
bool Program(uint8_t index, const Pairs& pairs) {
    // The programmer takes two parallel vectors, so a value belongs to the name at the same
    // position and both pushes in the loop have to stay together.
    std::vector<std::string> names, values;
    for (const auto& [n, v] : pairs) {
        names.push_back(n);
        values.push_back(v);
    }
    const bool ok = ServicesHelp::QHB32xx_program_widgets_values(index, names, values, "bConfig.cfg");
    // The read-fault cases and the capacity test call Program twice in one child, so the writer is
    // deleted and the pointer cleared to let the second call start as the first did. Deleting a
    // null pointer does nothing, so a call that failed before there was a writer needs no check.
    delete GetL3Services().m_pBinWriter;
    GetL3Services().m_pBinWriter = nullptr;
    return ok;
}

// The block as spaced hex digits, so that a mismatch prints in the same form as the expected bytes
// in the tables.
std::string BlockFile() {
    const std::string text = ReadText("bConfig.cfg");
    return ToHex(Bytes(text.begin(), text.end()));
}

// Bit 0 of 0x4130 lets hceenable write its bit in 0x411C. With 0xE0 the rule leaves its slot
// empty, and ControllerOff would have no edit to put into a block.
const Pokes kHceSwitch{{0x4130, {0xE1}}};

// A trace: ChargingTwo sets 80 in 0x411D, which leaves the address at 0x411E; DC skips 0x5C to
// 0x417A, where FE 00 returns to a plain write of D5. Records are sorted by address, and those of
// one mode merge: bits 02 and 04 for 0x3009 become 06. Edits of one register in different modes
// stay apart and can come out in either order, set before clear for 0x3861 in
// Usb3NonRemovableByTheGivenMap, clear before set for 0x3862 in Usb3MappingsPreambleOnce. The
// expected bytes pin that order too.
const BlockCase kBlocks[] = {
    // The generic kinds.
    {.name = "LanguageIdLowFirst", .pairs = {{"languageid", "0409"}}, .pokes = {}, .block = "80 43 27 02 09 04 FF"},
    {.name = "UsbVcdHighFirst", .pairs = {{"usbvcd", "0x0210"}}, .pokes = {}, .block = "80 31 08 02 02 10 FF"},
    {.name = "VidLowFirst", .pairs = {{"vid", "1D5C"}}, .pokes = {}, .block = "80 30 00 02 5C 1D FF"},
    {.name = "Switch", .pairs = {{"hsdisable", "1"}}, .pokes = {}, .block = "80 30 06 FE 01 01 20 FF"},
    {.name = "FieldFromBit0",
     .pairs = {{"SQUELCH", "5"}},
     .pokes = {},
     .block = "80 60 CC FE 02 01 02 80 60 CC FE 01 01 05 FF"},
    {.name = "FieldAboveBit0InRegisterPosition",
     .pairs = {{"octimer", "20"}},
     .pokes = {},
     .block = "80 30 07 FE 02 01 10 80 30 07 FE 01 01 20 FF"},
    {.name = "WholeByte", .pairs = {{"maxpowerbus", "64"}}, .pokes = {}, .block = "80 30 0D 01 64 FF"},
    {.name = "Port7SplittingIsASwitch",
     .pairs = {{"port7splitting", "1"}},
     .pokes = {},
     .block = "80 3C 48 FE 01 01 80 FF"},
    {.name = "NoEditsAmongEdits",
     .pairs = {{"hsdisable", "01"}, {"vid", "1D5C"}, {"enableport3", "1"}, {"misspelt", "1"}, {"hce_serialen", "4"}},
     .pokes = {},
     .block = "80 30 00 02 5C 1D FF"},
    // Three non-empty hub-controller strings make no records on this family; one empty one does.
    {.name = "AllThreeHubControllerStringsNoRecords",
     .pairs = {{"hce_manufacturer", "A"}, {"hce_product", "B"}, {"hce_serial", "C"}, {"vid", "1D5C"}},
     .pokes = {},
     .block = "80 30 00 02 5C 1D FF"},
    {.name = "HubControllerStringsWithAnEmptyOne",
     .pairs = {{"hce_manufacturer", "A"}, {"hce_product", ""}, {"hce_serial", "C"}},
     .pokes = {},
     .block = "80 41 98 08 04 03 41 00 04 03 43 00 80 42 DC 03 01 00 02 FF"},
    // The special rules, sorted and merged with what is around them.
    {.name = "TwoNonRemovablePortsMerged",
     .pairs = {{"nrdeviceport1", "1"}, {"nrdeviceport2", "1"}},
     .pokes = {},
     .block = "80 30 07 FE 01 01 08 81 01 06 FF"},
    {.name = "ControllerPowerAndItsTwin",
     .pairs = {{"hubcmaxpowerbus", "32"}},
     .pokes = {},
     .block = "80 30 0F 01 32 80 44 A6 01 0D FF"},
    {.name = "HubPowerSelf",
     .pairs = {{"hubpower", "1"}},
     .pokes = {},
     .block = "80 30 06 FE 01 01 80 80 38 40 FE 02 01 08 FF"},
    {.name = "ChargingTwo",
     .pairs = {{"downstreamBCsettingport3", "2"}},
     .pokes = {},
     .block = "80 41 1D FE 01 01 80 DC FE 00 01 D5 FF"},
    {.name = "PortMappingAndItsDisableBits",
     .pairs = {{"port2mapping", "3"}},
     .pokes = {},
     .block = "80 30 0A FE 02 02 04 04 80 30 FB 01 C0 80 30 FB FE 01 01 30 FF"},
    // The preamble once; the write of 0x3864 comes before its clear.
    {.name = "Usb3MappingsPreambleOnce",
     .pairs = {{"usb3port5mapping", "2"}, {"usb3port6mapping", "0"}},
     .pokes = {},
     .block = "80 38 62 FE 02 01 FD 80 38 62 FE 01 01 02 81 FE 00 02 01 00 80 38 64 FE 02 01 01 80 3C 10 01 20 83 FE "
              "01 01 20 "
              "FF"},
    {.name = "Usb3NonRemovableByTheGivenMap",
     .pairs = {{"usb3numberofports", "3"}, {"usb3port3mapping", "2"}, {"usb3nrdeviceport3", "1"}},
     .pokes = {},
     .block = "80 38 58 FE 01 01 01 88 01 02 80 38 61 FE 02 01 0D 82 01 01 80 38 64 FE 00 02 01 00 80 3C 08 FE 02 01 "
              "20 80 3C "
              "08 FE 01 01 10 80 41 34 01 40 80 44 A2 FE 00 01 03 FE 01 01 04 86 01 04 FF"},
    {.name = "Usb3UnmappedPortNoBitmapEdit",
     .pairs = {{"usb3numberofports", "2"}, {"usb3nrdeviceport1", "1"}},
     .pokes = {},
     .block = "80 38 58 FE 01 01 01 80 3C 00 01 10 80 41 34 01 40 80 44 A2 FE 00 01 02 FE 01 01 04 FF"},
    {.name = "Usb3MapFromTheMapRegisters",
     .pairs = {{"usb3nrdeviceport3", "1"}},
     .pokes = {{0x3858, {0x01}}, {0x3861, {0x05}}},
     .block = "80 3C 08 FE 01 01 10 80 44 A3 01 04 86 01 20 FF"},
    {.name = "Usb3MapFromThePortRegisters",
     .pairs = {{"usb3nrdeviceport3", "1"}},
     .pokes = {{0x3858, {0x00}}, {0x3C00, {0x20}}, {0x3C04, {0x20}}},
     .block = "80 3C 08 FE 01 01 10 80 44 A3 01 04 86 01 02 FF"},
    {.name = "SplittingGivesUpTheGpioThenSplitsPort3",
     .pairs = {{"port6splitting", "0"}, {"port3splitting", "1"}},
     .pokes = {{0x416F, {6}}},
     .block = "80 0A 1B 01 02 80 3C 48 FE 01 01 08 80 3C 48 FE 02 01 40 80 41 41 FE 01 01 01 FF"},
    {.name = "SplitValueFromTheFile",
     .pairs = {{"prtpwr6usb3split", "6"}, {"port6splitting", "1"}},
     .pokes = {},
     .block = "80 0A 1B 01 00 80 3C 48 FE 01 01 40 80 41 41 01 01 AD FE 00 01 06 FF"},
    {.name = "LpmOn",
     .pairs = {{"lpmenable", "1"}},
     .pokes = {},
     .block = "80 30 08 FE 02 01 04 80 31 04 01 02 83 FE 00 02 02 10 FF"},
    {.name = "ControllerOff", .pairs = {{"hceenable", "0"}}, .pokes = kHceSwitch, .block = "80 41 1C FE 01 01 04 FF"},
    {.name = "Uuid",
     .pairs = {{"usb3uuid", "FEDCBA9876543210"}},
     .pokes = {},
     .block = "80 44 8E 10 10 32 54 76 98 BA DC FE 00 00 00 00 00 00 00 00 FF"},
    {.name = "XdataEntry",
     .pairs = {{"xdataentry", "XMODE_CLEAR_BITS+3008+10"}},
     .pokes = {},
     .block = "80 30 08 FE 02 01 10 FF"},
    {.name = "XdataProgram", .pairs = {{"xdataprogram", "patch.ini"}}, .pokes = {}, .block = "80 41 1D FE 01 01 04 FF"},
    {.name = "SetBitsOfFFStayASet",
     .pairs = {{"xdataentry", "XMODE_SET_BITS+3010+FF"}},
     .pokes = {},
     .block = "80 30 10 FE 01 01 FF FF"},
    // A text without "+" holds no edit: the temporary file has its section line only.
    {.name = "XdataEntryWithoutPlusAddsNothing",
     .pairs = {{"xdataentry", "XMODE_CLEAR_BITS"}, {"hceenable", "0"}},
     .pokes = kHceSwitch,
     .block = "80 41 1C FE 01 01 04 FF"},
    // An unknown keyword has the token after it written as a line of its own, which holds no edit.
    {.name = "XdataEntryUnknownKeywordWrittenRaw",
     .pairs = {{"xdataentry", "XMODE_FLIP_BITS+0A0B+XMODE_CLEAR_BITS+3008+10"}},
     .pokes = {},
     .block = "80 30 08 FE 02 01 10 FF"},
};

class Qhb32xxBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(Qhb32xxBlocks, ExactBlockFile) {
    const BlockCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            // Present in every case, though XdataProgram is the one that names it. Its key
            // XSET_411d with 04 becomes the set of bit 2 in 0x411D, 80 41 1D FE 01 01 04 in the
            // block.
            WriteText("patch.ini", "[OTPGEN_CONFIG]\nXSET_411d=04\n");
            const uint8_t index = OpenBenchHub(kQhb3298);
            // 255 stands for a hub that did not open; the presets and the programmer need a valid
            // index, so the body stops here.
            ASSERT_NE(index, 255);
            // The presets have to be in place before Program, which reads registers such as
            // 0x4130, 0x416F and 0x3858 during the call.
            Apply(kQhb3298, c.pokes);
            ASSERT_TRUE(Program(index, c.pairs));
            EXPECT_EQ(BlockFile(), c.block);
            // Input that is skipped must not leave an error behind: the misspelt name in
            // NoEditsAmongEdits and the unknown keyword in XdataEntryUnknownKeywordWrittenRaw both
            // have to arrive here with 0.
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), 0u);
        },
        OtpBench(Qhb3298OnWinUsb));
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    EXPECT_TRUE(Contains(r.log, "otp config block generated successfully\n")) << r.log;
}

INSTANTIATE_TEST_SUITE_P(Pairs, Qhb32xxBlocks, ::testing::ValuesIn(kBlocks), hf2test::CaseName());

// The compound decisions on each road: behind its own road a hub with every port removable keeps the
// controller's choice (0x411C bit 2 set: clear) and takes the SuperSpeed bit from port 7's register;
// behind the filter driver the USB 2.0 bit is set and the SuperSpeed bit cleared.
struct RoadCase {
    const char* name;
    Pairs pairs;
    // The two blocks differ in the compound edits and in the mode bytes that follow from them. For
    // Usb3AllRemovable the WinUSB road sets 04 in 0x44A3, so the clear in 0x44AA needs its own FE
    // 02 (86 FE 02 01 02); the filter road is clearing already and goes on with 86 01 02.
    const char* winUsbBlock;
    const char* filterBlock;
};

// With bit 2 clear the WinUSB road would set 0x3007 bit 3 just as the filter road does, and
// Usb2AllRemovable could not tell the roads apart.
const Pokes kRoadPresets{{0x411C, {0x04}}};

// Usb3AllRemovable gives a request for all seven ports because a missing one can leave the
// SuperSpeed decision open. Its usb3port7mapping must not be 0, or the WinUSB road would clear
// 0x44A3 bit 2 as the filter road does. The last port edit, 01 30 at 0x3C18, is two clears merged:
// 20 from the mapping and 10 from the removable request.
const RoadCase kRoads[] = {
    {.name = "Usb2AllRemovable",
     .pairs = {{"nrdeviceport3", "0"}},
     .winUsbBlock = "80 30 07 FE 02 01 08 81 01 08 FF",
     .filterBlock = "80 30 07 FE 01 01 08 81 FE 02 01 08 FF"},
    {.name = "Usb3AllRemovable",
     .pairs = {{"usb3numberofports", "1"},
               {"usb3port7mapping", "1"},
               {"usb3nrdeviceport1", "0"},
               {"usb3nrdeviceport2", "0"},
               {"usb3nrdeviceport3", "0"},
               {"usb3nrdeviceport4", "0"},
               {"usb3nrdeviceport5", "0"},
               {"usb3nrdeviceport6", "0"},
               {"usb3nrdeviceport7", "0"}},
     .winUsbBlock = "80 38 58 FE 01 01 01 8A 01 01 80 38 63 FE 02 02 0E 01 80 38 64 FE 00 02 01 00 80 3C 00 FE 02 01 "
                    "10 83 01 10 83 "
                    "01 10 83 01 10 83 01 10 83 01 10 83 01 30 80 41 34 FE 01 01 40 80 44 A2 FE 00 01 01 FE 01 01 04 "
                    "86 FE 02 01 02 "
                    "FF",
     .filterBlock =
         "80 38 58 FE 01 01 01 8A 01 01 80 38 63 FE 02 02 0E 01 80 38 64 FE 00 02 01 00 80 3C 00 FE 02 01 10 83 01 10 "
         "83 "
         "01 10 83 01 10 83 01 10 83 01 10 83 01 30 80 41 34 FE 01 01 40 80 44 A2 FE 00 01 01 FE 02 01 04 86 01 02 FF"},
};

TEST(Qhb32xxRoads, CompoundDecisionsByRoad) {
    for (const RoadCase& c : kRoads) {
        std::string blocks[2];
        auto winUsb = RunWithLog(
            [&] {
                const uint8_t index = OpenBenchHub(kQhb3298);
                ASSERT_NE(index, 255);
                Apply(kQhb3298, kRoadPresets);
                ASSERT_TRUE(Program(index, c.pairs));
                // The block is built in the child process, so it travels to the parent through
                // standard output. The newline printed here is the one appended to the expected
                // text below, and further output on that stream would break the comparison.
                std::printf("%s\n", BlockFile().c_str());
            },
            OtpBench(Qhb3298OnWinUsb));
        HF2_EXPECT_CHILD_PASSES(winUsb.child) << c.name << winUsb.log;
        blocks[0] = winUsb.child.out;
        // Declared inside the loop, so the filter run of each case gets an installation of its
        // own.
        Installation inst;
        auto filter = RunInInstallation(
            inst,
            [&] {
                L3Services& s = GetL3Services();
                std::vector<std::string> hubs;
                s.get_usb_hubs(hubs);
                // The place of the QHB32XX hub in the list of the patched default bench, fetched
                // just above. A change to the hubs of that bench may call for another number here.
                constexpr uint8_t kIndex = 3;
                ASSERT_TRUE(s.TlvnUsbOpen(kIndex, true, 0));
                // Makes sure that the filter road is the one under test. A hub opened over WinUSB
                // would give the other block, and the failure would then show up far from its
                // cause.
                ASSERT_EQ(GetHubInstance()->GetHubRecord(kIndex)->dwConnectionKind, HUB_CONNECTION_FILTER);
                Apply(kQhb3298, kRoadPresets);
                ASSERT_TRUE(Program(kIndex, c.pairs));
                std::printf("%s\n", BlockFile().c_str());
                s.release_all_hubs();
            },
            PatchedDefaultBench());
        HF2_EXPECT_CHILD_PASSES(filter.child) << c.name << filter.log;
        blocks[1] = filter.child.out;
        EXPECT_EQ(blocks[0], std::string(c.winUsbBlock) + "\n") << c.name;
        EXPECT_EQ(blocks[1], std::string(c.filterBlock) + "\n") << c.name;
    }
}

// One programmer run that must fail, through a failed register read or because the pairs
// themselves are refused. The log line is looked for as a fragment, so it need not be a whole
// line.
struct FailCase {
    const char* name;
    Pairs pairs;
    Pokes pokes;
    uint16_t failAt;  // 0: no fault
    uint32_t lastError;
    const char* logLine;
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

// Expected where a register read fails inside the programmer's rules and port map. A failed read
// for a hub-controller string is looked for under UpdateUDCString instead.
constexpr const char* kFailed = "Failed : ServicesHelp::QHB32xx_program_widgets_values";
// The outcome when no edit is left to write, with HUB_ERR_UNSUPPORTED as last error: an empty list
// ends like a list of known names that carry no register edit.
constexpr const char* kNothing = "otp config block generation failed\n";

// An entry above 7 is caught in two places. From the file, 8 is refused at usb3port2mapping,
// although a nibble could hold it. From the hub, 90 in 0x3860 gives port 2 the high nibble 9,
// refused later at the usb3nrdeviceport2 that uses it. The value of octimer is in register
// position, so 2 lies outside the mask while the 20 of the block cases fits. CompoundBitmap has a
// good vid edit in front of the failing read, and that edit must not reach a file either.
const FailCase kFailures[] = {
    {.name = "Empty", .pairs = {}, .pokes = {}, .failAt = 0, .lastError = HUB_ERR_UNSUPPORTED, .logLine = kNothing},
    {.name = "OnlyNamesWithoutEdits",
     .pairs = {{"manufacturerlen", "4"}, {"hce_seriallen", "4"}, {"productlen_30", "2"}, {"enableport1", "1"}},
     .pokes = {},
     .failAt = 0,
     .lastError = HUB_ERR_UNSUPPORTED,
     .logLine = kNothing},
    {.name = "PortMapSource",
     .pairs = {{"usb3nrdeviceport1", "1"}},
     .pokes = {},
     .failAt = 0x3858,
     .lastError = HUB_ERR_OS,
     .logLine = kFailed},
    {.name = "PortMapRegister",
     .pairs = {{"usb3nrdeviceport4", "1"}},
     .pokes = {{0x3858, {0x01}}},
     .failAt = 0x3861,
     .lastError = HUB_ERR_OS,
     .logLine = kFailed},
    {.name = "PortRegister",
     .pairs = {{"usb3nrdeviceport4", "1"}},
     .pokes = {},
     .failAt = 0x3C0C,
     .lastError = HUB_ERR_OS,
     .logLine = kFailed},
    {.name = "CompoundBitmap",
     .pairs = {{"vid", "1D5C"}, {"nrdeviceport2", "1"}},
     .pokes = {},
     .failAt = 0x3009,
     .lastError = HUB_ERR_OS,
     .logLine = kFailed},
    {.name = "SplitSource",
     .pairs = {{"port6splitting", "0"}},
     .pokes = {},
     .failAt = 0x416F,
     .lastError = HUB_ERR_OS,
     .logLine = kFailed},
    {.name = "HubControllerString",
     .pairs = {{"hce_product", "X"}},
     .pokes = {},
     .failAt = 0x4194,
     .lastError = HUB_ERR_OS,
     .logLine = "Failed : ServicesHelp::UpdateUDCString"},
    {.name = "MapEntryAboveThePorts",
     .pairs = {{"usb3port2mapping", "8"}, {"usb3nrdeviceport2", "1"}},
     .pokes = {},
     .failAt = 0,
     .lastError = HUB_ERR_OUT_OF_RANGE,
     .logLine = "widget usb3port2mapping, value \"8\" refused: does not fit its field"},
    {.name = "MapEntryFromTheHubAboveThePorts",
     .pairs = {{"usb3nrdeviceport2", "1"}},
     .pokes = {{0x3858, {0x01}}, {0x3860, {0x90}}},
     .failAt = 0,
     .lastError = HUB_ERR_OUT_OF_RANGE,
     .logLine = "widget usb3nrdeviceport2, value \"1\" refused: its port maps to a SuperSpeed port above 7"},
    {.name = "RequestNotANumber",
     .pairs = {{"nrdeviceport1", "yes"}},
     .pokes = {},
     .failAt = 0,
     .lastError = HUB_ERR_OUT_OF_RANGE,
     .logLine = "not a hexadecimal number"},
    {.name = "FieldValueOutsideItsMask",
     .pairs = {{"octimer", "2"}},
     .pokes = {},
     .failAt = 0,
     .lastError = HUB_ERR_OUT_OF_RANGE,
     .logLine = "widget octimer, value \"2\" refused: has bits outside the field's mask"},
    {.name = "XdataEntryBadKeyword",
     .pairs = {{"xdataentry", "XMODE_FLIP_BITS+3008+10"}},
     .pokes = {},
     .failAt = 0,
     .lastError = HUB_ERR_OTPGEN_CONFIG,
     .logLine = "\"XMODE_FLIP_BITS+3008+10\" refused: not whole groups of keyword, address and data"},
    {.name = "XdataProgramMissingFile",
     .pairs = {{"xdataprogram", "absent.ini"}},
     .pokes = {},
     .failAt = 0,
     .lastError = HUB_ERR_OTPGEN_CONFIG,
     .logLine = "section not found"},
};

class Qhb32xxFailures : public ::testing::TestWithParam<FailCase> {};

TEST_P(Qhb32xxFailures, NoFileAndALastError) {
    const FailCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            const uint8_t index = OpenBenchHub(kQhb3298);
            ASSERT_NE(index, 255);
            Apply(kQhb3298, c.pokes);
            if (c.failAt) {
                // The helper calls Program itself and the callback drops the result. The run that
                // is judged is the next one, made with the read at failAt failing.
                ASSERT_TRUE(FailFirstReadAt(kQhb3298, c.failAt, [&] { Program(index, c.pairs); }));
                // The run inside the helper may have written a block, which would make the Exists
                // check below fail for the wrong reason.
                std::remove("bConfig.cfg");
            }
            EXPECT_FALSE(Program(index, c.pairs));
            EXPECT_FALSE(Exists("bConfig.cfg"));
            // The false result is the same for every cause, so the code has to tell them apart: an
            // operating system error for a failed read, out of range for a refused value, the
            // configuration error for xdata text or files.
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), c.lastError);
        },
        OtpBench(Qhb3298OnWinUsb));
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    EXPECT_TRUE(Contains(r.log, c.logLine)) << r.log;
}

INSTANTIATE_TEST_SUITE_P(Pairs, Qhb32xxFailures, ::testing::ValuesIn(kFailures), hf2test::CaseName());

// The list holds 2048 records; a widget beyond them is refused, not written past the end.
TEST(Qhb32xxCapacity, MoreRecordsThanTheListHolds) {
    auto r = RunWithLog(
        [&] {
            const uint8_t index = OpenBenchHub(kQhb3298);
            ASSERT_NE(index, 255);
            // Each port enable takes an empty slot: 2048 in all fill the list.
            Pairs pairs(2047, {"enableport1", "1"});
            // The 2048th slot and the one record that holds an edit. The full list is still
            // accepted, so the limit itself is allowed, and the block shows that the 2047 empty
            // slots leave no bytes.
            pairs.push_back({"vid", "1D5C"});
            EXPECT_TRUE(Program(index, pairs));
            EXPECT_EQ(BlockFile(), "80 30 00 02 5C 1D FF");
            // Slot 2049. This widget has no edit either, so it is the slot that is refused and not
            // the size of the block.
            pairs.push_back({"enableport2", "1"});
            EXPECT_FALSE(Program(index, pairs));
            // Lack of room ends in the same code as a list without edits; the log line checked
            // below tells the two apart.
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), HUB_ERR_UNSUPPORTED);
        },
        OtpBench(Qhb3298OnWinUsb));
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    EXPECT_TRUE(Contains(r.log, "ServicesHelp::QHB32xx_program_widgets_values : more than 2048 register edits"))
        << r.log;
}

}  // namespace
