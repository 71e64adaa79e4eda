#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace sim {

// The six hub information bytes: firmware revision (little-endian), configuration-format byte,
// chip type, variant, flags (bit 0: the firmware runs from SPI flash; the device keeps that bit live).
struct HubInfo {
    uint16_t firmware = 289;
    uint8_t configFormat = 0;
    uint8_t chipType = 2;
    uint8_t variant = 0;
    uint8_t flags = 0;
    std::array<uint8_t, 6> Bytes() const {
        return {static_cast<uint8_t>(firmware & 0xFF),
                static_cast<uint8_t>(firmware >> 8),
                configFormat,
                chipType,
                variant,
                flags};
    }
};

// How the hub controller function is reached: present from power-on, or only once enabled through
// the class filter driver.
enum class HubRoad { WinUsb, Filter };

// Answers of a hostile device, each switched on by the bench; the program must end every request
// they meet with an error, never a crash or a hang.
struct HubHostility {
    bool oversizedLengths = false;      // name answers claim 0xFFFFFFF0 bytes
    bool wrongDescriptorSizes = false;  // the device descriptor says 0xFF bytes and comes a byte short
    bool endlessBusy = false;           // the filter's status word reads as running for ever
    bool garbageInfo = false;           // the hub information bytes are garbage (chip type 0xEE, ...)
};

// Everything the bench says about one hub.
struct HubConfig {
    std::string id;    // the model id the topology's nodes refer to
    std::string part;  // the part name the registers make the program read ("" for none)
    HubInfo info;
    HubRoad road = HubRoad::WinUsb;
    std::string flash = "none";             // a part of the flash table
    bool bootFromSpi = true;                // boots its firmware from a flash holding a tagged image
    bool dfu = false;                       // powers up in its boot loader
    std::map<uint16_t, uint8_t> registers;  // XDATA presets, over those the part name implies
    std::map<uint8_t, uint8_t> internal;    // internal memory presets
    uint32_t resetDelayMs = 1500;           // off the bus after a reset
    uint32_t dfuDelayMs = 3000;             // off the bus after a reboot into the boot loader
    uint32_t commandMs = 1;                 // a filter command runs this long
    uint32_t otpProgramMs = 20;             // ... and an OTP programming this long
    HubHostility hostile;
};

}  // namespace sim
