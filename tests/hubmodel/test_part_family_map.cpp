/*
 * Checks the map from part name to family name and the two steps that lead from a part to its
 * widget family. FillPartFamilyMap copies the table rows without the terminator, FindPartFamily
 * looks up the first five characters of a part name, and WidgetFamilyFromName turns the resulting
 * family name into a family number. Each step has a "nothing" result, an empty string or an empty
 * optional, which callers have to expect.
 */
#include <gtest/gtest.h>

#include "src/HF2/hubmodel/HubFamilyTables.h"
#include "src/HF2/hubmodel/PartFamilyMap.h"

namespace {

// GoogleTest builds a new fixture for each test, so each one starts from a map filled exactly
// once.
class PartFamilyMapTest : public testing::Test {
protected:
    void SetUp() override { FillPartFamilyMap(m_partFamilyMap); }

    PartFamilyMapType m_partFamilyMap;
};

TEST_F(PartFamilyMapTest, HoldsEveryPartAndNoTerminator) {
    EXPECT_EQ(m_partFamilyMap.size(), 46u);
    EXPECT_EQ(m_partFamilyMap.count("END"), 0u);
    // at() throws on a missing key, whereas operator[] would add it and spoil the size.
    EXPECT_EQ(m_partFamilyMap.at("QHB6398-7030"), "QHB6390");
    EXPECT_EQ(m_partFamilyMap.at("QHB3391B"), "TAMBORO II");
    EXPECT_EQ(m_partFamilyMap.at("QHB26486"), "OSPRIN");
}

TEST_F(PartFamilyMapTest, FillingAgainChangesNothing) {
    const PartFamilyMapType first = m_partFamilyMap;
    FillPartFamilyMap(m_partFamilyMap);
    EXPECT_EQ(m_partFamilyMap, first);
}

// The name is cut before the lookup: "QHB28408" becomes "QHB28" and finds QHB6390. A name shorter
// than five characters is looked up as it is, so "QHB3" misses. Case matters.
TEST_F(PartFamilyMapTest, LooksUpTheFirstFiveCharacters) {
    struct Case {
        const char* partName;
        const char* familyName;
    };
    const Case cases[] = {
        {"QHB3198", "QHB31XX"},
        {"QHB31", "QHB31XX"},
        {"QHB6120", "QHB31XX"},
        {"QHB6396", "QHB6390"},
        {"QHB9479", "QHB6390"},
        {"QHB28408", "QHB6390"},
        {"QHB8368-7010", "QHB6390"},
        {"QHB3288", "QHB32XX"},
        {"QHB3566", "QHB32XX"},
        // Codename parts sharing "QHB63" are classed with the QHB6390 widgets.
        {"QHB6376B", "QHB6390"},
        {"QHB6371", "QHB6390"},
        // Misses: the codename rows are longer than five characters, so never reached.
        {"QHB3396B", ""},
        {"QHB26376", ""},
        {"QHB6876", ""},
        {"QHB6866", ""},
        {"QHB3", ""},
        {"", ""},
        {"qhb3198", ""},
        {"END", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindPartFamily(m_partFamilyMap, c.partName), c.familyName) << c.partName;
    }
    EXPECT_EQ(m_partFamilyMap.size(), 46u) << "a lookup must not add keys";
}

TEST(WidgetFamilyFromName, OnlyTheThreeWidgetFamilies) {
    EXPECT_EQ(WidgetFamilyFromName("QHB6390"), kHubFamilyQhb6390);
    EXPECT_EQ(WidgetFamilyFromName("QHB31XX"), kHubFamilyQhb31xx);
    EXPECT_EQ(WidgetFamilyFromName("QHB32XX"), kHubFamilyQhb32xx);
    // QHB3391 is refused here even though it has a family number and a key prefix of its own; a
    // caller cannot reach that family through its name.
    for (const char* other : {"TAMBORO II", "BRISOL", "VELDRA", "", "qhb31xx", "QHB3391"}) {
        EXPECT_FALSE(WidgetFamilyFromName(other).has_value()) << other;
    }
}

}  // namespace
