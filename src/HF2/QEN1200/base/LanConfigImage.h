#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// The EEPROM or OTP configuration image; multi-byte fields are little-endian, blocks are found
// through (length, word pointer) pairs.
constexpr size_t kLanImageSize = 546;
using LanConfigImage = std::array<uint8_t, kLanImageSize>;

// Signature bytes of image byte 0.
constexpr uint8_t kImageSignatureEeprom = 0xA5;
constexpr uint8_t kImageSignatureOtpFirst = 0xF3;
constexpr uint8_t kImageSignatureOtpSecond = 0xF7;

// Pair positions of the header.
constexpr size_t kPairManufacturer = 37;
constexpr size_t kPairSerial = 41;
constexpr size_t kStringPairCount = 5;  // manufacturer, product, serial number, configuration, interface
constexpr size_t kPairWakeFilter = 61;
constexpr size_t kPairLtmBelt = 63;
constexpr size_t kPairTestBus = 65;
// The pairs lie in bytes 37-71 (the length byte at 70 counts as one too).
constexpr size_t kLanPairsEnd = 72;

// Where a configuration's blocks end: 2 x pointer + length of the pair with the highest word
// pointer, of equal pointers the first in this order. header holds at least kLanPairsEnd bytes.
inline int LanConfigurationEnd(const uint8_t* header) {
    static constexpr size_t kPairs[] = {70, 63, 65, 61, 45, 43, 41, 39, 37, 59, 57, 55, 53, 51, 49, 47};
    int highest = -1;
    int end = 0;
    for (size_t pair : kPairs) {
        const int length = header[pair];
        const int pointer = header[pair + 1];
        if (pointer > highest) {
            highest = pointer;
            end = 2 * pointer + length;
        }
    }
    return end;
}

// Where the strings start in each chip's layout.
constexpr int kFirstStringUsb3 = 192;
constexpr int kFirstStringUsb2 = 146;
