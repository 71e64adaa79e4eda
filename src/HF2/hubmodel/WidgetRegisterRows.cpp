/*
 * Expands two constant tables into the list of widget names, register addresses and masks of one
 * hub family. A family number is first turned into a column, and that column picks the family's
 * cells in both tables. One table describes a numbered port series by a range, a base and two
 * rules, from which the address and mask of a port are worked out; the other gives name, address
 * and mask outright. The tables are constant, and static_asserts compare their sizes, port ranges,
 * single-row masks and row totals while compiling, so a row lost or added by mistake stops the
 * build.
 */
#include "src/HF2/hubmodel/WidgetRegisterRows.h"

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "src/HF2/hubmodel/HubFamilyTables.h"

namespace {

// Columns of the constant data: the three families that have register rows.
constexpr std::size_t kColumnQhb6390 = 0;
constexpr std::size_t kColumnQhb31xx = 1;
constexpr std::size_t kColumnQhb32xx = 2;
// Sizes the per-family arrays in both tables. A further family needs a new column here, a case in
// FamilyColumn and a cell in each table row; a cell left out is zero-initialised, which reads as
// "no row" and not as an error.
constexpr std::size_t kColumnCount = 3;

// Family numbers can't index the tables directly, because family 2 has no column: family 3
// (QHB32XX) sits in column 2. Callers must test the result before they use it as an index.
std::optional<std::size_t> FamilyColumn(int family) {
    switch (family) {
        case kHubFamilyQhb6390:
            return kColumnQhb6390;
        case kHubFamilyQhb31xx:
            return kColumnQhb31xx;
        case kHubFamilyQhb32xx:
            return kColumnQhb32xx;
        default:
            return std::nullopt;  // QHB3391 and unknown hubs have no rows
    }
}

// Where port N's register sits relative to the series base.
enum class PortAddressRule {
    Fixed,     // base
    // With base 0x30FB, ports 1 and 2 share 0x30FB, ports 3 and 4 share 0x30FC, and port 5 is at
    // 0x30FD. The series that use this rule pair it with NibbleN, which tells the two ports in one
    // byte apart.
    Pair,      // base + (N - 1) / 2: two ports per byte
    // With base 0x3C00, port 1 is at 0x3C00, port 3 at 0x3C08 and port 7 at 0x3C18.
    Step4,     // base + 4 * (N - 1)
    Step1,     // base + (N - 1)
    // The port number is not reduced by one here: with base 0x60CC, port 1 is at 0x64CC and port 2
    // at 0x68CC. The base itself stays free for the upstream widget, which is the single row
    // "SQUELCH" at 0x60CC.
    PhyBlock,  // base + 0x400 * N: one PHY block per port, the upstream port's block at N = 0
};

// Chosen apart from the address rule, but the two must fit together: ports that share an address
// need masks that differ. In the table BitN goes with a Fixed address and NibbleN with Pair, while
// the stepped addresses use one Fixed mask for all ports.
enum class PortMaskRule {
    // Port 1 is bit 1, so bit 0 is left over: in register 0x30FA it belongs to the single row
    // "swapupstreamdpdm", and port 3 has 0x08.
    BitN,     // 1 << N
    NibbleN,  // 0x0F for odd N, 0xF0 for even N
    Fixed,
};

// Both ends are included, so {6, 7} stands for two rows and {1, 5} for five.
struct PortRange {
    int first;
    int last;  // {0, 0}: the family has no rows of this series
};

// One row per port N: name head + N + tail.
struct PortSeries {
    // Head "port" and tail "mappingdis" give "port3mappingdis" for port 3. Several series share a
    // head, so it takes head and tail together to keep their names apart.
    std::string_view head;
    std::string_view tail;
    PortRange ports[kColumnCount];
    std::uint16_t base[kColumnCount];
    PortAddressRule addressRule;
    PortMaskRule maskRule;
    // Series with BitN or NibbleN hold 0x00 here, and PortMask returns before it would read that
    // value.
    std::uint16_t mask;  // PortMaskRule::Fixed only
};

// The flag alone decides whether the family has the widget; the address and mask of an absent cell
// are not used to tell.
struct FamilyCell {
    std::uint16_t address;
    std::uint16_t mask;
    bool present;
};

// Sets the flag itself, so a table entry that names an address and a mask can't be left marked as
// absent.
constexpr FamilyCell Row(std::uint16_t address, std::uint16_t mask) { return FamilyCell{address, mask, true}; }

// Keeps the column positions in a row: a family without the widget still needs its place filled
// when a later column has a cell, as in "usb3vid", where the QHB6390 cell comes first.
constexpr FamilyCell kNoRow{0, 0, false};

// A widget without a port series, spelled out for each family because its address or mask may
// differ: "hceenable" is 0x4130 with mask 0x0003 for the first two columns and 0x411C with 0x0004
// for QHB32XX.
struct SingleRow {
    std::string_view name;
    FamilyCell cells[kColumnCount];
};

// Columns of ports and base: QHB6390, QHB31XX, QHB32XX.
constexpr PortSeries kPortSeries[] = {
    {"nrdeviceport",
     "",
     {{1, 5}, {1, 5}, {1, 7}},
     {0x3009, 0x3009, 0x3009},
     PortAddressRule::Fixed,
     PortMaskRule::BitN,
     0x00},
    {"port",
     "mappingdis",
     {{1, 5}, {1, 5}, {1, 7}},
     {0x300A, 0x300A, 0x300A},
     PortAddressRule::Fixed,
     PortMaskRule::BitN,
     0x00},
    {"port",
     "mappingdisbus",
     {{1, 5}, {1, 5}, {1, 7}},
     {0x300B, 0x300B, 0x300B},
     PortAddressRule::Fixed,
     PortMaskRule::BitN,
     0x00},
    {"swapport",
     "dpdm",
     {{1, 5}, {1, 5}, {1, 7}},
     {0x30FA, 0x30FA, 0x30FA},
     PortAddressRule::Fixed,
     PortMaskRule::BitN,
     0x00},
    {"nrdeviceport",
     "pmap",
     {{1, 5}, {1, 5}, {1, 7}},
     {0x30FB, 0x30FB, 0x30FB},
     PortAddressRule::Pair,
     PortMaskRule::NibbleN,
     0x00},
    {"port",
     "mapping",
     {{1, 5}, {1, 5}, {1, 7}},
     {0x30FB, 0x30FB, 0x30FB},
     PortAddressRule::Pair,
     PortMaskRule::NibbleN,
     0x00},
    {"enableport",
     "",
     {{1, 5}, {1, 5}, {1, 7}},
     {0x30FB, 0x30FB, 0x30FB},
     PortAddressRule::Pair,
     PortMaskRule::NibbleN,
     0x00},
    {"usb3port",
     "mapping",
     {{1, 5}, {1, 5}, {1, 7}},
     {0x3860, 0x3860, 0x3860},
     PortAddressRule::Pair,
     PortMaskRule::NibbleN,
     0x00},
    {"usb3nrdeviceport",
     "pmap",
     {{0, 0}, {1, 5}, {1, 7}},
     {0x3860, 0x3860, 0x3860},
     PortAddressRule::Pair,
     PortMaskRule::NibbleN,
     0x00},
    {"usb3nrdeviceport",
     "",
     {{0, 0}, {1, 5}, {1, 7}},
     {0x44AA, 0x44AA, 0x44AA},
     PortAddressRule::Fixed,
     PortMaskRule::BitN,
     0x00},
    {"usb3nrdeviceport",
     "prmt",
     {{1, 5}, {1, 5}, {1, 7}},
     {0x3C00, 0x3C00, 0x3C00},
     PortAddressRule::Step4,
     PortMaskRule::Fixed,
     0x10},
    {"nrdeviceport",
     "prmt",
     {{0, 0}, {0, 0}, {6, 7}},
     {0x3C00, 0x3C00, 0x3C00},
     PortAddressRule::Step4,
     PortMaskRule::Fixed,
     0x10},
    {"port",
     "mappingcfgselect",
     {{1, 5}, {1, 5}, {1, 7}},
     {0x3C00, 0x3C00, 0x3C00},
     PortAddressRule::Step4,
     PortMaskRule::Fixed,
     0x20},
    {"usb3port",
     "mappingcfgselect",
     {{1, 5}, {1, 5}, {1, 7}},
     {0x3C00, 0x3C00, 0x3C00},
     PortAddressRule::Step4,
     PortMaskRule::Fixed,
     0x20},
    {"usb3enableport",
     "",
     {{0, 0}, {1, 6}, {1, 6}},
     {0x3C00, 0x3C00, 0x3C00},
     PortAddressRule::Step4,
     PortMaskRule::Fixed,
     0x20},
    {"port",
     "splitting",
     {{0, 0}, {0, 0}, {1, 7}},
     {0x3C48, 0x3C48, 0x3C48},
     PortAddressRule::Fixed,
     PortMaskRule::BitN,
     0x00},
    {"prtpwr",
     "usb3split",
     {{0, 0}, {0, 0}, {1, 7}},
     {0x416A, 0x416A, 0x416A},
     PortAddressRule::Step1,
     PortMaskRule::Fixed,
     0xFF},
    {"bcenableport",
     "",
     {{1, 4}, {1, 4}, {1, 4}},
     {0x413C, 0x413C, 0x413C},
     PortAddressRule::Step1,
     PortMaskRule::Fixed,
     0x01},
    {"se1port",
     "",
     {{1, 4}, {1, 4}, {1, 4}},
     {0x413C, 0x413C, 0x413C},
     PortAddressRule::Step1,
     PortMaskRule::Fixed,
     0x02},
    {"se12Aport",
     "",
     {{1, 4}, {1, 4}, {1, 4}},
     {0x413C, 0x413C, 0x413C},
     PortAddressRule::Step1,
     PortMaskRule::Fixed,
     0x04},
    {"samsungport",
     "",
     {{1, 4}, {1, 4}, {1, 4}},
     {0x413C, 0x413C, 0x413C},
     PortAddressRule::Step1,
     PortMaskRule::Fixed,
     0x08},
    {"chinaport",
     "",
     {{1, 4}, {1, 4}, {1, 4}},
     {0x413C, 0x413C, 0x413C},
     PortAddressRule::Step1,
     PortMaskRule::Fixed,
     0x10},
    {"bc1.2dcpport",
     "",
     {{1, 4}, {1, 4}, {1, 4}},
     {0x413C, 0x413C, 0x413C},
     PortAddressRule::Step1,
     PortMaskRule::Fixed,
     0x20},
    {"bccurlimitport",
     "",
     {{1, 4}, {1, 4}, {1, 4}},
     {0x413C, 0x413C, 0x413C},
     PortAddressRule::Step1,
     PortMaskRule::Fixed,
     0xC0},
    {"downstreamBCsettingport",
     "",
     {{1, 4}, {1, 4}, {1, 7}},
     {0x413C, 0x413C, 0x4178},
     PortAddressRule::Step1,
     PortMaskRule::Fixed,
     0xFF},
    {"SQUELCHdownstreamport",
     "",
     {{1, 5}, {1, 5}, {1, 7}},
     {0x60CC, 0x60CC, 0x60CC},
     PortAddressRule::PhyBlock,
     PortMaskRule::Fixed,
     0x07},
    {"hssquelchport",
     "",
     {{1, 5}, {1, 5}, {1, 7}},
     {0x60CC, 0x60CC, 0x60CC},
     PortAddressRule::PhyBlock,
     PortMaskRule::Fixed,
     0x10},
    {"PHYBOOSTdownstreamport",
     "",
     {{1, 7}, {1, 7}, {1, 7}},
     {0x60CA, 0x60CA, 0x60CA},
     PortAddressRule::PhyBlock,
     PortMaskRule::Fixed,
     0x07},
    {"downstreamport",
     "HsRiseFall",
     {{1, 7}, {1, 7}, {1, 7}},
     {0x60C8, 0x60C8, 0x60C8},
     PortAddressRule::PhyBlock,
     PortMaskRule::Fixed,
     0x0C},
    {"downstreamport",
     "_HSIC_USB",
     {{1, 5}, {1, 5}, {1, 7}},
     {0x6140, 0x6140, 0x6140},
     PortAddressRule::PhyBlock,
     PortMaskRule::Fixed,
     0x01},
    {"swappin",
     "",
     {{1, 5}, {1, 5}, {1, 7}},
     {0x6141, 0x6141, 0x6141},
     PortAddressRule::PhyBlock,
     PortMaskRule::Fixed,
     0x01},
    {"SLEWdownstreamport",
     "",
     {{1, 5}, {1, 5}, {1, 7}},
     {0x6141, 0x6141, 0x6141},
     PortAddressRule::PhyBlock,
     PortMaskRule::Fixed,
     0x02},
    {"DOIdownstreamport",
     "",
     {{1, 5}, {1, 5}, {1, 7}},
     {0x6141, 0x6141, 0x6141},
     PortAddressRule::PhyBlock,
     PortMaskRule::Fixed,
     0x04},
};

// Columns: QHB6390, QHB31XX, QHB32XX.
constexpr SingleRow kSingleRows[] = {
    // Same register and mask in every family.
    {"vid", {Row(0x3000, 0xFFFF), Row(0x3000, 0xFFFF), Row(0x3000, 0xFFFF)}},
    {"pid", {Row(0x3002, 0xFFFF), Row(0x3002, 0xFFFF), Row(0x3002, 0xFFFF)}},
    {"did", {Row(0x3004, 0xFFFF), Row(0x3004, 0xFFFF), Row(0x3004, 0xFFFF)}},
    {"hubpower", {Row(0x3006, 0x0080), Row(0x3006, 0x0080), Row(0x3006, 0x0080)}},
    {"vsm", {Row(0x3006, 0x0040), Row(0x3006, 0x0040), Row(0x3006, 0x0040)}},
    {"hsdisable", {Row(0x3006, 0x0020), Row(0x3006, 0x0020), Row(0x3006, 0x0020)}},
    {"mttdisable", {Row(0x3006, 0x0010), Row(0x3006, 0x0010), Row(0x3006, 0x0010)}},
    {"eopenable", {Row(0x3006, 0x0008), Row(0x3006, 0x0008), Row(0x3006, 0x0008)}},
    {"portocs", {Row(0x3006, 0x0006), Row(0x3006, 0x0006), Row(0x3006, 0x0006)}},
    {"portpower", {Row(0x3006, 0x0001), Row(0x3006, 0x0001), Row(0x3006, 0x0001)}},
    {"isdynamicpinavailable", {Row(0x3007, 0x0080), Row(0x3007, 0x0080), Row(0x3007, 0x0080)}},
    {"octimer", {Row(0x3007, 0x0030), Row(0x3007, 0x0030), Row(0x3007, 0x0030)}},
    {"compound", {Row(0x3007, 0x0008), Row(0x3007, 0x0008), Row(0x3007, 0x0008)}},
    {"hubresumeinhibit", {Row(0x3008, 0x0010), Row(0x3008, 0x0010), Row(0x3008, 0x0010)}},
    {"portremap", {Row(0x3008, 0x0008), Row(0x3008, 0x0008), Row(0x3008, 0x0008)}},
    {"stringdesc", {Row(0x3008, 0x0001), Row(0x3008, 0x0001), Row(0x3008, 0x0001)}},
    {"maxpowerself", {Row(0x300C, 0x00FF), Row(0x300C, 0x00FF), Row(0x300C, 0x00FF)}},
    {"maxpowerbus", {Row(0x300D, 0x00FF), Row(0x300D, 0x00FF), Row(0x300D, 0x00FF)}},
    {"hubcmaxpowerself", {Row(0x300E, 0x00FF), Row(0x300E, 0x00FF), Row(0x300E, 0x00FF)}},
    {"hubcmaxpowerbus", {Row(0x300F, 0x00FF), Row(0x300F, 0x00FF), Row(0x300F, 0x00FF)}},
    {"powerontime", {Row(0x3010, 0x00FF), Row(0x3010, 0x00FF), Row(0x3010, 0x00FF)}},
    {"bcenablestrapops", {Row(0x30D0, 0x001E), Row(0x30D0, 0x001E), Row(0x30D0, 0x001E)}},
    {"swapupstreamdpdm", {Row(0x30FA, 0x0001), Row(0x30FA, 0x0001), Row(0x30FA, 0x0001)}},
    {"usbvcd", {Row(0x3108, 0xFFFF), Row(0x3108, 0xFFFF), Row(0x3108, 0xFFFF)}},
    {"se1sh", {Row(0x412F, 0x0010), Row(0x412F, 0x0010), Row(0x412F, 0x0010)}},
    {"se1h", {Row(0x412F, 0x0008), Row(0x412F, 0x0008), Row(0x412F, 0x0008)}},
    {"se1l", {Row(0x412F, 0x0004), Row(0x412F, 0x0004), Row(0x412F, 0x0004)}},
    {"cdp", {Row(0x412F, 0x0002), Row(0x412F, 0x0002), Row(0x412F, 0x0002)}},
    {"dcp", {Row(0x412F, 0x0001), Row(0x412F, 0x0001), Row(0x412F, 0x0001)}},
    {"LoadFlxCfgArea", {Row(0x4177, 0x0002), Row(0x4177, 0x0002), Row(0x4177, 0x0002)}},
    {"hce_languageid", {Row(0x4196, 0xFFFF), Row(0x4196, 0xFFFF), Row(0x4196, 0xFFFF)}},
    {"usb3hubcmaxpowerself", {Row(0x44A6, 0x00FF), Row(0x44A6, 0x00FF), Row(0x44A6, 0x00FF)}},
    {"usb3hubcmaxpowerbus", {Row(0x44A6, 0x00FF), Row(0x44A6, 0x00FF), Row(0x44A6, 0x00FF)}},
    {"upstreamHsRiseFall", {Row(0x60C8, 0x000C), Row(0x60C8, 0x000C), Row(0x60C8, 0x000C)}},
    {"PHYBOOST", {Row(0x60CA, 0x0007), Row(0x60CA, 0x0007), Row(0x60CA, 0x0007)}},
    {"SQUELCH", {Row(0x60CC, 0x0007), Row(0x60CC, 0x0007), Row(0x60CC, 0x0007)}},
    {"upstreamport_HSIC_USB", {Row(0x6140, 0x0001), Row(0x6140, 0x0001), Row(0x6140, 0x0001)}},
    {"swapupstreamhsic", {Row(0x6141, 0x0001), Row(0x6141, 0x0001), Row(0x6141, 0x0001)}},
    {"SLEW", {Row(0x6141, 0x0002), Row(0x6141, 0x0002), Row(0x6141, 0x0002)}},
    {"DOI", {Row(0x6141, 0x0004), Row(0x6141, 0x0004), Row(0x6141, 0x0004)}},
    // Register or mask differs between families.
    {"hce_vid", {Row(0x42B2, 0xFFFF), Row(0x42D6, 0xFFFF), Row(0x42D6, 0xFFFF)}},
    {"hce_pid", {Row(0x42B4, 0xFFFF), Row(0x42D8, 0xFFFF), Row(0x42D8, 0xFFFF)}},
    {"hce_did", {Row(0x42B6, 0xFFFF), Row(0x42DA, 0xFFFF), Row(0x42DA, 0xFFFF)}},
    {"languageid", {Row(0x3011, 0xFFFF), Row(0x4327, 0xFFFF), Row(0x4327, 0xFFFF)}},
    {"manufacturerlen", {Row(0x3013, 0x00FF), Row(0x426F, 0xFFFF), Row(0x426F, 0xFFFF)}},
    {"productlen", {Row(0x3014, 0x00FF), Row(0x4275, 0xFFFF), Row(0x4275, 0xFFFF)}},
    {"seriallen", {Row(0x3015, 0x00FF), Row(0x427B, 0xFFFF), Row(0x427B, 0xFFFF)}},
    {"manufacturerDes", {Row(0x42B8, 0x00FF), Row(0x42DC, 0x00FF), Row(0x42DC, 0x00FF)}},
    {"productDes", {Row(0x42B9, 0x00FF), Row(0x42DD, 0x00FF), Row(0x42DD, 0x00FF)}},
    {"serialDes", {Row(0x42BA, 0x00FF), Row(0x42DE, 0x00FF), Row(0x42DE, 0x00FF)}},
    {"flexconnect", {Row(0x318E, 0x0083), Row(0x318E, 0x0001), Row(0x318E, 0x0001)}},
    {"hceenable", {Row(0x4130, 0x0003), Row(0x4130, 0x0003), Row(0x411C, 0x0004)}},
    // QHB31XX and QHB32XX only.
    {"usb3vcd", {kNoRow, Row(0x4442, 0xFFFF), Row(0x4442, 0xFFFF)}},
    {"usb3vid", {kNoRow, Row(0x4448, 0xFFFF), Row(0x4448, 0xFFFF)}},
    {"usb3pid", {kNoRow, Row(0x444A, 0xFFFF), Row(0x444A, 0xFFFF)}},
    {"usb3did", {kNoRow, Row(0x444C, 0xFFFF), Row(0x444C, 0xFFFF)}},
    {"usb3uuid", {kNoRow, Row(0x448E, 0xFFFF), Row(0x448E, 0xFFFF)}},
    {"usb3languageid", {kNoRow, Row(0x44AE, 0xFFFF), Row(0x44AE, 0xFFFF)}},
    {"usb3manufacturerenable", {kNoRow, Row(0x444E, 0xFFFF), Row(0x444E, 0xFFFF)}},
    {"usb3productenable", {kNoRow, Row(0x444F, 0xFFFF), Row(0x444F, 0xFFFF)}},
    {"usb3serialenable", {kNoRow, Row(0x4450, 0xFFFF), Row(0x4450, 0xFFFF)}},
    {"usb3manufacturersize", {kNoRow, Row(0x4418, 0xFFFF), Row(0x4414, 0xFFFF)}},
    {"usb3manufactureraddr", {kNoRow, Row(0x441A, 0xFFFF), Row(0x4416, 0xFFFF)}},
    {"usb3productsize", {kNoRow, Row(0x441C, 0xFFFF), Row(0x4418, 0xFFFF)}},
    {"usb3productaddr", {kNoRow, Row(0x441E, 0xFFFF), Row(0x441A, 0xFFFF)}},
    {"usb3serialsize", {kNoRow, Row(0x4420, 0xFFFF), Row(0x441C, 0xFFFF)}},
    {"usb3serialaddr", {kNoRow, Row(0x4422, 0xFFFF), Row(0x441E, 0xFFFF)}},
    {"usb3hubpower", {kNoRow, Row(0x3840, 0x0008), Row(0x3840, 0x0008)}},
    {"usb3compound", {kNoRow, Row(0x44A3, 0x0004), Row(0x44A3, 0x0004)}},
    {"hub3maxpowerselfbus", {kNoRow, Row(0x445C, 0x00FF), Row(0x445C, 0x00FF)}},
    {"manufacturerenable", {kNoRow, Row(0x3013, 0x00FF), Row(0x3013, 0x00FF)}},
    {"productenable", {kNoRow, Row(0x3014, 0x00FF), Row(0x3014, 0x00FF)}},
    {"serialenable", {kNoRow, Row(0x3015, 0x00FF), Row(0x3015, 0x00FF)}},
    {"manufactureroffset", {kNoRow, Row(0x4271, 0x00FF), Row(0x4271, 0x00FF)}},
    {"productoffset", {kNoRow, Row(0x4277, 0x00FF), Row(0x4277, 0x00FF)}},
    {"serialoffset", {kNoRow, Row(0x427D, 0x00FF), Row(0x427D, 0x00FF)}},
    // One family only.
    {"upstreambatterysettings", {Row(0x30E2, 0x00FF), kNoRow, kNoRow}},
    {"cdcenable", {kNoRow, Row(0x4140, 0x000F), kNoRow}},
    {"port6splittinggpio6", {kNoRow, kNoRow, Row(0x0A1B, 0x0002)}},
    {"pstimeout", {kNoRow, kNoRow, Row(0x4171, 0x0007)}},
};

// Applies the series' address rule to one port. The port must come from the series' own range,
// since port 0 would make the Pair and Step rules count from -1.
constexpr std::uint16_t PortAddress(const PortSeries& series, std::size_t column, int port) {
    const int base = series.base[column];
    // Starts at the base, so the Fixed rule has nothing to work out and its case only leaves the
    // switch.
    int address = base;
    switch (series.addressRule) {
        case PortAddressRule::Fixed:
            break;
        case PortAddressRule::Pair:
            address = base + (port - 1) / 2;
            break;
        case PortAddressRule::Step4:
            address = base + 4 * (port - 1);
            break;
        case PortAddressRule::Step1:
            address = base + (port - 1);
            break;
        case PortAddressRule::PhyBlock:
            address = base + 0x400 * port;
            break;
    }
    // The sum is made in int and then narrowed. The highest address the table yields is 0x6141 +
    // 0x400 * 7 = 0x7D41, well inside 16 bits; a new base or step has to stay below 0x10000 or the
    // cast would cut it.
    return static_cast<std::uint16_t>(address);
}

// Gives the bits one port owns at the address PortAddress returns for it; the two are only
// meaningful as a pair.
constexpr std::uint16_t PortMask(const PortSeries& series, int port) {
    switch (series.maskRule) {
        case PortMaskRule::BitN:
            // Port 7 gives 0x80, the top bit of a byte. Port 8 would give 0x100 and leave the
            // one-byte register, which is why SeriesRangesFit stops at 7.
            return static_cast<std::uint16_t>(1u << port);
        case PortMaskRule::NibbleN:
            // Of the two ports in a byte the odd one has the low half: ports 3 and 4 share 0x30FC,
            // port 3 with 0x0F and port 4 with 0xF0.
            return (port % 2 != 0) ? 0x0F : 0xF0;
        case PortMaskRule::Fixed:
            break;
    }
    return series.mask;
}

// Counts what WidgetRegisterRows will produce for a column, by the same tests on range and flag.
// It serves both the compile-time totals below and the reserve at run time, so a change in how
// rows are skipped must be made in both functions.
constexpr std::size_t RowCount(std::size_t column) {
    std::size_t count = 0;
    for (const PortSeries& series : kPortSeries) {
        const PortRange& range = series.ports[column];
        if (range.first > 0) {
            // The range includes both ends, hence the + 1: {1, 7} adds 7 rows.
            count += static_cast<std::size_t>(range.last - range.first + 1);
        }
    }
    for (const SingleRow& row : kSingleRows) {
        if (row.cells[column].present) {
            ++count;
        }
    }
    return count;
}

// Bit masks reach ports 1..7 only; a series beyond that would not fit its register.
constexpr bool SeriesRangesFit() {
    for (const PortSeries& series : kPortSeries) {
        for (const PortRange& range : series.ports) {
            // Only the exact pair {0, 0} means "no rows". A half-filled range such as {0, 5} falls
            // through to the next test and fails, so testing first alone is enough for the code
            // that expands the series.
            if (range.first == 0 && range.last == 0) {
                continue;
            }
            if (range.first < 1 || range.last > 7 || range.first > range.last) {
                return false;
            }
        }
    }
    return true;
}

// A present single row with mask 0 would select no bits of its register, so such an entry is
// refused while compiling. Absent cells are passed over, as their mask is 0 by design.
constexpr bool EveryRowHasAMask() {
    for (const SingleRow& row : kSingleRows) {
        for (const FamilyCell& cell : row.cells) {
            if (cell.present && cell.mask == 0) {
                return false;
            }
        }
    }
    return true;
}

// These numbers are kept by hand: adding or removing a table row means changing the size here and
// the total of each family that has the row. A total that moves without such an edit points to a
// changed range or a missing cell.
static_assert(std::size(kPortSeries) == 33);
static_assert(std::size(kSingleRows) == 80);
static_assert(SeriesRangesFit());
static_assert(EveryRowHasAMask());
// 131 rows from the port series and 53 single rows.
static_assert(RowCount(kColumnQhb6390) == 184);
// 147 rows from the port series and 77 single rows.
static_assert(RowCount(kColumnQhb31xx) == 224);
// 204 rows from the port series and 78 single rows; the surplus over QHB31XX comes mostly from
// series that run to port 7 instead of 5.
static_assert(RowCount(kColumnQhb32xx) == 282);

}  // namespace

// Lists the port series first and the single rows after them, both in table order, in a vector
// newly built on each call. Names are unique but registers are not: "port1mapping" and
// "enableport1" both give 0x30FB with mask 0x0F, so a register can't be traced back to one widget.
std::vector<WidgetRegisterRow> WidgetRegisterRows(int family) {
    std::vector<WidgetRegisterRow> rows;
    const std::optional<std::size_t> column = FamilyColumn(family);
    // A family without a column is an ordinary case and ends in an empty list, not an error.
    if (!column) {
        return rows;
    }
    // The exact count is known beforehand, so the vector is allocated once and does not move its
    // strings while it fills.
    rows.reserve(RowCount(*column));
    for (const PortSeries& series : kPortSeries) {
        const PortRange& range = series.ports[*column];
        // Without this skip, {0, 0} would pass the loop below once and add a row for a port 0.
        if (range.first == 0) {
            continue;
        }
        for (int port = range.first; port <= range.last; ++port) {
            std::string name(series.head);
            name += std::to_string(port);
            name += series.tail;
            // The name is moved because it is rebuilt for the next port; address and mask are
            // worked out from series and port, not from the name.
            rows.push_back(
                WidgetRegisterRow{std::move(name), PortAddress(series, *column, port), PortMask(series, port)});
        }
    }
    for (const SingleRow& row : kSingleRows) {
        const FamilyCell& cell = row.cells[*column];
        if (cell.present) {
            rows.push_back(WidgetRegisterRow{std::string(row.name), cell.address, cell.mask});
        }
    }
    return rows;
}
