#pragma once
// Pieces shared by the programming steps' files.
#include <cstdint>

#include "src/HF2/QEN1200/base/LanAdapterRecord.h"

// The second OTP configuration's data start at OTP byte 0x101; its image is read from 0x100.
constexpr uint16_t kLanOtpSecondOffset = 0x101;
constexpr uint16_t kLanOtpSecondBase = 0x100;
constexpr uint32_t kLanEepromMaxSize = 512;
// Bytes 0-97: signature, MAC address, flags, configuration words and the descriptor pairs.
constexpr uint32_t kLanImageHeaderSize = 98;

// An EEPROM whose size the probe found.
inline bool LanEepromFitted(const LanAdapterRecord& record) { return record.eepromSize != 0; }

// A second configuration's image: its byte k lies at OTP byte 0x100 + k, its word pointers count
// from word 128.
inline bool LanSecondPlace(const LanConfigImage& image) { return image[0] == kImageSignatureOtpSecond; }
