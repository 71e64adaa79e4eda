/*
 * Holds the constant name tables of the hub families: key prefixes, part names with their
 * families, and the lists of setting names. HubFamilyPrefix turns a family number into a prefix,
 * and MakeWidgetKey joins that prefix to a setting name to form a key. Each list and the part
 * table ends with an "END" entry, and ListUpToEnd gives the part of a list before it. Static
 * assertions check the shape of the tables at build time, so a row added without changing the
 * array size stops the build. Nothing here changes at run time.
 */
#include "src/HF2/hubmodel/HubFamilyTables.h"

// The position is the family number taken by HubFamilyPrefix: 0 gives "QHB6390_" and 3 gives
// "QHB32XX_". Reordering the entries would change the keys built for existing numbers. The
// prefixes do not match the family names of hub_family_table one to one: "QHB3391_" has no family
// of that name there.
constexpr std::array<std::string_view, 4> hub_family_prefix = {
    "QHB6390_",
    "QHB31XX_",
    "QHB3391_",
    "QHB32XX_",
};

// Full part names stand beside short beginnings such as "QHB63". Where the families differ, the
// longer name comes first: "QHB6376B" (BRISOL) and "QHB6371" (QUILLAN) precede "QHB63" (QHB6390).
// Keep that order when adding rows, because a search taking the first row that begins a part name
// would otherwise stop at the short one. The size of 47 counts 46 parts and the END row.
constexpr std::array<HubPartFamilyRow, 47> hub_family_table = {{
    {"QHB3198", "QHB31XX"},
    {"QHB3199", "QHB31XX"},
    {"QHB3196", "QHB31XX"},
    {"QHB3188", "QHB31XX"},
    {"QHB3189", "QHB31XX"},
    {"QHB3186", "QHB31XX"},
    {"QHB31", "QHB31XX"},
    {"QHB61", "QHB31XX"},
    {"QHB6876", "BRISOL"},
    {"QHB6376B", "BRISOL"},
    {"QHB6379B", "BRISOL"},
    {"QHB6378B", "BRISOL"},
    {"QHB6866", "FENWICKE"},
    {"QHB6371", "QUILLAN"},
    {"QHB6396", "QHB6390"},
    {"QHB6399", "QHB6390"},
    {"QHB6398", "QHB6390"},
    {"QHB9479", "QHB6390"},
    {"QHB9279", "QHB6390"},
    {"QHB8408", "QHB6390"},
    {"QHB8308", "QHB6390"},
    {"QHB8368", "QHB6390"},
    {"QHB8468", "QHB6390"},
    {"QHB6398-7030", "QHB6390"},
    {"QHB8408-7010", "QHB6390"},
    {"QHB8308-7010", "QHB6390"},
    {"QHB8468-7010", "QHB6390"},
    {"QHB8368-7010", "QHB6390"},
    {"QHB63", "QHB6390"},
    {"QHB93", "QHB6390"},
    {"QHB94", "QHB6390"},
    {"QHB92", "QHB6390"},
    {"QHB83", "QHB6390"},
    {"QHB84", "QHB6390"},
    {"QHB28", "QHB6390"},
    {"QHB3396B", "TAMBORO II"},
    {"QHB3399B", "TAMBORO II"},
    {"QHB3398B", "TAMBORO II"},
    {"QHB3391B", "TAMBORO II"},
    {"QHB26376", "VELDRA"},
    {"QHB26379", "VELDRA"},
    {"QHB26378", "VELDRA"},
    {"QHB26480", "OSPRIN"},
    {"QHB26486", "OSPRIN"},
    {"QHB32", "QHB32XX"},
    {"QHB35", "QHB32XX"},
    {"END", "END"},
}};

// 94 names and END. The numbered comments give positions, so an insertion shifts everything after
// it. The nrdeviceport names run downwards, port 4 at 19 to port 1 at 22, which makes the position
// 23 - port, while enableport runs upwards from 81.
constexpr std::array<std::string_view, 95> qhb6390_widgets = {
    // 0-9
    "vid",
    "pid",
    "did",
    "usbvcd",
    "languageid",
    "manufacturer",
    "manufacturerlen",
    "product",
    "productlen",
    "serial",
    // 10-19
    "seriallen",
    "hsdisable",
    "compound",
    "hceenable",
    "swapupstreamdpdm",
    "swapport1dpdm",
    "swapport2dpdm",
    "swapport3dpdm",
    "swapport4dpdm",
    "nrdeviceport4",
    // 20-29
    "nrdeviceport3",
    "nrdeviceport2",
    "nrdeviceport1",
    "upstreamport_HSIC_USB",
    "noofdownstreamports",
    "isdynamicpinavailable",
    "istrefdrefavailable",
    "downstreamport1_HSIC_USB",
    "downstreamport2_HSIC_USB",
    "downstreamport3_HSIC_USB",
    // 30-39
    "downstreamport4_HSIC_USB",
    "flexconnect",
    "hubpower",
    "upstreambatterysettings",
    "suspendindication",
    "maxpowerself",
    "hubcmaxpowerself",
    "maxpowerbus",
    "hubcmaxpowerbus",
    "lpmenable",
    // 40-49
    "TREF",
    "DREF",
    "PHYBOOST",
    "SQUELCH",
    "SLEW",
    "DOI",
    "PHYBOOSTdownstreamport1",
    "SQUELCHdownstreamport1",
    "SLEWdownstreamport1",
    "DOIdownstreamport1",
    // 50-59
    "PHYBOOSTdownstreamport2",
    "SQUELCHdownstreamport2",
    "SLEWdownstreamport2",
    "DOIdownstreamport2",
    "PHYBOOSTdownstreamport3",
    "SQUELCHdownstreamport3",
    "SLEWdownstreamport3",
    "DOIdownstreamport3",
    "PHYBOOSTdownstreamport4",
    "SQUELCHdownstreamport4",
    // 60-69
    "SLEWdownstreamport4",
    "DOIdownstreamport4",
    "upstreamHsRiseFall",
    "downstreamport1HsRiseFall",
    "downstreamport2HsRiseFall",
    "downstreamport3HsRiseFall",
    "downstreamport4HsRiseFall",
    "downstreamBCsettingport1",
    "downstreamBCsettingport2",
    "downstreamBCsettingport3",
    // 70-79
    "downstreamBCsettingport4",
    "hce_vid",
    "hce_pid",
    "hce_did",
    "hce_languageid",
    "hce_manufacturer",
    "hce_manufacturerlen",
    "hce_product",
    "hce_productlen",
    "hce_serial",
    // 80-89
    "hce_seriallen",
    "enableport1",
    "enableport2",
    "enableport3",
    "enableport4",
    "port1mapping",
    "port2mapping",
    "port3mapping",
    "port4mapping",
    "swapupstreamhsic",
    // 90-93
    "swappin1",
    "swappin2",
    "swappin3",
    "swappin4",
    "END",
};

// 109 names and END. Positions do not carry over from qhb6390_widgets: cdcenable at 14 moves
// swapupstreamdpdm from 14 to 15. The common SLEW and DOI and upstreambatterysettings are absent,
// though the SLEW and DOI names of the single ports remain. Here nrdeviceport stands at 24 - port
// and usb3nrdeviceport at 102 - port, both running downwards.
constexpr std::array<std::string_view, 110> qhb31xx_widgets = {
    // 0-9
    "vid",
    "pid",
    "did",
    "usbvcd",
    "languageid",
    "manufacturer",
    "manufacturerlen",
    "product",
    "productlen",
    "serial",
    // 10-19
    "seriallen",
    "hsdisable",
    "compound",
    "hceenable",
    "cdcenable",
    "swapupstreamdpdm",
    "swapport1dpdm",
    "swapport2dpdm",
    "swapport3dpdm",
    "swapport4dpdm",
    // 20-29
    "nrdeviceport4",
    "nrdeviceport3",
    "nrdeviceport2",
    "nrdeviceport1",
    "upstreamport_HSIC_USB",
    "noofdownstreamports",
    "isdynamicpinavailable",
    "istrefdrefavailable",
    "downstreamport1_HSIC_USB",
    "downstreamport2_HSIC_USB",
    // 30-39
    "downstreamport3_HSIC_USB",
    "downstreamport4_HSIC_USB",
    "flexconnect",
    "hubpower",
    "suspendindication",
    "maxpowerself",
    "hubcmaxpowerself",
    "maxpowerbus",
    "hubcmaxpowerbus",
    "hub3maxpowerselfbus",
    // 40-49
    "lpmenable",
    "TREF",
    "DREF",
    "PHYBOOST",
    "SQUELCH",
    "PHYBOOSTdownstreamport1",
    "SQUELCHdownstreamport1",
    "SLEWdownstreamport1",
    "DOIdownstreamport1",
    "PHYBOOSTdownstreamport2",
    // 50-59
    "SQUELCHdownstreamport2",
    "SLEWdownstreamport2",
    "DOIdownstreamport2",
    "PHYBOOSTdownstreamport3",
    "SQUELCHdownstreamport3",
    "SLEWdownstreamport3",
    "DOIdownstreamport3",
    "PHYBOOSTdownstreamport4",
    "SQUELCHdownstreamport4",
    "SLEWdownstreamport4",
    // 60-69
    "DOIdownstreamport4",
    "upstreamHsRiseFall",
    "downstreamport1HsRiseFall",
    "downstreamport2HsRiseFall",
    "downstreamport3HsRiseFall",
    "downstreamport4HsRiseFall",
    "downstreamBCsettingport1",
    "downstreamBCsettingport2",
    "downstreamBCsettingport3",
    "downstreamBCsettingport4",
    // 70-79
    "hce_vid",
    "hce_pid",
    "hce_did",
    "hce_languageid",
    "hce_manufacturer",
    "hce_manufacturerlen",
    "hce_product",
    "hce_productlen",
    "hce_serial",
    "hce_seriallen",
    // 80-89
    "enableport1",
    "enableport2",
    "enableport3",
    "enableport4",
    "port1mapping",
    "port2mapping",
    "port3mapping",
    "port4mapping",
    "numberofports",
    "usb3numberofports",
    // 90-99
    "usb3port1mapping",
    "usb3port2mapping",
    "usb3port3mapping",
    "usb3port4mapping",
    "usb3enableport1",
    "usb3enableport2",
    "usb3enableport3",
    "usb3enableport4",
    "usb3nrdeviceport4",
    "usb3nrdeviceport3",
    // 100-108
    "usb3nrdeviceport2",
    "usb3nrdeviceport1",
    "swapupstreamhsic",
    "swappin1",
    "swappin2",
    "swappin3",
    "swappin4",
    "xdataentry",
    "xdataprogram",
    "END",
};

// 134 names and END, with port names up to 7 instead of 4. The HSIC, TREF, DREF, SLEW, DOI and
// swappin names of the other two lists do not occur. The nrdeviceport names again run downwards,
// at 29 - port, so port 7 is at 22 and port 1 at 28. The splitting names run upwards, at 115 +
// port.
constexpr std::array<std::string_view, 135> qhb32xx_widgets = {
    // 0-9
    "vid",
    "pid",
    "did",
    "usbvcd",
    "languageid",
    "manufacturer",
    "manufacturerlen",
    "product",
    "productlen",
    "serial",
    // 10-19
    "seriallen",
    "hsdisable",
    "compound",
    "hceenable",
    "swapupstreamdpdm",
    "swapport1dpdm",
    "swapport2dpdm",
    "swapport3dpdm",
    "swapport4dpdm",
    "swapport5dpdm",
    // 20-29
    "swapport6dpdm",
    "swapport7dpdm",
    "nrdeviceport7",
    "nrdeviceport6",
    "nrdeviceport5",
    "nrdeviceport4",
    "nrdeviceport3",
    "nrdeviceport2",
    "nrdeviceport1",
    "flexconnect",
    // 30-39
    "hubpower",
    "suspendindication",
    "maxpowerself",
    "hubcmaxpowerself",
    "maxpowerbus",
    "hubcmaxpowerbus",
    "hub3maxpowerselfbus",
    "lpmenable",
    "PHYBOOST",
    "SQUELCH",
    // 40-49
    "PHYBOOSTdownstreamport1",
    "SQUELCHdownstreamport1",
    "PHYBOOSTdownstreamport2",
    "SQUELCHdownstreamport2",
    "PHYBOOSTdownstreamport3",
    "SQUELCHdownstreamport3",
    "PHYBOOSTdownstreamport4",
    "SQUELCHdownstreamport4",
    "PHYBOOSTdownstreamport5",
    "SQUELCHdownstreamport5",
    // 50-59
    "PHYBOOSTdownstreamport6",
    "SQUELCHdownstreamport6",
    "PHYBOOSTdownstreamport7",
    "SQUELCHdownstreamport7",
    "upstreamHsRiseFall",
    "downstreamport1HsRiseFall",
    "downstreamport2HsRiseFall",
    "downstreamport3HsRiseFall",
    "downstreamport4HsRiseFall",
    "downstreamport5HsRiseFall",
    // 60-69
    "downstreamport6HsRiseFall",
    "downstreamport7HsRiseFall",
    "downstreamBCsettingport1",
    "downstreamBCsettingport2",
    "downstreamBCsettingport3",
    "downstreamBCsettingport4",
    "downstreamBCsettingport5",
    "downstreamBCsettingport6",
    "downstreamBCsettingport7",
    "hce_vid",
    // 70-79
    "hce_pid",
    "hce_did",
    "hce_languageid",
    "hce_manufacturer",
    "hce_manufacturerlen",
    "hce_product",
    "hce_productlen",
    "hce_serial",
    "hce_seriallen",
    "enableport1",
    // 80-89
    "enableport2",
    "enableport3",
    "enableport4",
    "enableport5",
    "enableport6",
    "enableport7",
    "port1mapping",
    "port2mapping",
    "port3mapping",
    "port4mapping",
    // 90-99
    "port5mapping",
    "port6mapping",
    "port7mapping",
    "numberofports",
    "usb3numberofports",
    "usb3port1mapping",
    "usb3port2mapping",
    "usb3port3mapping",
    "usb3port4mapping",
    "usb3port5mapping",
    // 100-109
    "usb3port6mapping",
    "usb3port7mapping",
    "usb3enableport1",
    "usb3enableport2",
    "usb3enableport3",
    "usb3enableport4",
    "usb3enableport5",
    "usb3enableport6",
    "usb3enableport7",
    "usb3nrdeviceport7",
    // 110-119
    "usb3nrdeviceport6",
    "usb3nrdeviceport5",
    "usb3nrdeviceport4",
    "usb3nrdeviceport3",
    "usb3nrdeviceport2",
    "usb3nrdeviceport1",
    "port1splitting",
    "port2splitting",
    "port3splitting",
    "port4splitting",
    // 120-129
    "port5splitting",
    "port6splitting",
    "port7splitting",
    "prtpwr1usb3split",
    "prtpwr2usb3split",
    "prtpwr3usb3split",
    "prtpwr4usb3split",
    "prtpwr5usb3split",
    "prtpwr6usb3split",
    "prtpwr7usb3split",
    // 130-133
    "LoadFlxCfgArea",
    "pstimeout",
    "xdataentry",
    "xdataprogram",
    "END",
};

// None of these twelve names occurs in the family lists. The three length names carry the suffix
// _30 instead of the usb3 beginning, which keeps them apart from manufacturerlen, productlen and
// seriallen there.
constexpr std::array<std::string_view, 13> usb3_string_widgets = {
    // 0-11
    "usb3vid",     "usb3pid",        "usb3did",          "usb3vcd",
    "usb3uuid",    "usb3languageid", "usb3manufacturer", "manufacturerlen_30",
    "usb3product", "productlen_30",  "usb3serial",       "seriallen_30",
    "END",
};

// These twelve names also stand in each of the three family lists, so a renamed setting must be
// changed in all of them. Here nrdeviceport runs upwards from port 1, opposite to the family
// lists. Ports 5 to 7 of qhb32xx_widgets are not covered.
constexpr std::array<std::string_view, 13> port_widgets = {
    // 0-11
    "nrdeviceport1",
    "nrdeviceport2",
    "nrdeviceport3",
    "nrdeviceport4",
    "enableport1",
    "enableport2",
    "enableport3",
    "enableport4",
    "downstreamBCsettingport1",
    "downstreamBCsettingport2",
    "downstreamBCsettingport3",
    "downstreamBCsettingport4",
    "END",
};
namespace {

// A list holds "END" as its last element only, and no empty name.
template <std::size_t N>
constexpr bool IsClosedList(const std::array<std::string_view, N>& list) {
    // Written as i + 1 < N because N - 1 would wrap round to a huge number for an empty array.
    for (std::size_t i = 0; i + 1 < N; ++i) {
        // An array with fewer names than its size is filled up with empty views. With END at 93 in
        // an array of 95, the loop meets END too early and the check fails.
        if (list[i].empty() || list[i] == kWidgetListEnd) {
            return false;
        }
    }
    // N is tested first, so an empty list answers false without reading an element.
    return N > 0 && list[N - 1] == kWidgetListEnd;
}

// The counterpart of IsClosedList for rows of two names. It checks that the names are present and
// where END stands, not whether a family name is spelled like those in other rows.
constexpr bool IsClosedPartTable() {
    for (std::size_t i = 0; i + 1 < hub_family_table.size(); ++i) {
        const HubPartFamilyRow& row = hub_family_table[i];
        // A row missing from the initialiser leaves an empty row at the end of the array, which
        // fails here or at the last-row test.
        if (row.partName.empty() || row.familyName.empty() || row.partName == kWidgetListEnd) {
            return false;
        }
    }
    const HubPartFamilyRow& last = hub_family_table.back();
    return last.partName == kWidgetListEnd && last.familyName == kWidgetListEnd;
}

// Tests only the length and the last character: seven characters of name and the underscore, as in
// "QHB6390_". A prefix of another length needs the 8 changed.
constexpr bool PrefixesAreFamilyNamePlusUnderscore() {
    for (std::string_view prefix : hub_family_prefix) {
        // The length is tested first, so back() is not called on an empty view.
        if (prefix.size() != 8 || prefix.back() != '_') {
            return false;
        }
    }
    return true;
}

// The compiler evaluates these, so a table that breaks its rule fails the build and costs nothing
// at run time. Repeated names are not looked for.
static_assert(IsClosedList(qhb6390_widgets));
static_assert(IsClosedList(qhb31xx_widgets));
static_assert(IsClosedList(qhb32xx_widgets));
static_assert(IsClosedList(usb3_string_widgets));
static_assert(IsClosedList(port_widgets));
static_assert(IsClosedPartTable());
static_assert(PrefixesAreFamilyNamePlusUnderscore());

}  // namespace

// The view points into a string literal and stays valid for the whole run of the program. Numbers
// outside 0 to 3 give no value.
std::optional<std::string_view> HubFamilyPrefix(int family) {
    // The negative test must come before the cast below, which would turn -1 into a huge index.
    if (family < 0 || family >= static_cast<int>(hub_family_prefix.size())) {
        return std::nullopt;
    }
    return hub_family_prefix[static_cast<std::size_t>(family)];
}

// Family 1 with "vid" gives "QHB31XX_vid". The setting name is not looked up in any list, so an
// empty name gives the bare prefix and "END" would be joined like a real name; ListUpToEnd keeps
// END out of a loop over a list.
std::optional<std::string> MakeWidgetKey(int family, std::string_view widgetName) {
    const std::optional<std::string_view> prefix = HubFamilyPrefix(family);
    if (!prefix) {
        return std::nullopt;
    }
    std::string key(*prefix);
    key += widgetName;
    return key;
}

// For qhb6390_widgets the result has 94 names. It refers to the caller's array and copies nothing,
// so it must not outlive that array.
std::span<const std::string_view> ListUpToEnd(std::span<const std::string_view> list) {
    std::size_t count = 0;
    // The bound is tested before the element is read, so a list without END is returned whole and
    // an empty list gives an empty span.
    while (count < list.size() && list[count] != kWidgetListEnd) {
        ++count;
    }
    // count never exceeds the list's size, as first() requires. A list that starts with END gives
    // an empty span.
    return list.first(count);
}
