#pragma once
// The parser of the QHB3391 family's configuration blocks and firmware images.
//
// Configuration block: "CFGB" (each letter in either case), a count n, then n entries one after
// another. An entry begins with three bytes: its kind, then its 11-bit length (bits 10-8 in the low
// three bits of the second byte, bits 7-0 in the third); the length counts the entry's own three
// bytes and its data. A block is whole when its size is 5 plus the entries' lengths: nothing
// missing, nothing behind the last entry.
//
// Firmware image: 0xFFFF bytes, the tag "2DFU" at 0xFFFA.
#include "src/HF2/hubaccess/vsmprogram/IParser.h"

inline constexpr uint32_t kConfigBlockMaxSize = 2048;
inline constexpr uint32_t kConfigBlockHeader = 5;
inline constexpr uint32_t kConfigEntryHeader = 3;
inline constexpr uint32_t kFirmwareImageSize = 0xFFFF;
inline constexpr uint32_t kFirmwareTagOffset = 0xFFFA;

class CTamboroParser : public IParser {
public:
    int CheckConfigBlock(const uint8_t* data, uint32_t size) override;
    int CheckFirmwareImage(const uint8_t* data, uint32_t size) override;
};
