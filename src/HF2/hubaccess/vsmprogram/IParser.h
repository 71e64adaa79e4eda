#pragma once
// Checks of what the filter-driver road programs: a configuration block before it goes into the
// OTP area (or the flash's configuration area), a firmware image before it goes into the flash.
#include <cstdint>

// Results of the checks besides 0 (may be programmed).
inline constexpr int kParserBadSize = -15;
inline constexpr int kParserBadSignature = -16;

class IParser {
public:
    /* 0 */ virtual int CheckConfigBlock(const uint8_t* data, uint32_t size) = 0;
    /* 1 */ virtual int CheckFirmwareImage(const uint8_t* data, uint32_t size) = 0;
    virtual ~IParser() = default;
};

// A new parser for the caller to delete; null when memory runs out.
IParser* CreateParser();
