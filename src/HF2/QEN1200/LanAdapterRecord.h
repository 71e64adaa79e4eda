#pragma once
#include <cstdint>

#include "src/HF2/QEN1200/user/LanConfigImage.h"
#include "src/HF2/QEN1200/user/LanIniSettings.h"

// Where a configuration is programmed or booted from.
enum LanMemory : uint32_t {
    LAN_MEMORY_EEPROM = 1,
    LAN_MEMORY_OTP = 2,
};

// The codes this side leaves as an adapter's last error (those the configuration files need).
enum LanErrorCode : uint32_t {
    QEN1200_ERROR_SUCCESS = 0,
    QEN1200_ERROR_FAIL = 1,
    QEN1200_ERROR_DEVICE_NOT_FOUND = 2,
};

// The chips whose image layout is known.
constexpr uint16_t kChipQen1200 = 0x1200;  // SuperSpeed
constexpr uint16_t kChipQen1230 = 0x1230;  // high speed only

// One adapter as the driver numbers it; only what reading and building a configuration use.
struct LanAdapterRecord {
    uint16_t chipId = 0;
    uint32_t targetMemory = 0;
    LanIniSettings settings;
    LanConfigImage image{};
    uint32_t lastError = 0;
};
