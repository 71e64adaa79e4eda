// Where a hub keeps its identification strings in XDATA: the string builders write these layouts and
// the widget readers read them. A descriptor is L = 2n + 2 bytes: L, 0x03, then each character as
// its byte followed by 0x00.
#pragma once
#include <cstdint>

#include "src/HF2/hubaccess/base/HubTypes.h"

namespace StringAreas {

enum StringSlot : int { kManufacturer = 0, kProduct = 1, kSerial = 2 };

// Bit 0: the hub reports string descriptors (all families).
constexpr uint16_t kStringDescSwitch = 0x3008;

// QHB6390 USB 2.0 strings: one length byte (n) per string, then the characters of the three back to
// back as UTF-16LE, without descriptor headers.
constexpr uint16_t kQhb6390LengthRegister[3] = {0x3013, 0x3014, 0x3015};
constexpr uint16_t kQhb6390Characters = 0x3016;
// The characters end before bcenablestrapops, the first register behind them (the port registers
// at 0x30FA-0x30FD follow): 93 characters for the three strings together.
constexpr uint16_t kQhb6390CharactersEnd = 0x30D0;

// QHB31XX and QHB32XX USB 2.0 strings: the string's index (1, 2, 3; 0 for none), a six-byte entry
// (01 07/08/09, L big-endian, descriptor address big-endian), the descriptors back to back.
constexpr uint16_t kUsb2IndexRegister[3] = {0x3013, 0x3014, 0x3015};
constexpr uint16_t kUsb2Entry[3] = {0x426D, 0x4273, 0x4279};
constexpr uint16_t kUsb2Descriptors = 0x4329;
// They end where the USB 3 strings may start (0x4400 + an address of 0 and up), below their table.
constexpr uint16_t kUsb2DescriptorsEnd = 0x4400;

// How a family's USB 2.0 strings are found and read back: the row of its string area.
enum class Usb2StringSwitch : uint8_t {
    PerString,   // the string's own "<name>enable" byte, 0: no string
    StringDesc,  // the "stringdesc" register, 16 bits little-endian under its mask, 0: no strings
};
struct Usb2StringArea {
    uint16_t start;       // where the manufacturer's string begins; 0: each string's "<name>offset" places it
    bool bigEndian;       // the byte order of the length and offset registers
    uint8_t lengthWidth;  // bytes of the manufacturer's and product's lengths, read to place the later strings
    bool descriptors;     // lengths count descriptor bytes, header included; else characters of two bytes
    Usb2StringSwitch enable;
};
constexpr Usb2StringArea kQhb6390Usb2Strings = {.start = kQhb6390Characters,
                                                .bigEndian = false,
                                                .lengthWidth = 1,
                                                .descriptors = false,
                                                .enable = Usb2StringSwitch::StringDesc};
constexpr Usb2StringArea kQhb31xxUsb2Strings = {.start = kUsb2Descriptors,
                                                .bigEndian = true,
                                                .lengthWidth = 2,
                                                .descriptors = true,
                                                .enable = Usb2StringSwitch::PerString};
// Its entries name each descriptor's address, so no length places another string.
constexpr Usb2StringArea kQhb32xxUsb2Strings = {
    .start = 0, .bigEndian = true, .lengthWidth = 0, .descriptors = true, .enable = Usb2StringSwitch::PerString};

// Hub-controller strings: descriptor 0 (the language ID, at 0x4196) and then the descriptors of the
// non-empty strings back to back; string index k is the k-th descriptor after descriptor 0.
constexpr uint16_t kHceLanguageDescriptor = 0x4194;
constexpr uint16_t kHceDescriptors = 0x4198;
constexpr uint16_t HceIndexRegister(uint32_t family, int slot) {
    return static_cast<uint16_t>((family == HUB_FAMILY_QHB6390 ? 0x42B8 : 0x42DC) + slot);
}
// They end before the first registers behind them: hce_vid on QHB6390 hubs, the USB 2.0 string
// entries on the others.
constexpr uint16_t HceDescriptorsEnd(uint32_t family) { return family == HUB_FAMILY_QHB6390 ? 0x42B2 : kUsb2Entry[0]; }

// USB 3 strings (QHB31XX, QHB32XX): per string a little-endian size and an address relative to
// 0x4400, each descriptor on a multiple of 4; the table sits four bytes lower on QHB32XX hubs, which
// number their USB 3 strings from 1 instead of 2.
constexpr uint16_t kUsb3Base = 0x4400;
constexpr uint16_t kUsb3IndexRegister[3] = {0x444E, 0x444F, 0x4450};
constexpr uint16_t Usb3SizeRegister(uint32_t family, int slot) {
    return static_cast<uint16_t>((family == HUB_FAMILY_QHB32XX ? 0x4414 : 0x4418) + 4 * slot);
}
constexpr uint16_t Usb3AddressRegister(uint32_t family, int slot) {
    return static_cast<uint16_t>(Usb3SizeRegister(family, slot) + 2);
}
constexpr uint8_t Usb3StringIndex(uint32_t family, int slot) {
    return static_cast<uint8_t>((family == HUB_FAMILY_QHB32XX ? 1 : 2) + slot);
}
// Whether a USB 3 descriptor of length bytes at address leaves the registers that place the strings
// (the size and address table, the index registers) whole and stays inside XDATA: a descriptor over
// them would leave the hub with sizes and addresses that no longer describe its strings.
constexpr bool Usb3DescriptorFits(uint32_t family, uint32_t address, uint32_t length) {
    const uint32_t end = address + length;
    const uint32_t table = Usb3SizeRegister(family, 0);
    auto covers = [&](uint32_t from, uint32_t to) { return address < to && from < end; };
    return address >= kUsb3Base && end <= 0x10000 && !covers(table, table + 12) &&
           !covers(kUsb3IndexRegister[0], kUsb3IndexRegister[2] + 1u);
}

}  // namespace StringAreas
