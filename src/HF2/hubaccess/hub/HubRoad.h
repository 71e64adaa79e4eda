#pragma once
// What a hub record's connection kind and chip type decide, each in one table: the road to the
// hub's controller (what reaches it, in what pieces) and the chip's traits (its OTP area and
// memories). The opens set the connection kind and read the chip type; the accesses ask the rows.
#include <cstdint>

#include "src/HF2/hubaccess/base/HubTypes.h"

struct HubRoad {
    uint32_t kind = HUB_CONNECTION_NONE;
    bool vendorRequests = false;  // WinUSB: XDATA, code and internal memory, OTP and bridge by vendor request
    bool filterDriver = false;    // the class filter driver: a QHB32XX's XDATA and OTP, and the restart
    bool smbus = false;           // no controller opened: the OTP area is programmed over SMBus
    uint16_t otpReadChunk = 0;    // bytes per OTP request
    uint16_t otpWriteChunk = 0;
    uint16_t otpReach = 0;  // bytes of the OTP area a block file may fill on this road; 0: all of it
};

// The row of a connection kind; a value that is no kind gets a row that reaches nothing.
const HubRoad& RoadOfKind(uint32_t kind);
inline const HubRoad& RoadOf(const HubRecord& r) { return RoadOfKind(r.dwConnectionKind); }

// How the usage counter of a chip's OTP area counts its blocks.
enum class OtpCounterForm : uint8_t {
    None,     // no counter: the count is a guess
    Sixteen,  // sixteen bits; in setting mode the low byte is stored inverted
    Fifteen,  // fifteen bits: bit 7 of the first byte is none of them
};

// What tells the directory format of a chip's OTP area.
enum class OtpDirectoryRule : uint8_t {
    None,        // no format this program writes
    Firmware,    // the firmware revision
    FormatByte,  // the configuration-format byte
};

// The OTP configuration area: how much of it there is and how it is reached.
struct HubOtpTraits {
    uint32_t size = 0;          // bytes at most; 0: none reachable
    bool sizeRegister = false;  // bits 2..1 of XDATA 0x201C tell how much of it the part has
    bool patch = false;         // firmware revision 289's OTP patch may apply
    bool smbusImage = false;    // over SMBus a block is taken as the whole area image
};

// Where the parts of the OTP area lie and how its usage counter counts.
struct HubOtpAreaTraits {
    OtpDirectoryRule directory = OtpDirectoryRule::None;
    uint8_t counterAt = 0;  // the first of the two counter bytes
    uint8_t dataStart = 2;  // where the first block goes
    OtpCounterForm counter = OtpCounterForm::None;
    bool lockBit = false;  // bit 7 of the first counter byte locks the area
};

struct HubMemoryTraits {
    bool xdataInSpaces = false;   // XDATA is a memory space, selected (request 0x0A) before each access
    bool spaceSelection = false;  // request 0x0A is served at all (code memory reads select with it)
    bool internal = false;        // the 256-byte internal memory
};

struct HubBridgeTraits {
    uint8_t configure = 0x74;      // the request that configures the bridge
    bool olderAddressing = false;  // with configuration format 1 up to firmware 275: 7-bit addresses
};

// How the SPI flash is reached while the firmware runs from it.
struct HubFlashTraits {
    bool sramRoutines = false;         // read, identified and its signature erased by 8051 routines
                                       // uploaded to the hub's SRAM
    bool jedecByPagedRoutine = false;  // identified by a routine uploaded to a mapped SRAM page
    bool inCodeMemory = false;         // read through code memory and its banks
};

// Where the part name comes from when the hub's registers tell it.
struct HubSkuTraits {
    bool fromPartRegisters = false;  // variant 3 names its part in XDATA 0x4120-0x4121
    bool fromFeatureByte = false;    // the feature bits of XDATA 0x4130
};

struct HubChipTraits {
    HubOtpTraits otp = {};
    HubOtpAreaTraits area = {};
    HubMemoryTraits memory = {};
    HubBridgeTraits bridge = {};
    HubFlashTraits flash = {};
    HubSkuTraits sku = {};
    // The family the chip type tells behind the filter driver; HUB_FAMILY_NONE: the type does not
    // tell it (the hub's family register does).
    uint32_t family = HUB_FAMILY_NONE;
};

// The row of a chip type (abHubInfo[3]); an unknown type gets the row of no known chip.
const HubChipTraits& ChipTraitsOfType(uint8_t chipType);
inline const HubChipTraits& ChipTraitsOf(const HubRecord& r) { return ChipTraitsOfType(r.ChipType()); }
