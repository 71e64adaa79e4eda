/*
 * Holds the table that says where each configuration value lies in an image, and the list of names
 * that make up a configuration. BuildLanWidgetTable copies both into a LanValueMaps: the names up
 * to "END" into a vector, and each row's four numbers into four maps under one prefixed key.
 * read_value_by_name forms the same key to find them again, so the maps must be built before
 * values are read through it. The rows and the name list are independent of each other, and a name
 * may stand in just one of them.
 */
#include "src/HF2/QEN1200/values/LanValueTable.h"

#include <iterator>

namespace {

// The mask column is signed because block fields keep their sub-offset in it. A mask with bit 31
// set, such as 0xFFFFFFFF, would be a narrowing error in the braces of a row, so it is converted
// here and becomes -1 with the same bits. The readers turn it back into an unsigned value before
// they apply it.
constexpr int32_t Bits(uint32_t mask) { return static_cast<int32_t>(mask); }

// Offsets 0x32, 0x34, 0x36, 0x38 and 0x3C are the pointer bytes of the SuperSpeed device and
// configuration descriptors, the high-speed device and configuration descriptors and the full-speed
// configuration descriptor; 0x3E the wake-up frame filter block's.
constexpr LanValueRow kRows[] = {
    {"macaddr", 0x01, 0xFF, 6, LAN_VALUE_FIXED},
    {"enremwakeup", 0x13, 0x02, 1, LAN_VALUE_FLAG},
    {"enselfpower", 0x13, 0x01, 1, LAN_VALUE_FLAG},
    {"enbuspower", 0x13, 0x01, 1, LAN_VALUE_FLAG},  // the self-power bit
    {"eepromconfigflag0", 0x13, Bits(0xFFFFFFFF), 4, LAN_VALUE_FIXED},
    {"eepromconfigflag1", 0x17, Bits(0xFFFFFFFF), 4, LAN_VALUE_FIXED},
    {"eepromconfigflag2", 0x1B, Bits(0xFFFFFFFF), 4, LAN_VALUE_FIXED},
    {"eepromconfigflag3", 0x1F, Bits(0xFFFFFFFF), 4, LAN_VALUE_FIXED},
    {"eepromconfigflag4", 0x5A, Bits(0xFFFFFFFF), 4, LAN_VALUE_FIXED},
    {"eepromconfigflag5", 0x5E, Bits(0xFFFFFFFF), 4, LAN_VALUE_FIXED},
    {"SSenremwakeup", 0x34, 0x07, 1, LAN_VALUE_BLOCK_FIELD},
    {"HSenremwakeup", 0x38, 0x07, 1, LAN_VALUE_BLOCK_FIELD},
    {"SSenselfpower", 0x34, 0x07, 1, LAN_VALUE_BLOCK_FIELD},
    {"HSenselfpower", 0x38, 0x07, 1, LAN_VALUE_BLOCK_FIELD},
    {"SSenbuspower", 0x34, 0x07, 1, LAN_VALUE_BLOCK_FIELD},
    {"HSenbuspower", 0x38, 0x07, 1, LAN_VALUE_BLOCK_FIELD},
    {"FSmaxpower", 0x3C, 0x08, 1, LAN_VALUE_BLOCK_FIELD},
    {"HSmaxpower", 0x38, 0x08, 1, LAN_VALUE_BLOCK_FIELD},
    {"SSmaxpower", 0x34, 0x08, 1, LAN_VALUE_BLOCK_FIELD},
    {"FSinterruptEPinterval", 0x10, 0xFF, 1, LAN_VALUE_FIXED},
    {"HSinterruptEPinterval", 0x11, 0xFF, 1, LAN_VALUE_FIXED},
    {"SSinterruptEPinterval", 0x12, 0xFF, 1, LAN_VALUE_FIXED},
    {"LED3Enable", 0x0B, 0x08, 1, LAN_VALUE_FLAG},
    {"LED2Enable", 0x0B, 0x04, 1, LAN_VALUE_FLAG},
    {"LED1Enable", 0x0B, 0x02, 1, LAN_VALUE_FLAG},
    {"LED0Enable", 0x0B, 0x01, 1, LAN_VALUE_FLAG},
    {"LED1Function", 0x0C, 0xF0, 1, LAN_VALUE_NIBBLE},
    {"LED0Function", 0x0C, 0x0F, 1, LAN_VALUE_NIBBLE},
    {"LED3Function", 0x0D, 0xF0, 1, LAN_VALUE_NIBBLE},
    {"LED2Function", 0x0D, 0x0F, 1, LAN_VALUE_NIBBLE},
    {"LED1Behavior", 0x58, 0xFF, 1, LAN_VALUE_FIXED},
    {"LED2Behavior", 0x59, 0xFF, 1, LAN_VALUE_FIXED},
    {"GPIOEnable", 0x4E, 0x0FFF, 2, LAN_VALUE_PINS},  // read as stored: inverted
    {"GPIOBuffer", 0x4C, 0x0FFF, 2, LAN_VALUE_PINS},
    {"GPIODirection", 0x4A, 0x0FFF, 2, LAN_VALUE_PINS},
    {"GPIOData", 0x48, 0x0FFF, 2, LAN_VALUE_PINS},
    {"GPIOWake", 0x07, 0x0FFF, 2, LAN_VALUE_PINS},
    {"GPIOWakePolarity", 0x0E, 0x0FFF, 2, LAN_VALUE_PINS},
    {"GPIOPMEEnable", 0x09, 0x80, 1, LAN_VALUE_PINS},
    {"GPIOPMEConfiguration", 0x09, 0x40, 1, LAN_VALUE_PINS},
    {"GPIOPMELength", 0x09, 0x20, 1, LAN_VALUE_PINS},
    {"GPIOPMEPolarity", 0x09, 0x10, 1, LAN_VALUE_PINS},
    {"GPIOBufferType", 0x09, 0x08, 1, LAN_VALUE_PINS},
    {"GPIOPMEWOLSelect", 0x09, 0x04, 1, LAN_VALUE_PINS},
    {"PMEMagicPacketEnable", 0x09, 0x02, 1, LAN_VALUE_PINS},
    {"PMEPerfectDAEnable", 0x09, 0x01, 1, LAN_VALUE_PINS},
    {"PMEBCPacketEnable", 0x0A, 0x02, 1, LAN_VALUE_FLAG},
    {"GPIOConnectEnable", 0x0A, 0x20, 1, LAN_VALUE_PINS},
    {"GPIOConnectBufferType", 0x0A, 0x40, 1, LAN_VALUE_PINS},
    {"GPIOConnectPolarity", 0x0A, 0x10, 1, LAN_VALUE_PINS},
    {"PMEWUFFEnable", 0x0A, 0x01, 1, LAN_VALUE_PINS},
    {"langid", 0x23, 0xFF, 2, LAN_VALUE_FIXED},
    // The filter header: CRC-16 in bits 0-15, pattern offset in 16-23, 0x80 | address type in 24-31.
    {"FilterEnable", 0x3E, Bits(0x80000000), 4, LAN_VALUE_BLOCK_WORD},
    {"FilterAddressType", 0x3E, 0x03000000, 4, LAN_VALUE_BLOCK_WORD},
    {"FilterPatternOffset", 0x3E, 0x00FF0000, 4, LAN_VALUE_BLOCK_WORD},
    {"FilterCRC16", 0x3E, 0xFFFF, 4, LAN_VALUE_BLOCK_WORD},
    {"FilterWakeUpConfig", 0x3E, 0x00, 4, LAN_VALUE_BLOCK_FIELD},
    {"FilterMaskPattern0", 0x3E, 0x04, 4, LAN_VALUE_BLOCK_FIELD},
    {"FilterMaskPattern1", 0x3E, 0x08, 4, LAN_VALUE_BLOCK_FIELD},
    {"FilterMaskPattern2", 0x3E, 0x0C, 4, LAN_VALUE_BLOCK_FIELD},
    {"FilterMaskPattern3", 0x3E, 0x10, 4, LAN_VALUE_BLOCK_FIELD},
    {"usb2vid", 0x36, 0x08, 2, LAN_VALUE_BLOCK_FIELD},
    {"usb2pid", 0x36, 0x0A, 2, LAN_VALUE_BLOCK_FIELD},
    {"usb2did", 0x36, 0x0C, 2, LAN_VALUE_BLOCK_FIELD},
    {"usb3vid", 0x32, 0x08, 2, LAN_VALUE_BLOCK_FIELD},
    {"usb3pid", 0x32, 0x0A, 2, LAN_VALUE_BLOCK_FIELD},
    {"usb3did", 0x32, 0x0C, 2, LAN_VALUE_BLOCK_FIELD},
    {"manufacturer", 0x25, 0xFF, 1, LAN_VALUE_STRING},
    {"product", 0x27, 0xFF, 1, LAN_VALUE_STRING},
    {"serial", 0x29, 0xFF, 1, LAN_VALUE_STRING},
    {"configstring", 0x2B, 0xFF, 1, LAN_VALUE_STRING},
    {"interfacestring", 0x2D, 0xFF, 1, LAN_VALUE_STRING},
    {"manufacturerAddr", 0x26, 0xFF, 1, LAN_VALUE_POINTER},
    {"productAddr", 0x28, 0xFF, 1, LAN_VALUE_POINTER},
    {"serialAddr", 0x2A, 0xFF, 1, LAN_VALUE_POINTER},
    {"configstringAddr", 0x2C, 0xFF, 1, LAN_VALUE_POINTER},
    {"interfacestringAddr", 0x2E, 0xFF, 1, LAN_VALUE_POINTER},
    // The string indexes of the device descriptors.
    {"manufacturerUsb2Index", 0x36, 0x0E, 1, LAN_VALUE_BLOCK_FIELD},
    {"productUsb2Index", 0x36, 0x0F, 1, LAN_VALUE_BLOCK_FIELD},
    {"serialUsb2Index", 0x36, 0x10, 1, LAN_VALUE_BLOCK_FIELD},
    {"manufacturerUsb3Index", 0x32, 0x0E, 1, LAN_VALUE_BLOCK_FIELD},
    {"productUsb3Index", 0x32, 0x0F, 1, LAN_VALUE_BLOCK_FIELD},
    {"serialUsb3Index", 0x32, 0x10, 1, LAN_VALUE_BLOCK_FIELD},
};

// The order here is the order of LanValueNameList. Names without a row are allowed:
// SWModeSuspendNSelect and SWModePolarity have none, so a lookup treats them as rows of zeros. In
// the other direction, rows such as the filter fields, the string addresses and the string indexes
// are not listed, and can be read by name but do not appear in the list. New names go before
// "END", since the copy into the list stops there.
constexpr const char* kEthWidgets[] = {
    "macaddr",
    "usb2vid",
    "usb2pid",
    "usb2did",
    "usb3vid",
    "usb3pid",
    "usb3did",
    "langid",
    "manufacturer",
    "product",
    "serial",
    "configstring",
    "interfacestring",
    "enremwakeup",
    "enselfpower",
    "enbuspower",
    "eepromconfigflag0",
    "eepromconfigflag1",
    "eepromconfigflag2",
    "eepromconfigflag3",
    "eepromconfigflag4",
    "eepromconfigflag5",
    "FSmaxpower",
    "HSmaxpower",
    "SSmaxpower",
    "FSinterruptEPinterval",
    "HSinterruptEPinterval",
    "SSinterruptEPinterval",
    "SWModeSuspendNSelect",
    "SWModePolarity",
    "LED3Enable",
    "LED2Enable",
    "LED1Enable",
    "LED0Enable",
    "LED1Function",
    "LED0Function",
    "LED3Function",
    "LED2Function",
    "LED1Behavior",
    "LED2Behavior",
    "GPIOEnable",
    "GPIOBuffer",
    "GPIODirection",
    "GPIOData",
    "GPIOWake",
    "GPIOWakePolarity",
    "GPIOPMEEnable",
    "GPIOPMEConfiguration",
    "GPIOPMELength",
    "GPIOPMEPolarity",
    "GPIOBufferType",
    "GPIOPMEWOLSelect",
    "PMEMagicPacketEnable",
    "PMEPerfectDAEnable",
    "PMEBCPacketEnable",
    "PMEWUFFEnable",
    "END",
};

}  // namespace

// The kind of a row cannot answer this: macaddr is a LAN_VALUE_FIXED field and yet is text, so the
// names are spelled out. The comparison is exact, case included, and takes the bare name without
// the "QEN1200_" prefix.
bool IsLanStringValueName(std::string_view name) {
    for (const char* s : {"manufacturer", "product", "serial", "configstring", "interfacestring", "macaddr"})
        if (name == s) return true;
    return false;
}

// The span refers to a constant array with static storage, so it and the name pointers in the rows
// stay valid for the whole run.
std::span<const LanValueRow> LanValueRows() { return kRows; }

// The span's size counts the "END" marker, so a caller that walks it must stop there, as
// BuildLanWidgetTable does; LanValueNameList has the names without it.
std::span<const char* const> eth_widgets() { return kEthWidgets; }

// May be called again on the same maps with the same result. Map entries under other keys are left
// in place, because the maps themselves are not emptied.
void BuildLanWidgetTable(LanValueMaps& maps) {
    // Names are appended below, so without this a second call would list each of them twice.
    maps.LanValueNameList.clear();
    for (const char* name : kEthWidgets) {
        // Wrapped in a string_view to compare the characters; == on two char pointers would
        // compare addresses.
        if (std::string_view(name) == "END") break;
        maps.LanValueNameList.emplace_back(name);
    }
    for (const LanValueRow& row : kRows) {
        // Must be formed just as in read_value_by_name, or the lookup finds nothing and falls back
        // to zeros. The row "usb2vid" becomes "QEN1200_usb2vid".
        const std::string key = std::string(kLanValueKeyPrefix) + row.name;
        // The four maps are filled together because a lookup asks each one separately and takes 0
        // for a missing entry. For usb2vid they receive offset 0x36, mask 0x08 (here the
        // sub-offset), size 2 and kind 5, LAN_VALUE_BLOCK_FIELD. If two rows had the same name,
        // the later one would win in all four.
        maps.LanValueOffsetMap[key] = row.offset;
        maps.LanValueMaskMap[key] = row.mask;
        maps.LanValueSizeMap[key] = row.size;
        maps.LanValueKindMap[key] = row.kind;
    }
}
