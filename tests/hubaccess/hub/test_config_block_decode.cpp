// Slot 16: configuration blocks back into string names and texts, port widget statuses and the
// default-value map, as tables of blocks for each family.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/base/Settings.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/BlockCodec.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Splits the pairs in `before` into the two parallel vectors DecodeConfigBlock works on, lets it
// append to them, and joins them again by index. The EXPECT reports vectors of unequal length, and
// the joining loop stops at the shorter one, so a mismatch fails the test without reading past an
// end.
Pairs DecodePairs(uint32_t family, const Bytes& block, Pairs before = {}) {
    std::vector<std::string> names, values;
    for (auto& [n, v] : before) {
        names.push_back(n);
        values.push_back(v);
    }
    GetHubInstance()->DecodeConfigBlock(0, static_cast<uint16_t>(block.size()), block.data(), family, names, values);
    EXPECT_EQ(names.size(), values.size()) << "names and values stay paired";
    Pairs out;
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) out.emplace_back(names[i], values[i]);
    return out;
}

// The manufacturer "ABC" as a QHB31XX or QHB32XX block writes it.
constexpr const char* kManufacturerAbc =
    "80 30 13 01 01 80 42 6F 04 00 08 43 00 80 43 00 08 08 03 41 00 42 00 43 00 FF";

// One block with the pairs its decode must give. The same type serves the string table and the
// port table; `expected` is compared as a vector, so the order of its pairs counts as well as
// their content.
struct DecodeCase {
    const char* name;
    uint32_t family;
    const char* block;
    Pairs expected;
};
// GoogleTest calls this overload to show a parameter in its messages, so that a failing case
// appears by its name instead of as raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// The twelve port widgets of a decode with device access off, all untouched but those given.
Pairs AllPorts(const Pairs& changed = {}) {
    Pairs out;
    // The order of this list is the order in which the decoder must report the widgets, because
    // the result is compared element by element.
    for (const char* w : {"nrdeviceport1", "nrdeviceport2", "nrdeviceport3", "nrdeviceport4", "enableport1",
                          "enableport2", "enableport3", "enableport4", "downstreamBCsettingport1",
                          "downstreamBCsettingport2", "downstreamBCsettingport3", "downstreamBCsettingport4"}) {
        // A name in `changed` that matches none of the twelve widgets is dropped here, so a
        // misspelt name in a case shows up only as a widget wrongly expected to be "notchanged".
        std::string status = "notchanged";
        for (auto& [n, v] : changed)
            if (n == w) status = v;
        out.emplace_back(w, status);
    }
    return out;
}

// ManufacturerOfTheExample, traced: 80 30 13 sets the address 0x3013 and 01 01 writes the one byte
// 01, the manufacturer's index. 80 42 6F and a run of four give the table entry 00 08 43 00: size
// 8, descriptor at 0x4300. There the run 08 03 41 00 42 00 43 00 holds the length 8, the type 3
// and "ABC" in two-byte characters. FF ends the block. For the product, the skip 82 moves the
// address from 0x4273 to 0x4275, where the entry 00 06 43 2D points to a descriptor of six bytes
// at 0x432D.
const DecodeCase kStrings[] = {
    {.name = "ManufacturerOfTheExample",
     .family = HUB_FAMILY_QHB31XX,
     .block = kManufacturerAbc,
     .expected = {{"manufacturer", "ABC"}}},
    {.name = "SameOnQhb32xx",
     .family = HUB_FAMILY_QHB32XX,
     .block = kManufacturerAbc,
     .expected = {{"manufacturer", "ABC"}}},
    {.name = "WriteOfZeroSwitchesExtractionOnToo",
     .family = HUB_FAMILY_QHB31XX,
     .block = "80 30 13 01 00 80 42 6F 04 00 08 43 00 80 43 00 08 08 03 41 00 42 00 43 00 FF",
     .expected = {{"manufacturer", "ABC"}}},
    {.name = "OtherIndexLeavesItOff",
     .family = HUB_FAMILY_QHB31XX,
     .block = "80 30 13 01 02 80 42 6F 04 00 08 43 00 80 43 00 08 08 03 41 00 42 00 43 00 FF",
     .expected = {}},
    {.name = "LowAddressByteBelow0x10",
     .family = HUB_FAMILY_QHB31XX,
     .block = "80 30 13 01 01 80 42 6F 04 00 06 43 05 80 43 05 06 06 03 58 00 59 00 FF",
     .expected = {{"manufacturer", "XY"}}},
    {.name = "ProductAndManufacturerInBlockOrder",
     .family = HUB_FAMILY_QHB31XX,
     .block =
         "80 30 13 02 01 02 80 42 6F 04 00 04 43 29 82 04 00 06 43 2D 80 43 29 0A 04 03 4D 00 06 03 50 00 51 00 FF",
     .expected = {{"manufacturer", "M"}, {"product", "PQ"}}},
    {.name = "QHB6390BlocksCarryNoSuchStrings",
     .family = HUB_FAMILY_QHB6390,
     .block = kManufacturerAbc,
     .expected = {}},
    {.name = "NoFamily", .family = HUB_FAMILY_NONE, .block = kManufacturerAbc, .expected = {}},
    {.name = "SetBitsWriteSwitchesNothing",
     .family = HUB_FAMILY_QHB31XX,
     .block = "80 30 13 FE 01 01 01 FE 00 80 42 6F 04 00 08 43 00 80 43 00 08 08 03 41 00 42 00 43 00 FF",
     .expected = {}},
    {.name = "DescriptorCutByTheEndOfTheBlock",
     .family = HUB_FAMILY_QHB31XX,
     .block = "80 30 13 01 01 80 42 6F 04 00 08 43 00 80 43 00 04 08 03 41 00 FF",
     .expected = {}},
    {.name = "DescriptorBrokenByASkip",
     .family = HUB_FAMILY_QHB31XX,
     .block = "80 30 13 01 01 80 42 6F 04 00 08 43 00 80 43 00 04 08 03 41 00 81 02 43 00 FF",
     .expected = {}},
    {.name = "TableEntryCutByTheEndOfTheBlock",
     .family = HUB_FAMILY_QHB31XX,
     .block = "80 30 13 01 01 80 42 6F 02 00 08 FF",
     .expected = {}},
    // The USB 3 table of QHB31XX: sizes at 0x4418 and 0x441C, indexes 2 and 3. Sorted, the
    // descriptors come before their switches at 0x444E and 0x444F.
    {.name = "Usb3OfQhb31xx",
     .family = HUB_FAMILY_QHB31XX,
     .block = "80 44 18 08 06 00 40 00 08 00 48 00 80 44 40 10 06 03 41 00 42 00 00 00 08 03 43 00 44 00 45 00 80 44 "
              "4E 02 02 "
              "03 FF",
     .expected = {{"usb3manufacturer", "AB"}, {"usb3product", "CDE"}}},
    // QHB32XX: the table from 0x4414, indexes 1 and 2.
    {.name = "Usb3OfQhb32xx",
     .family = HUB_FAMILY_QHB32XX,
     .block = "80 44 14 08 06 00 40 00 08 00 48 00 80 44 40 10 06 03 41 00 42 00 00 00 08 03 43 00 44 00 45 00 80 44 "
              "4E 02 01 "
              "02 FF",
     .expected = {{"usb3manufacturer", "AB"}, {"usb3product", "CDE"}}},
    {.name = "Qhb32xxBlockReadAsQhb31xxGivesNoSwappedStrings",
     .family = HUB_FAMILY_QHB31XX,
     .block = "80 44 14 08 06 00 40 00 08 00 48 00 80 44 40 10 06 03 41 00 42 00 00 00 08 03 43 00 44 00 45 00 80 44 "
              "4E 02 01 "
              "02 FF",
     .expected = {}},
};

// Runs the cases of kStrings. The cut and broken ones share a rule: a descriptor counts only if
// each of its bytes is there. In DescriptorBrokenByASkip the run covers 0x4300-0x4303, 81 skips
// 0x4304 and the next run starts at 0x4305, so one byte of the eight is missing and no text is
// given.
class DecodeStrings : public ::testing::TestWithParam<DecodeCase> {};

// The USB 3 table entries are low byte first, unlike those at 0x426F: 06 00 40 00 is size 6 at
// offset 0x40, which is 0x4440. In a QHB32XX block the product's entry lies at 0x4418, where
// QHB31XX keeps the manufacturer's. Read as QHB31XX, the index there would have to be 2 but is 1,
// so the product text is not handed out as the manufacturer.
TEST_P(DecodeStrings, NamesPairedWithTheirTexts) {
    const DecodeCase c = GetParam();
    HF2_EXPECT_CHILD_PASSES(RunInChild([&] { EXPECT_EQ(DecodePairs(c.family, Hex(c.block)), c.expected); }));
}

// The suite name ConfigBlockDecode prefixes the generated tests, so one filter on it selects them
// together with the plain tests of that name below.
INSTANTIATE_TEST_SUITE_P(ConfigBlockDecode, DecodeStrings, ::testing::ValuesIn(kStrings), hf2test::CaseName());

// Port widgets of QHB31XX: enableport1/2 share 0x30FB (masks 0x0F, 0xF0), nrdeviceport1-4 sit in
// 0x3009 (bits 1-4), downstreamBCsettingport1-4 at 0x413C-0x413F; QHB32XX has the latter at 0x4178.
const DecodeCase kPorts[] = {
    {.name = "WriteMarksBothPortsOfTheRegister",
     .family = HUB_FAMILY_QHB31XX,
     .block = "80 30 FB 01 00 FF",
     .expected = {{"enableport1", "changed"}, {"enableport2", "changed"}}},
    {.name = "SetBitsMarksOnlyThePortOfTheBits",
     .family = HUB_FAMILY_QHB31XX,
     .block = "80 30 FB FE 01 01 01 FF",
     .expected = {{"enableport1", "changed"}}},
    {.name = "ClearBitsOfTheHighNibble",
     .family = HUB_FAMILY_QHB31XX,
     .block = "80 30 FC FE 02 01 20 FF",
     .expected = {{"enableport4", "changed"}}},
    {.name = "NrDevicePortByBit",
     .family = HUB_FAMILY_QHB31XX,
     .block = "80 30 09 FE 02 01 14 FF",
     .expected = {{"nrdeviceport2", "changed"}, {"nrdeviceport4", "changed"}}},
    {.name = "BitOfNoPortMarksNothing",
     .family = HUB_FAMILY_QHB31XX,
     .block = "80 30 09 FE 01 01 01 FF",
     .expected = {}},
    {.name = "BatteryChargingInAnyMode",
     .family = HUB_FAMILY_QHB31XX,
     .block = "80 41 3D FE 01 01 00 FF",
     .expected = {{"downstreamBCsettingport2", "changed"}}},
    {.name = "BatteryChargingOfQhb32xx",
     .family = HUB_FAMILY_QHB32XX,
     .block = "80 41 78 01 05 FF",
     .expected = {{"downstreamBCsettingport1", "changed"}}},
    {.name = "Qhb32xxRegisterIsNoPortOfQhb31xx",
     .family = HUB_FAMILY_QHB31XX,
     .block = "80 41 78 01 05 FF",
     .expected = {}},
    {.name = "UnknownModeChangesNothing",
     .family = HUB_FAMILY_QHB31XX,
     .block = "80 30 FB FE 07 01 FF FF",
     .expected = {}},
    {.name = "FamilyWithoutWidgets", .family = HUB_FAMILY_QHB3391, .block = "80 30 FB 01 00 FF", .expected = {}},
};

// Runs the cases of kPorts, in which the mode decides what a byte touches. A plain write replaces
// the whole register, so 00 at 0x30FB marks both of its ports. Set and clear touch just the bits
// given: clearing 0x14 at 0x3009 covers bits 2 and 4, hence nrdeviceport2 and nrdeviceport4, and
// clearing 0x20 at 0x30FC lies in the high nibble, hence enableport4. The battery charging
// registers belong to one port each and are marked even by a set of 00.
class DecodePorts : public ::testing::TestWithParam<DecodeCase> {};

// With device access left as it starts, only touched widgets are listed, so a block that touches
// no port gives an empty result and not a row of "notchanged".
TEST_P(DecodePorts, TouchedWidgetsFollowAsNameStatusPairs) {
    const DecodeCase c = GetParam();
    HF2_EXPECT_CHILD_PASSES(RunInChild([&] { EXPECT_EQ(DecodePairs(c.family, Hex(c.block)), c.expected); }));
}

// Runs the same cases again; AllPorts fills in "notchanged" for each widget the case does not
// list, which also holds for FamilyWithoutWidgets.
TEST_P(DecodePorts, WithDeviceAccessOffEveryPortHasAStatus) {
    const DecodeCase c = GetParam();
    HF2_EXPECT_CHILD_PASSES(RunInChild([&] {
        // Set before the decode, which reads it, and not put back: the body runs in a child, so
        // the tests after it do not get the changed value.
        g_UseDevice = 0;
        EXPECT_EQ(DecodePairs(c.family, Hex(c.block)), AllPorts(c.expected));
    }));
}

INSTANTIATE_TEST_SUITE_P(ConfigBlockDecode, DecodePorts, ::testing::ValuesIn(kPorts), hf2test::CaseName());

TEST(ConfigBlockDecode, StringsAndPortsFollowTheCallersPairs) {
    HF2_EXPECT_CHILD_PASSES(RunInChild([] {
        const Bytes block =
            Hex("80 30 13 01 01 80 30 FB 01 00 80 42 6F 04 00 08 43 00 80 43 00 08 08 03 41 00 42 00 "
                "43 00 FF");
        // In this block the write to 0x30FB comes before the string's table entry and descriptor,
        // yet the port widgets are expected after the manufacturer: strings are appended first,
        // port statuses last, whatever their order in the block.
        const Pairs out = DecodePairs(HUB_FAMILY_QHB31XX, block, {{"vid", "1"}});
        EXPECT_EQ(
            out,
            (Pairs{{"vid", "1"}, {"manufacturer", "ABC"}, {"enableport1", "changed"}, {"enableport2", "changed"}}));
        // A second decode appends the string again.
        EXPECT_EQ(DecodePairs(HUB_FAMILY_QHB31XX, block).front(),
                  (std::pair<std::string, std::string>{"manufacturer", "ABC"}));
    }));
}

TEST(ConfigBlockDecode, WithDeviceAccessOffNoStringIsTaken) {
    HF2_EXPECT_CHILD_PASSES(RunInChild([] {
        g_UseDevice = 0;
        // The block writes none of the port registers, so all twelve widgets stay "notchanged",
        // and the manufacturer that the same block gives with device access on is absent.
        EXPECT_EQ(DecodePairs(HUB_FAMILY_QHB31XX, Hex(kManufacturerAbc)), AllPorts());
    }));
}

TEST(ConfigBlockDecode, DescriptorContinuesAcrossTheRunCapOfTheEncoder) {
    HF2_EXPECT_CHILD_PASSES(RunInChild([] {
        // 127 bytes from 0x4300, the descriptor starting at its last two bytes; the encoder's next
        // run carries the rest.
        Bytes block = Hex("80 30 13 01 01 80 42 6F 04 00 08 43 7D 80 43 00 7F");
        // The filler takes up 0x4300-0x437C, so that the descriptor begins at 0x437D, the address
        // given in the table entry.
        for (int i = 0; i < 125; ++i) block.push_back(0x11);
        // 08 03 are the last two of the 127 bytes. The 06 after them is no data but the length of
        // the next run, which has no address record of its own and goes on at 0x437F with the
        // text.
        for (uint8_t b : Hex("08 03 06 41 00 42 00 43 00 FF")) block.push_back(b);
        EXPECT_EQ(DecodePairs(HUB_FAMILY_QHB31XX, block), (Pairs{{"manufacturer", "ABC"}}));
    }));
}

TEST(ConfigBlockDecode, BlockAtAnOffsetWithinItsLength) {
    HF2_EXPECT_CHILD_PASSES(RunInChild([] {
        // FF is the end marker, so a decode that ignored the offset would stop at the first byte
        // and find nothing.
        Bytes buffer = Hex("FF FF FF");
        const Bytes block = Hex(kManufacturerAbc);
        buffer.insert(buffer.end(), block.begin(), block.end());
        std::vector<std::string> names, values;
        // Cut before the descriptor's last byte: the text is not taken from beyond the length.
        GetHubInstance()->DecodeConfigBlock(3, static_cast<uint16_t>(block.size() - 2), buffer.data(),
                                            HUB_FAMILY_QHB31XX, names, values);
        EXPECT_TRUE(names.empty());
        // The length counts from the offset, not from the start of the buffer: with the plain
        // block size the whole block is read, though the buffer is three bytes longer. The vectors
        // are still empty from the cut decode, so they can be used again.
        GetHubInstance()->DecodeConfigBlock(3, static_cast<uint16_t>(block.size()), buffer.data(), HUB_FAMILY_QHB31XX,
                                            names, values);
        EXPECT_EQ(names, std::vector<std::string>{"manufacturer"});
        EXPECT_EQ(values, std::vector<std::string>{"ABC"});
    }));
}

TEST(ConfigBlockDecode, RegisterBytesGoToTheDefaultValueMap) {
    HF2_EXPECT_CHILD_PASSES(RunInChild([] {
        // Set and clear work on the value already in the map, so 0x3006 needs one to start from:
        // 0x03, with 0x80 set, is 0x83, and with 0x01 cleared, 0x82. The 0x5A at 0x3010 is there
        // to show that the unknown mode 5 leaves a value alone.
        g_DefaultValueMap[0x3006] = 0x03;
        g_DefaultValueMap[0x3010] = 0x5A;
        std::vector<std::string> names, values;
        // Write 12 34 at 0x3000, set 0x80 and clear 0x01 at 0x3006, mode 5 at 0x3010, cut run at the end.
        const Bytes block =
            Hex("02 12 34 84 FE 01 01 80 80 30 06 FE 02 01 01 80 30 10 FE 05 01 FF FE 00 80 30 20 04 01");
        GetHubInstance()->DecodeConfigBlock(0, static_cast<uint16_t>(block.size()), block.data(), HUB_FAMILY_QHB31XX,
                                            names, values);
        EXPECT_EQ(g_DefaultValueMap[0x3000], 0x12);
        EXPECT_EQ(g_DefaultValueMap[0x3001], 0x34);
        EXPECT_EQ(g_DefaultValueMap[0x3006], 0x82);
        EXPECT_EQ(g_DefaultValueMap[0x3010], 0x5A);
        // The run at 0x3020 announces four bytes but only one follows, so not even that one is
        // taken. The test asks with count because operator[] would itself create the entry.
        EXPECT_EQ(g_DefaultValueMap.count(0x3020), 0u);
    }));
}

}  // namespace
