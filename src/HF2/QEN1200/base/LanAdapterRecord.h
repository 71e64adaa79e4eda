#pragma once
#include <array>
#include <cstdint>

#include "src/HF2/QEN1200/base/LanConfigImage.h"
#include "src/HF2/QEN1200/base/LanErrorCode.h"
#include "src/HF2/QEN1200/base/LanIniSettings.h"

// Where a configuration is programmed or booted from.
enum LanMemory : uint32_t {
    LAN_MEMORY_EEPROM = 1,
    LAN_MEMORY_OTP = 2,
};

// An adapter record's life: asked for, found by enumeration, open, closed. A record no
// enumeration reached reads all ones.
enum LanAdapterState : uint32_t {
    LAN_ADAPTER_ASKED = 0,
    LAN_ADAPTER_FOUND = 1,
    LAN_ADAPTER_OPEN = 2,
    LAN_ADAPTER_CLOSED = 3,
};

// The chips whose image layout is known.
constexpr uint16_t kChipQen1200 = 0x1200;  // SuperSpeed
constexpr uint16_t kChipQen1230 = 0x1230;  // high speed only

// Families of get_sku.
constexpr uint32_t kLanFamilySupported = 11;
constexpr uint32_t kLanFamilyUnknown = 20;

constexpr uint32_t kLanOtpSize = 512;

// One adapter as the driver numbers it.
struct LanAdapterRecord {
    uint16_t vendorId = 0;  // USB IDs found at enumeration
    uint16_t productId = 0;
    uint16_t chipId = 0;        // bits 16-31 of register 0, stored by get_sku
    uint32_t family = 0;        // kLanFamilySupported or kLanFamilyUnknown
    uint32_t bootMemory = 0;    // LanMemory the controller boots from; set only when one was found
    uint32_t targetMemory = 0;  // LanMemory the next programming step writes
    LanIniSettings settings;
    LanConfigImage image{};
    uint32_t eepromSize = 0;      // 0 (none, or its size could not be found), 256 or 512
    uint32_t state = 0;           // LanAdapterState
    uint32_t otpConfigInUse = 0;  // 1 from OTP byte 1, 2 from OTP byte 0x101
    uint32_t lastError = 0;       // LanErrorCode
    std::array<uint8_t, kLanOtpSize> otpSnapshot{};
    // Result of the enumeration's size probe: 0 when eepromSize holds the size.
    uint32_t eepromProbeResult = 0;
    // The probe ran for this enumeration: it is not made again for the same adapter.
    bool eepromProbed = false;
    // A write of the probe ran but did not read back where it was sent: it may have changed
    // another byte of the EEPROM, and the adapter is not listed as read.
    bool eepromProbeAstray = false;
    // The image of the last programming may be in the memory, whole or in part, so a failure may
    // have left its MAC address and serial number on the device.
    bool imageSent = false;
};

// Sets every plain field of the record to the byte pattern (0xCC at start, 0xFF when an
// enumeration begins), clears its settings, the probe's result and marks and the image sent.
void FillLanAdapterRecord(LanAdapterRecord& record, uint8_t pattern);
