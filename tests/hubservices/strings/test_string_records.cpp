// The string builders' edits on opened bench hubs with their string areas preset.
#include <gtest/gtest.h>

#include "src/HF2/hubservices/otp/OtpConfigRecord.h"
#include "src/HF2/hubservices/strings/StringRecords.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/strings/StringBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Picks the bench by the model's text, so "qhb3298" runs with the Qhb3298OnWinUsb patch whichever
// BenchHub constant the row uses, and the other models run on the plain OtpBench.
std::function<void(sim::Machine&)> BenchFor(const BenchHub& h) {
    return std::string(h.model) == "qhb3298" ? OtpBench(Qhb3298OnWinUsb) : OtpBench();
}

// QHB6390: "MFG", "PROD", "SN" back to back from 0x3016.
const Pokes k6390Area{{0x3008, {0x01}}, {0x3013, {3, 4, 2}}, {0x3016, Utf16("MFGPRODSN")}};
// QHB31XX and QHB32XX: "AB", "PQ", "S" from 0x4329 with their entries.
const Pokes kUsb2Area{{0x3008, {0x01}},
                      {0x3013, {1, 2, 3}},
                      {0x426D, Hex("01 07 00 06 43 29 01 08 00 06 43 2F 01 09 00 04 43 35")},
                      {0x4329, Join({Desc("AB"), Desc("PQ"), Desc("S")})}};
// Hub controller: language, "A", "X", "C".
const Pokes kHceArea{{0x4194, Join({Hex("04 03 09 04"), Desc("A"), Desc("X"), Desc("C")})}};
// USB 3, by the family's table: "ABCD" at 0x4500, "PQ" at 0x450C, "S" at 0x4514.
Pokes Usb3Area(uint16_t table, uint8_t firstIndex) {
    // Each table entry is a size and then an offset from 0x4400, both low byte first, whereas the
    // USB 2 entries above are high byte first. "ABCD" takes 2 + 4 * 2 = 10 bytes, so its entry is
    // 0A 00 with offset 00 01, which is 0x4500. It ends before 0x450A, and "PQ" starts at the next
    // multiple of four, 0x450C. Changing a string here means changing its size and the offsets
    // behind it too.
    return {{table, Hex("0A 00 00 01 06 00 0C 01 04 00 14 01")},
            {0x444E, {firstIndex, static_cast<uint8_t>(firstIndex + 1), static_cast<uint8_t>(firstIndex + 2)}},
            {0x4500, Desc("ABCD")},
            {0x450C, Desc("PQ")},
            {0x4514, Desc("S")}};
}

enum class Builder { Hub, Hce, Usb3 };

// One build and the exact edits it must give. The vectors texts, changed and known need three
// entries each, because the test indexes them 0 to 2 without a bounds check.
struct BuildCase {
    const char* name;
    BenchHub hub;
    Builder builder;
    Pokes pokes;
    std::vector<std::string> texts;  // manufacturer, product, serial
    // A 1 together with an empty text means the string is emptied, not left alone. A 0 does not
    // rule out edits either: a string behind one whose length changed is written again at its new
    // place.
    std::vector<int> changed;
    // Lengths of earlier strings that take the place of those read from the hub; 0 leaves the
    // hub's value in use. The unit follows the family. On the QHB6390 it is characters: 3 and 6
    // put the serial at 0x3016 + 2 * 9 = 0x3028. On the QHB31XX it is the register's byte count:
    // 0x16 and the product's own 6 bytes give 0x4329 + 0x16 + 6 = 0x4345.
    std::vector<int> known;
    int keep;  // 1: the keep flag of the manufacturer is set
    // Compared in order, with address, mode and data, so a builder that gives the same bytes in
    // another sequence fails the case.
    std::vector<StringEdit> edits;
    StringEdit switchEdit;  // the hub strings' last edit, in the slot at the count; address 0: none
};
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

// Gives the three builders one signature for both test suites. The settings go in by non-const
// reference, so a caller that builds twice from the same values should pass a copy to one of the
// calls.
bool Build(Builder b, std::vector<OtpConfigRecord>& records, StringSettings& s, int index, int& count) {
    switch (b) {
        case Builder::Hub:
            return ServicesHelp::UpdateHubString(records, s, index, count);
        case Builder::Hce:
            return ServicesHelp::UpdateHceString(records, s, index, count);
        case Builder::Usb3:
            return ServicesHelp::UpdateUsb3String(records, s, index, count);
    }
    // Reached only by a value outside the three enumerators; the function still has to return
    // something on that path.
    return false;
}

// The addresses follow from the lengths in front. In 6390ManufacturerLongerMovesTheRest, "WXYZ"
// fills 8 bytes from 0x3016, so "PROD" goes to 0x301E and "SN" to 0x3026, with no new length for
// either. In 31xxManufacturerShorter, "X" is a 4 byte descriptor at 0x4329, so "PQ" moves to
// 0x432D and "S" to 0x4333. USB 3 starts are rounded up to four: "PQ" at 0x4504 ends before 0x450A
// and "S" goes to 0x450C. Hub controller indexes count only the strings present, so with an empty
// product the serial gets 2.
const BuildCase kCases[] = {
    {.name = "6390OnlySerial",
     .hub = kQhb6398,
     .builder = Builder::Hub,
     .pokes = k6390Area,
     .texts = {"", "", "AB"},
     .changed = {0, 0, 1},
     .known = {0, 0, 0},
     .keep = 0,
     .edits = {WriteEdit(0x3024, Utf16("AB")), WriteEdit(0x3015, {2})},
     .switchEdit = {0x3008, 1, {0x01}}},
    {.name = "6390AllEmpty",
     .hub = kQhb6398,
     .builder = Builder::Hub,
     .pokes = k6390Area,
     .texts = {"", "", ""},
     .changed = {1, 1, 1},
     .known = {0, 0, 0},
     .keep = 0,
     .edits = {WriteEdit(0x3016, {}), WriteEdit(0x3013, {0}), WriteEdit(0x3016, {}), WriteEdit(0x3014, {0}),
               WriteEdit(0x3016, {}), WriteEdit(0x3015, {0})},
     .switchEdit = {0x3008, 2, {0x01}}},
    {.name = "6390ManufacturerLongerMovesTheRest",
     .hub = kQhb6398,
     .builder = Builder::Hub,
     .pokes = k6390Area,
     .texts = {"WXYZ", "", ""},
     .changed = {1, 0, 0},
     .known = {0, 0, 0},
     .keep = 0,
     .edits = {WriteEdit(0x3016, Utf16("WXYZ")), WriteEdit(0x3013, {4}), WriteEdit(0x301E, Utf16("PROD")),
               WriteEdit(0x3026, Utf16("SN"))},
     .switchEdit = {0x3008, 1, {0x01}}},
    {.name = "6390KnownLengthKeepsTheProduct",
     .hub = kQhb6398,
     .builder = Builder::Hub,
     .pokes = k6390Area,
     .texts = {"", "", "Q"},
     .changed = {0, 0, 1},
     .known = {3, 6, 0},
     .keep = 0,
     .edits = {WriteEdit(0x3028, Utf16("Q")), WriteEdit(0x3015, {1})},
     .switchEdit = {0x3008, 1, {0x01}}},
    {.name = "31xxManufacturerShorter",
     .hub = kQhb3198,
     .builder = Builder::Hub,
     .pokes = kUsb2Area,
     .texts = {"X", "", ""},
     .changed = {1, 0, 0},
     .known = {0, 0, 0},
     .keep = 0,
     .edits = {WriteEdit(0x426D, Hex("01 07")), WriteEdit(0x3013, {1}), WriteEdit(0x426F, Hex("00 04")),
               WriteEdit(0x4271, Hex("43 29")), WriteEdit(0x4329, Desc("X")), WriteEdit(0x4275, Hex("00 06")),
               WriteEdit(0x4277, Hex("43 2D")), WriteEdit(0x432D, Desc("PQ")), WriteEdit(0x427B, Hex("00 04")),
               WriteEdit(0x427D, Hex("43 33")), WriteEdit(0x4333, Desc("S"))},
     .switchEdit = {0x3008, 1, {0x01}}},
    {.name = "31xxKeptManufacturerStillMovesTheRest",
     .hub = kQhb3198,
     .builder = Builder::Hub,
     .pokes = kUsb2Area,
     .texts = {"X", "", ""},
     .changed = {1, 0, 0},
     .known = {0, 0, 0},
     .keep = 1,
     .edits = {WriteEdit(0x4275, Hex("00 06")), WriteEdit(0x4277, Hex("43 2D")), WriteEdit(0x432D, Desc("PQ")),
               WriteEdit(0x427B, Hex("00 04")), WriteEdit(0x427D, Hex("43 33")), WriteEdit(0x4333, Desc("S"))},
     .switchEdit = {0x3008, 1, {0x01}}},
    {.name = "31xxKnownLengthIsTheRegisterValue",
     .hub = kQhb3198,
     .builder = Builder::Hub,
     .pokes = kUsb2Area,
     .texts = {"", "", "T"},
     .changed = {0, 0, 1},
     .known = {0x0016, 0, 0},
     .keep = 0,
     .edits = {WriteEdit(0x4279, Hex("01 09")), WriteEdit(0x3015, {3}), WriteEdit(0x427B, Hex("00 04")),
               WriteEdit(0x427D, Hex("43 45")), WriteEdit(0x4345, Desc("T"))},
     .switchEdit = {0x3008, 1, {0x01}}},
    {.name = "32xxProductLongerKeepsItsPlace",
     .hub = kQhb3298Usb,
     .builder = Builder::Hub,
     .pokes = kUsb2Area,
     .texts = {"", "LONG", ""},
     .changed = {0, 1, 0},
     .known = {0, 0, 0},
     .keep = 0,
     .edits = {WriteEdit(0x4273, Hex("01 08")), WriteEdit(0x3014, {2}), WriteEdit(0x4275, Hex("00 0A")),
               WriteEdit(0x4277, Hex("43 2F")), WriteEdit(0x432F, Desc("LONG")), WriteEdit(0x427B, Hex("00 04")),
               WriteEdit(0x427D, Hex("43 39")), WriteEdit(0x4339, Desc("S"))},
     .switchEdit = {0x3008, 1, {0x01}}},
    {.name = "NothingChangedNoSwitch",
     .hub = kQhb3198,
     .builder = Builder::Hub,
     .pokes = kUsb2Area,
     .texts = {"", "", ""},
     .changed = {0, 0, 0},
     .known = {0, 0, 0},
     .keep = 0,
     .edits = {},
     .switchEdit = {}},
    {.name = "HceAllChanged",
     .hub = kQhb3198,
     .builder = Builder::Hce,
     .pokes = kHceArea,
     .texts = {"A", "", "C"},
     .changed = {1, 1, 1},
     .known = {0, 0, 0},
     .keep = 0,
     .edits = {WriteEdit(0x42DC, {1}), WriteEdit(0x4198, Desc("A")), WriteEdit(0x42DD, {0}), WriteEdit(0x42DE, {2}),
               WriteEdit(0x419C, Desc("C"))},
     .switchEdit = {}},
    {.name = "HceProductLongerIndexesByPlace",
     .hub = kQhb6398,
     .builder = Builder::Hce,
     .pokes = {kHceArea[0], {0x42B8, {1, 2, 3}}},
     .texts = {"", "BB", ""},
     .changed = {0, 1, 0},
     .known = {0, 0, 0},
     .keep = 0,
     .edits = {WriteEdit(0x42B8, {1}), WriteEdit(0x42B9, {2}), WriteEdit(0x419C, Desc("BB")), WriteEdit(0x42BA, {3}),
               WriteEdit(0x41A2, Desc("C"))},
     .switchEdit = {}},
    {.name = "HceEmptyManufacturerMovesTheIndexes",
     .hub = kQhb3198,
     .builder = Builder::Hce,
     .pokes = {kHceArea[0], {0x42DC, {1, 2, 3}}},
     .texts = {"", "", ""},
     .changed = {1, 0, 0},
     .known = {0, 0, 0},
     .keep = 0,
     .edits = {WriteEdit(0x42DC, {0}), WriteEdit(0x42DD, {1}), WriteEdit(0x4198, Desc("X")), WriteEdit(0x42DE, {2}),
               WriteEdit(0x419C, Desc("C"))},
     .switchEdit = {}},
    {.name = "Usb3On31xxManufacturerShorter",
     .hub = kQhb3198,
     .builder = Builder::Usb3,
     .pokes = Usb3Area(0x4418, 2),
     .texts = {"X", "", ""},
     .changed = {1, 0, 0},
     .known = {0, 0, 0},
     .keep = 0,
     .edits = {WriteEdit(0x441A, Hex("00 01")), WriteEdit(0x444E, {2}), WriteEdit(0x4418, Hex("04 00")),
               WriteEdit(0x4500, Desc("X")), WriteEdit(0x441E, Hex("04 01")), WriteEdit(0x441C, Hex("06 00")),
               WriteEdit(0x4504, Desc("PQ")), WriteEdit(0x4422, Hex("0C 01")), WriteEdit(0x4420, Hex("04 00")),
               WriteEdit(0x450C, Desc("S"))},
     .switchEdit = {}},
    {.name = "Usb3On32xxOnlySerial",
     .hub = kQhb3298Usb,
     .builder = Builder::Usb3,
     .pokes = Usb3Area(0x4414, 1),
     .texts = {"", "", "T"},
     .changed = {0, 0, 1},
     .known = {0, 0, 0},
     .keep = 0,
     .edits = {WriteEdit(0x441E, Hex("14 01")), WriteEdit(0x4450, {3}), WriteEdit(0x441C, Hex("04 00")),
               WriteEdit(0x4514, Desc("T"))},
     .switchEdit = {}},
    {.name = "Usb3KnownLength",
     .hub = kQhb3198,
     .builder = Builder::Usb3,
     .pokes = Usb3Area(0x4418, 2),
     .texts = {"", "", ""},
     .changed = {0, 0, 1},
     .known = {0x10, 0, 0},
     .keep = 0,
     .edits = {WriteEdit(0x4422, Hex("18 01")), WriteEdit(0x4450, {0}), WriteEdit(0x4420, Hex("02 00")),
               WriteEdit(0x4518, Desc(""))},
     .switchEdit = {}},
    // The default bench's table reads 0: the area starts at 0x4400, below the table at 0x4418, and the
    // strings behind the manufacturer move with it.
    {.name = "Usb3At4400BelowTheTable",
     .hub = kQhb3198,
     .builder = Builder::Usb3,
     .pokes = {},
     .texts = {"Acme3", "", ""},
     .changed = {1, 0, 0},
     .known = {0, 0, 0},
     .keep = 0,
     .edits = {WriteEdit(0x441A, Hex("00 00")), WriteEdit(0x444E, {2}), WriteEdit(0x4418, Hex("0C 00")),
               WriteEdit(0x4400, Desc("Acme3")), WriteEdit(0x441E, Hex("0C 00")), WriteEdit(0x441C, Hex("02 00")),
               WriteEdit(0x440C, Desc("")), WriteEdit(0x4422, Hex("10 00")), WriteEdit(0x4420, Hex("02 00")),
               WriteEdit(0x4410, Desc(""))},
     .switchEdit = {}},
    {.name = "Usb3KeptManufacturer",
     .hub = kQhb3198,
     .builder = Builder::Usb3,
     .pokes = Usb3Area(0x4418, 2),
     .texts = {"X", "", ""},
     .changed = {1, 0, 0},
     .known = {0, 0, 0},
     .keep = 1,
     .edits = {WriteEdit(0x441E, Hex("04 01")), WriteEdit(0x441C, Hex("06 00")), WriteEdit(0x4504, Desc("PQ")),
               WriteEdit(0x4422, Hex("0C 01")), WriteEdit(0x4420, Hex("04 00")), WriteEdit(0x450C, Desc("S"))},
     .switchEdit = {}},
};

class StringRecords : public ::testing::TestWithParam<BuildCase> {};

// An ASSERT that fails inside the lambda leaves only the lambda, so the outcome has to be picked
// up from r at the end of the test.
TEST_P(StringRecords, EditsAndCount) {
    const BuildCase c = GetParam();
    auto r = RunInChild(
        [&] {
            const uint8_t index = OpenBenchHub(c.hub);
            ASSERT_NE(index, 255);
            // Has to come before the build: the builder works out the new addresses from the
            // lengths and strings it reads from the hub.
            Apply(c.hub, c.pokes);
            StringSettings s;
            s.manufacturer = c.texts[0];
            s.product = c.texts[1];
            s.serial = c.texts[2];
            for (int i = 0; i < 3; ++i) {
                s.changed[i] = c.changed[static_cast<size_t>(i)];
                s.knownLength[i] = c.known[static_cast<size_t>(i)];
            }
            // Both flags get the row's value, so one field serves the hub strings and the USB 3
            // strings. A kept manufacturer gets no edits of its own, yet the strings behind it are
            // still placed by the new text's length, as the two rows with keep set show.
            g_KeepManufacturer = g_KeepUsb3Manufacturer = c.keep;
            auto records = NewOtpConfigRecordList();
            int count = 0;
            ASSERT_TRUE(Build(c.builder, records, s, index, count));
            EXPECT_EQ(EditsOf(records, count), c.edits);
            // The slot just behind the counted edits. The hub string builder puts its switch edit
            // there without raising count, so comparing the counted edits alone would miss it. Its
            // mode is 2 in the row that empties the three strings and 1 in the other rows that
            // expect one.
            const OtpConfigRecord& slot = records[static_cast<size_t>(count)];
            if (c.switchEdit.address) {
                EXPECT_EQ(EditOf(slot), c.switchEdit);
            } else {
                // Without a switch edit the slot must still be blank. This also covers a hub build
                // in which nothing changed, where a stray switch edit would otherwise go
                // unnoticed.
                EXPECT_EQ(slot.count, 0);
            }
            // With keep at 1 the two flags add up to 2 before the build. The hub and USB 3
            // builders must bring that down to 1, so a keep flag holds for one build and has to be
            // set again for the next. The hub controller builder is expected to clear neither.
            EXPECT_EQ(g_KeepManufacturer + g_KeepUsb3Manufacturer, c.builder == Builder::Hce ? 2 * c.keep : c.keep);
        },
        "", BenchFor(c.hub));
    HF2_EXPECT_CHILD_PASSES(r);
}

// Test names have to be unique within the suite and made of letters, digits and underscores, so a
// new row's name should keep to that.
INSTANTIATE_TEST_SUITE_P(Builders, StringRecords, ::testing::ValuesIn(kCases), hf2test::CaseName());

// A build that must return false and say why in the log. A row sets either length or failAt: the
// first makes the text itself unacceptable, the second breaks a read that the build depends on.
struct RefuseCase {
    const char* name;
    BenchHub hub;
    Builder builder;
    Pokes pokes;
    size_t length;    // characters of a changed manufacturer; 0: a short one
    // Chosen to hit a read made for a string that is not itself changed. For example, 0x301C is
    // where "PROD" starts, 6 bytes behind 0x3016, and it must be read before it can be moved.
    uint16_t failAt;  // a read made to fail; 0: none
    // Looked up as a part of the log, so it may be any stretch of the message that tells this
    // reason from the others.
    const char* logLine;
};
void PrintTo(const RefuseCase& c, std::ostream* os) { *os << c.name; }

// Descriptor strings stop at 126 characters because 2 + 2 * 126 = 254 still fits the one byte
// length, while 127 would need 256. The area rows follow the same sum. At 0x4400, 12 characters
// take 26 bytes and run over the table at 0x4418; on the QHB32XX, 10 characters take 22 and run
// over the one at 0x4414. From 0x4430, 15 characters take 32 bytes and pass 0x444E. From 0xFFF0, 8
// characters take 18 and pass 0xFFFF.
const RefuseCase kRefused[] = {
    {.name = "6390Over127",
     .hub = kQhb6398,
     .builder = Builder::Hub,
     .pokes = k6390Area,
     .length = 128,
     .failAt = 0,
     .logLine = "longer than its descriptor holds (127)"},
    {.name = "31xxOver126",
     .hub = kQhb3198,
     .builder = Builder::Hub,
     .pokes = kUsb2Area,
     .length = 127,
     .failAt = 0,
     .logLine = "longer than its descriptor holds (126)"},
    {.name = "HceOver126",
     .hub = kQhb3198,
     .builder = Builder::Hce,
     .pokes = kHceArea,
     .length = 127,
     .failAt = 0,
     .logLine = "longer than its descriptor holds (126)"},
    {.name = "Usb3Over126",
     .hub = kQhb3198,
     .builder = Builder::Usb3,
     .pokes = Usb3Area(0x4418, 2),
     .length = 127,
     .failAt = 0,
     .logLine = "longer than its descriptor holds (126)"},
    // Area at 0x4400 as on the default bench: a descriptor may not run over the size and address table.
    {.name = "Usb3OverThe31xxTable",
     .hub = kQhb3198,
     .builder = Builder::Usb3,
     .pokes = {},
     .length = 12,
     .failAt = 0,
     .logLine = "usb3manufacturer of 12 characters at 4400 does not fit the hub's USB 3 string area"},
    {.name = "Usb3OverThe32xxTable",
     .hub = kQhb3298Usb,
     .builder = Builder::Usb3,
     .pokes = {},
     .length = 10,
     .failAt = 0,
     .logLine = "usb3manufacturer of 10 characters at 4400 does not fit"},
    // A string behind the table may not reach the index registers.
    {.name = "Usb3OverTheIndexRegisters",
     .hub = kQhb3198,
     .builder = Builder::Usb3,
     .pokes = {{0x4418, Hex("00 00 30 00")}},
     .length = 15,
     .failAt = 0,
     .logLine = "usb3manufacturer of 15 characters at 4430 does not fit"},
    {.name = "Usb3PastTheEndOfXdata",
     .hub = kQhb3198,
     .builder = Builder::Usb3,
     .pokes = {{0x4418, Hex("00 00 F0 BB")}},
     .length = 8,
     .failAt = 0,
     .logLine = "usb3manufacturer of 8 characters at fff0 does not fit"},
    {.name = "6390LengthRead",
     .hub = kQhb6398,
     .builder = Builder::Hub,
     .pokes = k6390Area,
     .length = 0,
     .failAt = 0x3014,
     .logLine = "UpdateHubString(),Addr : 3014 XDATA Read Failed;"},
    {.name = "6390ProductToMove",
     .hub = kQhb6398,
     .builder = Builder::Hub,
     .pokes = k6390Area,
     .length = 0,
     .failAt = 0x301C,
     .logLine = "read_widget_values() : Addr : 301c"},
    {.name = "31xxLengthRead",
     .hub = kQhb3198,
     .builder = Builder::Hub,
     .pokes = kUsb2Area,
     .length = 0,
     .failAt = 0x427B,
     .logLine = "Failed : ServicesHelp::UpdateHubString"},
    {.name = "32xxProductOffset",
     .hub = kQhb3298Usb,
     .builder = Builder::Usb3,
     .pokes = Usb3Area(0x4414, 1),
     .length = 0,
     .failAt = 0x4414,
     .logLine = "UpdateHubString(),Addr : 4414 XDATA Read Failed;"},
    {.name = "HceUnchangedProduct",
     .hub = kQhb3198,
     .builder = Builder::Hce,
     .pokes = kHceArea,
     .length = 0,
     .failAt = 0x42DD,
     .logLine = "Failed : ServicesHelp::UpdateUDCString"},
};

class StringRecordsRefused : public ::testing::TestWithParam<RefuseCase> {};

// Checks the log as well as the result, since a bare false would also come from a build refused
// for some other reason.
TEST_P(StringRecordsRefused, FalseWithTheReasonLogged) {
    const RefuseCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            const uint8_t index = OpenBenchHub(c.hub);
            ASSERT_NE(index, 255);
            Apply(c.hub, c.pokes);
            StringSettings s;
            // The short text is shorter than the preset "MFG", "AB" and "ABCD", so in the hub and
            // USB 3 rows the strings behind it have to be read and moved, which leads the build to
            // the failing address.
            s.manufacturer = c.length ? std::string(c.length, 'M') : "Z";
            s.changed[0] = 1;
            auto records = NewOtpConfigRecordList();
            int count = 0;
            if (c.failAt) {
                // The build inside FailFirstReadAt works on its own settings, list and count. The
                // build checked below therefore starts from untouched settings and an empty list,
                // whatever the first one did.
                StringSettings probe = s;
                auto scratch = NewOtpConfigRecordList();
                int n = 0;
                ASSERT_TRUE(FailFirstReadAt(c.hub, c.failAt, [&] { Build(c.builder, scratch, probe, index, n); }));
            }
            EXPECT_FALSE(Build(c.builder, records, s, index, count));
            // A text that is too long must be refused before any edit is counted. After a failed
            // read the count is left open, so a caller should not use the list once a builder has
            // returned false.
            if (c.length) {
                EXPECT_EQ(count, 0);
            }
        },
        BenchFor(c.hub));
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, c.logLine)) << r.log;
}

INSTANTIATE_TEST_SUITE_P(Builders, StringRecordsRefused, ::testing::ValuesIn(kRefused), hf2test::CaseName());

}  // namespace
