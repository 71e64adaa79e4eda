/*
 * Checks the tables that give, for a hub family's widget, the register address and the bit mask to
 * use. BuildWidgetRegisterTable adds a family's rows to a WidgetRegisterTable and replaces its
 * name list, so rows gather over several calls while the names belong to the last one.
 * FindWidgetRegister then needs a full key, family prefix included, and returns a row only if both
 * the address map and the mask map hold it. The maps are made on the first look, so many tests
 * vary when a look or a copy happens between builds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "src/HF2/hubmodel/HubFamilyTables.h"
#include "src/HF2/hubmodel/WidgetRegisterRows.h"
#include "src/HF2/hubmodel/WidgetRegisterTable.h"
#include "tests/support/Checks.h"

namespace {

// The address and mask mean something only when the key is expected to be present; for an absent
// key they stay 0 and are not compared.
struct KeyCase {
    const char* key;
    bool present;
    std::uint16_t address;
    std::uint16_t mask;
};

constexpr KeyCase Has(const char* key, std::uint16_t address, std::uint16_t mask) {
    return KeyCase{.key = key, .present = true, .address = address, .mask = mask};
}

constexpr KeyCase Lacks(const char* key) { return KeyCase{.key = key, .present = false, .address = 0, .mask = 0}; }

// Groups the keys tried against one table, which is built for this family alone. That is why keys
// of other families can be listed as lacking.
struct FamilyKeys {
    const char* name;
    int family;
    std::vector<KeyCase> keys;
};

// Without this, GoogleTest would print the bytes of the struct, vector internals included, for a
// failing case.
void PrintTo(const FamilyKeys& keys, std::ostream* os) { *os << keys.name; }

class FamilyRowsTest : public testing::TestWithParam<FamilyKeys> {};

TEST_P(FamilyRowsTest, KeyGivesItsRowOrNothing) {
    WidgetRegisterTable table;
    BuildWidgetRegisterTable(GetParam().family, table);
    for (const KeyCase& c : GetParam().keys) {
        const std::optional<WidgetRegister> row = FindWidgetRegister(table, c.key);
        // The ASSERT ends the test on the first wrong presence, so the if below is skipped only
        // for keys that are rightly absent.
        ASSERT_EQ(row.has_value(), c.present) << c.key;
        if (row) {
            EXPECT_EQ(row->address, c.address) << c.key;
            EXPECT_EQ(row->mask, c.mask) << c.key;
        }
    }
}

// Keys may share an address and differ in mask: at 0x3006, hubpower has 0x80 and portocs 0x06, so
// a write to one must keep the other's bits. Keys may also share a whole row, as the two QHB31XX
// keys usb3hubcmaxpowerbus and usb3hubcmaxpowerself do at 0x44A6. The same widget can sit
// elsewhere in another family: downstreamBCsettingport1 is at 0x413C for QHB31XX but at 0x4178 for
// QHB32XX. The lacking keys cover a port beyond a family's range, a wrong case, a foreign prefix
// and no prefix.
INSTANTIATE_TEST_SUITE_P(
    Families, FamilyRowsTest,
    testing::Values(FamilyKeys{"QHB6390",
                               kHubFamilyQhb6390,
                               {
                                   Has("QHB6390_vid", 0x3000, 0xFFFF),
                                   Has("QHB6390_hubpower", 0x3006, 0x80),
                                   Has("QHB6390_portocs", 0x3006, 0x06),
                                   Has("QHB6390_nrdeviceport5", 0x3009, 0x20),
                                   Has("QHB6390_port3mappingdisbus", 0x300B, 0x08),
                                   Has("QHB6390_swapport1dpdm", 0x30FA, 0x02),
                                   Has("QHB6390_swapupstreamdpdm", 0x30FA, 0x01),
                                   Has("QHB6390_enableport4", 0x30FC, 0xF0),
                                   Has("QHB6390_port5mapping", 0x30FD, 0x0F),
                                   Has("QHB6390_usb3port3mapping", 0x3861, 0x0F),
                                   Has("QHB6390_usb3nrdeviceport1prmt", 0x3C00, 0x10),
                                   Has("QHB6390_port5mappingcfgselect", 0x3C10, 0x20),
                                   Has("QHB6390_bccurlimitport4", 0x413F, 0xC0),
                                   Has("QHB6390_downstreamBCsettingport1", 0x413C, 0xFF),
                                   Has("QHB6390_SQUELCHdownstreamport5", 0x74CC, 0x07),
                                   Has("QHB6390_downstreamport4HsRiseFall", 0x70C8, 0x0C),
                                   Has("QHB6390_downstreamport7HsRiseFall", 0x7CC8, 0x0C),
                                   Has("QHB6390_PHYBOOSTdownstreamport7", 0x7CCA, 0x07),
                                   Has("QHB6390_DOIdownstreamport2", 0x6941, 0x04),
                                   Has("QHB6390_PHYBOOST", 0x60CA, 0x07),
                                   Has("QHB6390_hce_vid", 0x42B2, 0xFFFF),
                                   Has("QHB6390_languageid", 0x3011, 0xFFFF),
                                   Has("QHB6390_manufacturerlen", 0x3013, 0xFF),
                                   Has("QHB6390_flexconnect", 0x318E, 0x83),
                                   Has("QHB6390_upstreambatterysettings", 0x30E2, 0xFF),
                                   Has("QHB6390_usb3hubcmaxpowerself", 0x44A6, 0xFF),
                                   Lacks("QHB6390_usb3vid"),
                                   Lacks("QHB6390_usb3nrdeviceport1"),
                                   Lacks("QHB6390_usb3enableport1"),
                                   Lacks("QHB6390_downstreamBCsettingport5"),
                                   Lacks("QHB6390_nrdeviceport6"),
                                   Lacks("QHB6390_SQUELCHdownstreamport6"),
                                   Lacks("QHB6390_cdcenable"),
                                   Lacks("QHB6390_TREF"),
                                   Lacks("QHB6390_manufacturer"),
                                   Lacks("QHB31XX_vid"),
                                   Lacks("qhb6390_vid"),
                                   Lacks("vid"),
                               }},
                    FamilyKeys{"QHB31XX",
                               kHubFamilyQhb31xx,
                               {
                                   Has("QHB31XX_usb3vid", 0x4448, 0xFFFF),
                                   Has("QHB31XX_usb3manufacturerenable", 0x444E, 0xFFFF),
                                   Has("QHB31XX_usb3productenable", 0x444F, 0xFFFF),
                                   Has("QHB31XX_usb3manufacturersize", 0x4418, 0xFFFF),
                                   Has("QHB31XX_usb3serialaddr", 0x4422, 0xFFFF),
                                   Has("QHB31XX_usb3hubcmaxpowerbus", 0x44A6, 0xFF),
                                   Has("QHB31XX_usb3hubcmaxpowerself", 0x44A6, 0xFF),
                                   Has("QHB31XX_usb3nrdeviceport5", 0x44AA, 0x20),
                                   Has("QHB31XX_usb3nrdeviceport2pmap", 0x3860, 0xF0),
                                   Has("QHB31XX_usb3enableport6", 0x3C14, 0x20),
                                   Has("QHB31XX_downstreamBCsettingport1", 0x413C, 0xFF),
                                   Has("QHB31XX_bcenableport1", 0x413C, 0x01),
                                   Has("QHB31XX_bc1.2dcpport3", 0x413E, 0x20),
                                   Has("QHB31XX_cdcenable", 0x4140, 0x0F),
                                   Has("QHB31XX_flexconnect", 0x318E, 0x01),
                                   Has("QHB31XX_hceenable", 0x4130, 0x03),
                                   Has("QHB31XX_manufacturerlen", 0x426F, 0xFFFF),
                                   Has("QHB31XX_manufactureroffset", 0x4271, 0xFF),
                                   Has("QHB31XX_manufacturerenable", 0x3013, 0xFF),
                                   Has("QHB31XX_hub3maxpowerselfbus", 0x445C, 0xFF),
                                   Has("QHB31XX_PHYBOOSTdownstreamport4", 0x70CA, 0x07),
                                   Has("QHB31XX_downstreamport7HsRiseFall", 0x7CC8, 0x0C),
                                   Has("QHB31XX_downstreamport5_HSIC_USB", 0x7540, 0x01),
                                   Has("QHB31XX_LoadFlxCfgArea", 0x4177, 0x02),
                                   Lacks("QHB31XX_usb3enableport7"),
                                   Lacks("QHB31XX_nrdeviceport6"),
                                   Lacks("QHB31XX_nrdeviceport5prmt"),
                                   Lacks("QHB31XX_port1splitting"),
                                   Lacks("QHB31XX_upstreambatterysettings"),
                                   Lacks("QHB31XX_xdataentry"),
                                   Lacks("QHB31XX_manufacturerlen_30"),
                                   Lacks("QHB31XX_downstreamBCsettingport5"),
                                   Lacks("QHB32XX_usb3vid"),
                                   Lacks("qhb31xx_usb3vid"),
                               }},
                    FamilyKeys{"QHB32XX",
                               kHubFamilyQhb32xx,
                               {
                                   Has("QHB32XX_downstreamBCsettingport1", 0x4178, 0xFF),
                                   Has("QHB32XX_downstreamBCsettingport7", 0x417E, 0xFF),
                                   Has("QHB32XX_bcenableport4", 0x413F, 0x01),
                                   Has("QHB32XX_enableport7", 0x30FE, 0x0F),
                                   Has("QHB32XX_port6mapping", 0x30FD, 0xF0),
                                   Has("QHB32XX_nrdeviceport7", 0x3009, 0x80),
                                   Has("QHB32XX_port7splitting", 0x3C48, 0x80),
                                   Has("QHB32XX_prtpwr1usb3split", 0x416A, 0xFF),
                                   Has("QHB32XX_prtpwr7usb3split", 0x4170, 0xFF),
                                   Has("QHB32XX_nrdeviceport6prmt", 0x3C14, 0x10),
                                   Has("QHB32XX_usb3nrdeviceport7pmap", 0x3863, 0x0F),
                                   Has("QHB32XX_usb3enableport6", 0x3C14, 0x20),
                                   Has("QHB32XX_usb3port7mappingcfgselect", 0x3C18, 0x20),
                                   Has("QHB32XX_hceenable", 0x411C, 0x04),
                                   Has("QHB32XX_usb3manufacturersize", 0x4414, 0xFFFF),
                                   Has("QHB32XX_usb3serialaddr", 0x441E, 0xFFFF),
                                   Has("QHB32XX_port6splittinggpio6", 0x0A1B, 0x02),
                                   Has("QHB32XX_pstimeout", 0x4171, 0x07),
                                   Has("QHB32XX_SLEWdownstreamport7", 0x7D41, 0x02),
                                   Has("QHB32XX_swappin6", 0x7941, 0x01),
                                   Has("QHB32XX_hssquelchport7", 0x7CCC, 0x10),
                                   Has("QHB32XX_PHYBOOSTdownstreamport7", 0x7CCA, 0x07),
                                   Has("QHB32XX_usbvcd", 0x3108, 0xFFFF),
                                   Has("QHB32XX_hce_languageid", 0x4196, 0xFFFF),
                                   Lacks("QHB32XX_usb3enableport7"),
                                   Lacks("QHB32XX_nrdeviceport5prmt"),
                                   Lacks("QHB32XX_bcenableport5"),
                                   Lacks("QHB32XX_nrdeviceport8"),
                                   Lacks("QHB32XX_cdcenable"),
                                   Lacks("QHB32XX_upstreambatterysettings"),
                                   Lacks("QHB32XX_usb3product"),
                                   Lacks("QHB32XX_xdataprogram"),
                                   Lacks("QHB31XX_port7splitting"),
                               }},
                    FamilyKeys{"QHB3391", kHubFamilyQhb3391, {Lacks("QHB3391_vid"), Lacks("QHB6390_vid")}},
                    FamilyKeys{"None", kHubFamilyNone, {Lacks("QHB6390_vid"), Lacks("_vid")}}),
    hf2test::CaseName());

// Keys counts register rows and names counts list entries. The two are independent, because a name
// may have no row and one table may have names but no rows at all.
struct TotalCase {
    int family;
    std::size_t keys;
    std::size_t names;
    const char* firstName;
    const char* lastName;
};

TEST(BuildWidgetRegisterTable, TotalsPerFamily) {
    // The QHB31XX and QHB32XX lists are followed by the 12 USB 3 string names: 109 + 12 = 121 and
    // 134 + 12 = 146, which is why both end in "seriallen_30". Families without rows, unknown
    // numbers included, fall back to the 94 QHB6390 names.
    const TotalCase cases[] = {
        {.family = kHubFamilyQhb6390, .keys = 184, .names = 94, .firstName = "vid", .lastName = "swappin4"},
        {.family = kHubFamilyQhb31xx, .keys = 224, .names = 121, .firstName = "vid", .lastName = "seriallen_30"},
        {.family = kHubFamilyQhb3391, .keys = 0, .names = 94, .firstName = "vid", .lastName = "swappin4"},
        {.family = kHubFamilyQhb32xx, .keys = 282, .names = 146, .firstName = "vid", .lastName = "seriallen_30"},
        {.family = kHubFamilyNone, .keys = 0, .names = 94, .firstName = "vid", .lastName = "swappin4"},
        {.family = -1, .keys = 0, .names = 94, .firstName = "vid", .lastName = "swappin4"},
        {.family = 99, .keys = 0, .names = 94, .firstName = "vid", .lastName = "swappin4"},
    };
    for (const TotalCase& c : cases) {
        WidgetRegisterTable table;
        BuildWidgetRegisterTable(c.family, table);
        EXPECT_EQ(table.WidgetAddressMap().size(), c.keys) << c.family;
        EXPECT_EQ(table.WidgetMaskMap().size(), c.keys) << c.family;
        // A map keeps one entry per key, so equal counts here and above also show that no key
        // occurs twice among the rows of a family.
        EXPECT_EQ(WidgetRegisterRows(c.family).size(), c.keys) << c.family;
        // An ASSERT, because front() and back() below are undefined on an empty list.
        ASSERT_EQ(table.WidgetNameList.size(), c.names) << c.family;
        EXPECT_EQ(table.WidgetNameList.front(), c.firstName);
        EXPECT_EQ(table.WidgetNameList.back(), c.lastName);
        EXPECT_EQ(std::count(table.WidgetNameList.begin(), table.WidgetNameList.end(), "END"), 0);
    }
}

// Rows of different families cannot collide, since the prefix is part of the key. The totals
// therefore simply add up, while the name list holds only what the latest call put there.
TEST(BuildWidgetRegisterTable, SecondFamilyAddsRowsAndReplacesNames) {
    WidgetRegisterTable table;
    BuildWidgetRegisterTable(kHubFamilyQhb31xx, table);
    BuildWidgetRegisterTable(kHubFamilyQhb32xx, table);
    EXPECT_EQ(table.WidgetAddressMap().size(), 224u + 282u);
    EXPECT_EQ(table.WidgetMaskMap().size(), 224u + 282u);
    ASSERT_EQ(table.WidgetNameList.size(), 146u);
    // Index 133 is the last of the 134 QHB32XX names and 134 the first of the USB 3 string names,
    // so this fixes the seam between the two lists.
    EXPECT_EQ(table.WidgetNameList[133], "xdataprogram");
    EXPECT_EQ(table.WidgetNameList[134], "usb3vid");
    EXPECT_TRUE(FindWidgetRegister(table, "QHB31XX_cdcenable").has_value());
    EXPECT_TRUE(FindWidgetRegister(table, "QHB32XX_pstimeout").has_value());

    BuildWidgetRegisterTable(kHubFamilyQhb6390, table);
    // 224 + 282 + 184 rows: the third call keeps what the first two added.
    EXPECT_EQ(table.WidgetAddressMap().size(), 690u);
    EXPECT_EQ(table.WidgetMaskMap().size(), 690u);
    EXPECT_EQ(table.WidgetNameList.size(), 94u);
}

// Opening a family that has no rows is not a reset. A caller that wants an empty table has to
// start with a new one.
TEST(BuildWidgetRegisterTable, FamilyWithoutRowsKeepsEarlierRows) {
    for (int family : {kHubFamilyQhb3391, kHubFamilyNone}) {
        WidgetRegisterTable table;
        BuildWidgetRegisterTable(kHubFamilyQhb31xx, table);
        // Held by value, so that the comparison below is with the state before the second call
        // even if the table changes its own maps.
        const WidgetValueMap addresses = table.WidgetAddressMap();
        const WidgetValueMap masks = table.WidgetMaskMap();
        BuildWidgetRegisterTable(family, table);
        EXPECT_EQ(table.WidgetAddressMap(), addresses) << family;
        EXPECT_EQ(table.WidgetMaskMap(), masks) << family;
        ASSERT_EQ(table.WidgetNameList.size(), 94u) << family;
        // The names are replaced even though no row was added: position 7 is "product", as in the
        // QHB6390 list.
        EXPECT_EQ(table.WidgetNameList[7], "product");
    }
}

// Building the same family again must not double anything, and the order of two families must not
// show in the maps.
TEST(BuildWidgetRegisterTable, ReopeningAndOrderLeaveTheSameMaps) {
    WidgetRegisterTable once;
    BuildWidgetRegisterTable(kHubFamilyQhb31xx, once);
    // Copied before the maps of the first table have been looked at, so the copy has to carry over
    // whatever is needed to make them later.
    WidgetRegisterTable twice = once;
    BuildWidgetRegisterTable(kHubFamilyQhb31xx, twice);
    EXPECT_EQ(twice.WidgetAddressMap(), once.WidgetAddressMap());
    EXPECT_EQ(twice.WidgetMaskMap(), once.WidgetMaskMap());
    EXPECT_EQ(twice.WidgetNameList, once.WidgetNameList);

    WidgetRegisterTable forward;
    BuildWidgetRegisterTable(kHubFamilyQhb31xx, forward);
    BuildWidgetRegisterTable(kHubFamilyQhb32xx, forward);
    WidgetRegisterTable backward;
    BuildWidgetRegisterTable(kHubFamilyQhb32xx, backward);
    BuildWidgetRegisterTable(kHubFamilyQhb31xx, backward);
    // Only the maps are compared. The name lists differ by design, because the last call decides
    // them: 146 names forward, 121 backward.
    EXPECT_EQ(forward.WidgetAddressMap(), backward.WidgetAddressMap());
    EXPECT_EQ(forward.WidgetMaskMap(), backward.WidgetMaskMap());
}

// The maps are made on the first look: a look between opens, or a copy taken before the first
// look, must see the same rows as a table looked at only at the end.
TEST(BuildWidgetRegisterTable, LookingBetweenOpensSeesTheSameRows) {
    // The reference table: both families are added before its maps are looked at for the first
    // time.
    WidgetRegisterTable atEnd;
    BuildWidgetRegisterTable(kHubFamilyQhb31xx, atEnd);
    BuildWidgetRegisterTable(kHubFamilyQhb6390, atEnd);

    WidgetRegisterTable between;
    BuildWidgetRegisterTable(kHubFamilyQhb31xx, between);
    // This look makes the maps while only one family is in. The next build must still get its rows
    // into them; maps kept unchanged from here would lack the QHB6390 keys.
    ASSERT_EQ(between.WidgetAddressMap().size(), 224u);
    EXPECT_FALSE(FindWidgetRegister(between, "QHB6390_vid").has_value());
    const WidgetRegisterTable copy = between;  // taken with the next open not yet made
    BuildWidgetRegisterTable(kHubFamilyQhb6390, between);
    EXPECT_TRUE(FindWidgetRegister(between, "QHB6390_vid").has_value());
    EXPECT_EQ(between.WidgetAddressMap(), atEnd.WidgetAddressMap());
    EXPECT_EQ(between.WidgetMaskMap(), atEnd.WidgetMaskMap());
    // The copy stands on its own: rows added to the source after the copy must not appear in it,
    // even though its maps are looked at only now.
    EXPECT_EQ(copy.WidgetAddressMap().size(), 224u);
    EXPECT_FALSE(FindWidgetRegister(copy, "QHB6390_vid").has_value());
}

TEST(BuildWidgetRegisterTable, EarlierNamesAreDropped) {
    WidgetRegisterTable table;
    // The name list is a public member that callers can fill themselves. The build replaces it
    // rather than appending, so the count is 94 and not 95.
    table.WidgetNameList = {"stale"};
    BuildWidgetRegisterTable(kHubFamilyQhb6390, table);
    ASSERT_EQ(table.WidgetNameList.size(), 94u);
    EXPECT_EQ(table.WidgetNameList.front(), "vid");
}

TEST(BuildWidgetRegisterTable, EveryKeyCarriesItsPrefixAndAUsableRow) {
    // QHB3391 is left out because it has a prefix but no rows, which would leave the loop below
    // with nothing to check.
    for (int family : {kHubFamilyQhb6390, kHubFamilyQhb31xx, kHubFamilyQhb32xx}) {
        WidgetRegisterTable table;
        BuildWidgetRegisterTable(family, table);
        // The optional may be dereferenced without a test because these three families have a
        // prefix.
        const std::string prefix(*HubFamilyPrefix(family));
        for (const auto& [key, address] : table.WidgetAddressMap()) {
            EXPECT_EQ(key.compare(0, prefix.size(), prefix), 0) << key;
            // A key equal to the bare prefix would mean a row with an empty widget name.
            EXPECT_GT(key.size(), prefix.size()) << key;
            // Checked before at(), which would otherwise throw. It also shows that the mask map
            // has a partner for the key, as FindWidgetRegister requires.
            ASSERT_EQ(table.WidgetMaskMap().count(key), 1u) << key;
            const int mask = table.WidgetMaskMap().at(key);
            // A mask is either 0xFFFF for a two-byte value or lies within one byte. Zero would
            // select no bits, and something like 0x0FFF, which covers one byte and a part of the
            // next, is refused too.
            EXPECT_TRUE(mask == 0xFFFF || (mask > 0 && mask <= 0xFF)) << key;
            EXPECT_GT(address, 0) << key;
            // The map stores wider numbers than the 16-bit addresses they stand for, so the range
            // has to be checked here.
            EXPECT_LE(address, 0xFFFF) << key;
        }
    }
}

// The name lists name widgets that have no register row; their lookups must report "none".
TEST(BuildWidgetRegisterTable, NamesWithoutRows) {
    // Names without a register row in all three families. The sets below are put together from
    // this one and the groups that only some families list.
    const std::set<std::string> common = {
        "manufacturer",        "product",     "serial",         "suspendindication", "lpmenable",    "hce_manufacturer",
        "hce_manufacturerlen", "hce_product", "hce_productlen", "hce_serial",        "hce_seriallen"};
    // Named without a row by QHB6390 and QHB31XX, but not by QHB32XX.
    const std::set<std::string> older = {"noofdownstreamports", "istrefdrefavailable", "TREF", "DREF"};
    // Shared by the two USB 3 families. It includes four of the appended string names, such as
    // "seriallen_30".
    const std::set<std::string> usb3 = {"numberofports",    "usb3numberofports",  "xdataentry",  "xdataprogram",
                                        "usb3manufacturer", "manufacturerlen_30", "usb3product", "productlen_30",
                                        "usb3serial",       "seriallen_30"};
    std::set<std::string> expected6390 = common;
    expected6390.insert(older.begin(), older.end());
    // Starts from the QHB6390 set and so takes in the older names as well; the QHB32XX set below
    // starts from the common names instead.
    std::set<std::string> expected31xx = expected6390;
    expected31xx.insert(usb3.begin(), usb3.end());
    std::set<std::string> expected32xx = common;
    expected32xx.insert(usb3.begin(), usb3.end());
    // The QHB32XX list names this port at position 108, yet there is no row for it, while
    // usb3enableport6 has one.
    expected32xx.insert("usb3enableport7");

    // The pairs point at the sets above instead of copying them, so the sets must stay alive until
    // the loop ends.
    const std::pair<int, const std::set<std::string>*> cases[] = {
        {kHubFamilyQhb6390, &expected6390},
        {kHubFamilyQhb31xx, &expected31xx},
        {kHubFamilyQhb32xx, &expected32xx},
    };
    for (const auto& [family, expected] : cases) {
        WidgetRegisterTable table;
        BuildWidgetRegisterTable(family, table);
        std::set<std::string> missing;
        for (const std::string& name : table.WidgetNameList) {
            // The key is built from the listed name just as a caller would do it. The optional can
            // be dereferenced because the three families in the cases have a prefix.
            if (!FindWidgetRegister(table, *MakeWidgetKey(family, name))) {
                missing.insert(name);
            }
        }
        // Equality works in both directions: a lost row adds a name to the missing set, and a
        // newly added row takes one away. Either change needs an update of the sets above.
        EXPECT_EQ(missing, *expected) << family;
    }
}

// Uses the overload that takes the two maps directly, which makes it possible to let them
// disagree; a table builds both from the same rows.
TEST(FindWidgetRegister, NeedsTheKeyInBothMapsAndNeverInserts) {
    WidgetRegisterTable table;
    BuildWidgetRegisterTable(kHubFamilyQhb31xx, table);
    // Copies, so that erasing a key below leaves the table itself whole for the size checks at the
    // end.
    WidgetValueMap addresses = table.WidgetAddressMap();
    WidgetValueMap masks = table.WidgetMaskMap();
    ASSERT_TRUE(FindWidgetRegister(addresses, masks, "QHB31XX_usb3vid").has_value());
    // Only the mask goes and the address stays, so the lookup must fail on a half-present key
    // rather than return an address with a mask of 0.
    masks.erase("QHB31XX_usb3vid");
    EXPECT_FALSE(FindWidgetRegister(addresses, masks, "QHB31XX_usb3vid").has_value());
    EXPECT_FALSE(FindWidgetRegister(table, "QHB31XX_nosuchwidget").has_value());
    // A lookup through operator[] would have added the unknown key and made this 225.
    EXPECT_EQ(table.WidgetAddressMap().size(), 224u);
    EXPECT_EQ(table.WidgetMaskMap().size(), 224u);
}

}  // namespace
