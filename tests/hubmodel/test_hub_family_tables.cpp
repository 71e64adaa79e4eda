/*
 * Pins the constant tables that name hub widgets and sort hub parts into families, together with
 * the small helpers that read them. The widget lists are closed by an "END" entry, which
 * ListUpToEnd cuts off, and a widget's key is its family's prefix followed by a name from such a
 * list. Lengths, end entries and chosen positions are all fixed, because other code takes names by
 * index and a shifted entry would silently give it another widget. Families without a prefix must
 * yield an empty optional rather than a made-up key.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/HF2/hubmodel/HubFamilyTables.h"
#include "tests/support/Checks.h"

namespace {

// The size counts the names before the terminator. The span only refers to its list and owns
// nothing, so the list must outlive the test run, as the namespace-level tables do.
struct ListCase {
    const char* name;
    std::span<const std::string_view> list;
    std::size_t size;
    std::string_view first;
    std::string_view last;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class WidgetListTest : public testing::TestWithParam<ListCase> {};

TEST_P(WidgetListTest, SizeEndsAndTerminator) {
    const ListCase& c = GetParam();
    const std::span<const std::string_view> content = ListUpToEnd(c.list);
    ASSERT_EQ(content.size(), c.size);
    // Exactly one entry, the terminator, follows the names: the port list has 12 names and 13
    // entries. Together with the check for "END" among the names, this rules out an early
    // terminator that would hide the rest of a list.
    EXPECT_EQ(c.list.size(), c.size + 1);
    EXPECT_EQ(c.list.back(), "END");
    EXPECT_EQ(content.front(), c.first);
    EXPECT_EQ(content.back(), c.last);
    EXPECT_EQ(std::count(content.begin(), content.end(), "END"), 0);
    // Names within a list are distinct: a repeated name would make two rows of one key.
    const std::set<std::string_view> distinct(content.begin(), content.end());
    EXPECT_EQ(distinct.size(), content.size());
}

INSTANTIATE_TEST_SUITE_P(
    Lists, WidgetListTest,
    testing::Values(
        ListCase{.name = "qhb6390", .list = qhb6390_widgets, .size = 94, .first = "vid", .last = "swappin4"},
        ListCase{.name = "qhb31xx", .list = qhb31xx_widgets, .size = 109, .first = "vid", .last = "xdataprogram"},
        ListCase{.name = "qhb32xx", .list = qhb32xx_widgets, .size = 134, .first = "vid", .last = "xdataprogram"},
        ListCase{
            .name = "usb3strings", .list = usb3_string_widgets, .size = 12, .first = "usb3vid", .last = "seriallen_30"},
        ListCase{.name = "ports",
                 .list = port_widgets,
                 .size = 12,
                 .first = "nrdeviceport1",
                 .last = "downstreamBCsettingport4"}),
    hf2test::CaseName());

// The index is zero-based into the full list, terminator included.
struct PositionCase {
    std::span<const std::string_view> list;
    std::size_t index;
    std::string_view name;
};

// Positions that the read-back and the programmers take names from.
TEST(WidgetListPositions, NamesAtFixedPlaces) {
    // Size and end entries would stay the same if two names in the middle changed places; these
    // samples catch that. Index 93 is the last of the 94 QHB6390 names.
    const PositionCase cases[] = {
        {qhb6390_widgets, 5, "manufacturer"},
        {qhb6390_widgets, 6, "manufacturerlen"},
        {qhb6390_widgets, 7, "product"},
        {qhb6390_widgets, 8, "productlen"},
        {qhb6390_widgets, 9, "serial"},
        {qhb6390_widgets, 33, "upstreambatterysettings"},
        {qhb6390_widgets, 71, "hce_vid"},
        {qhb6390_widgets, 93, "swappin4"},
        {qhb31xx_widgets, 14, "cdcenable"},
        {qhb31xx_widgets, 39, "hub3maxpowerselfbus"},
        {qhb31xx_widgets, 88, "numberofports"},
        {qhb31xx_widgets, 107, "xdataentry"},
        {qhb31xx_widgets, 108, "xdataprogram"},
        {qhb32xx_widgets, 22, "nrdeviceport7"},
        {qhb32xx_widgets, 108, "usb3enableport7"},
        {qhb32xx_widgets, 116, "port1splitting"},
        {qhb32xx_widgets, 129, "prtpwr7usb3split"},
        {qhb32xx_widgets, 130, "LoadFlxCfgArea"},
        {qhb32xx_widgets, 131, "pstimeout"},
        {qhb32xx_widgets, 133, "xdataprogram"},
        {usb3_string_widgets, 4, "usb3uuid"},
        {usb3_string_widgets, 7, "manufacturerlen_30"},
        {port_widgets, 4, "enableport1"},
        {port_widgets, 8, "downstreamBCsettingport1"},
    };
    for (const PositionCase& c : cases) {
        // Indexing a span out of range is undefined behaviour, so a list that is too short has to
        // end the test here.
        ASSERT_LT(c.index, c.list.size());
        EXPECT_EQ(c.list[c.index], c.name) << "index " << c.index;
    }
}

TEST(ListUpToEnd, StopsAtFirstEndAndKeepsAnUnclosedList) {
    // The second "END" shows that the cut is made at the first one: only "a" remains, although "b"
    // follows.
    const std::string_view closed[] = {"a", "END", "b", "END"};
    EXPECT_EQ(ListUpToEnd(closed).size(), 1u);
    const std::string_view open[] = {"a", "b"};
    EXPECT_EQ(ListUpToEnd(open).size(), 2u);
    // A default span has no data pointer and no elements, and must come back empty without being
    // read.
    EXPECT_TRUE(ListUpToEnd(std::span<const std::string_view>()).empty());
}

TEST(HubFamilyPrefix, KnownFamiliesAndNone) {
    EXPECT_EQ(HubFamilyPrefix(kHubFamilyQhb6390), "QHB6390_");
    EXPECT_EQ(HubFamilyPrefix(kHubFamilyQhb31xx), "QHB31XX_");
    EXPECT_EQ(HubFamilyPrefix(kHubFamilyQhb3391), "QHB3391_");
    EXPECT_EQ(HubFamilyPrefix(kHubFamilyQhb32xx), "QHB32XX_");
    // Values on both sides of the known families are tried, so an unknown number gives no prefix
    // instead of reading past a table.
    for (int family : {kHubFamilyNone, -1, 5, 0x7FFFFFFF}) {
        EXPECT_FALSE(HubFamilyPrefix(family).has_value()) << family;
    }
    const unsigned recordFamily = 0xFFFFFFFFu;  // a hub record's family field is unsigned
    // The cast turns 0xFFFFFFFF into -1, one of the values already refused above.
    EXPECT_FALSE(HubFamilyPrefix(static_cast<int>(recordFamily)).has_value());
}

// The key is plain concatenation with the case kept: "QHB31XX_" and "usb3vid" give
// "QHB31XX_usb3vid". A key says nothing about a register behind it, since QHB3391 gets keys
// although its register table is empty.
TEST(MakeWidgetKey, PrefixAndNameOrNothing) {
    EXPECT_EQ(MakeWidgetKey(kHubFamilyQhb31xx, "usb3vid"), "QHB31XX_usb3vid");
    EXPECT_EQ(MakeWidgetKey(kHubFamilyQhb6390, "manufacturerlen"), "QHB6390_manufacturerlen");
    EXPECT_EQ(MakeWidgetKey(kHubFamilyQhb3391, "vid"), "QHB3391_vid");
    EXPECT_FALSE(MakeWidgetKey(kHubFamilyNone, "vid").has_value());
}

TEST(HubFamilyTable, RowsUniqueAndClosed) {
    const HubPartFamilyRow& last = hub_family_table.back();
    EXPECT_EQ(last.partName, "END");
    EXPECT_EQ(last.familyName, "END");
    std::set<std::string_view> parts;
    std::vector<std::string_view> fiveCharacterParts;
    // The bound leaves out the closing row, so "END" is not collected as a part name.
    for (std::size_t i = 0; i + 1 < hub_family_table.size(); ++i) {
        parts.insert(hub_family_table[i].partName);
        // Part lookup compares only the first five characters of a name, so rows of exactly this
        // length are the ones it can hit.
        if (hub_family_table[i].partName.size() == 5) {
            fiveCharacterParts.push_back(hub_family_table[i].partName);
        }
    }
    // The set drops repeats, so this is the number of different part names.
    EXPECT_EQ(parts.size(), 46u);
    EXPECT_EQ(parts.count("END"), 0u);
    const std::vector<std::string_view> expected = {"QHB31", "QHB61", "QHB63", "QHB93", "QHB94", "QHB92",
                                                    "QHB83", "QHB84", "QHB28", "QHB32", "QHB35"};
    // Vectors compare element by element, so the order of these rows in the table is fixed too.
    EXPECT_EQ(fiveCharacterParts, expected);
}

}  // namespace
