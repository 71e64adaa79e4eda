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

// Where the strings start in each chip's layout.
constexpr int kFirstStringUsb3 = 192;
constexpr int kFirstStringUsb2 = 146;
