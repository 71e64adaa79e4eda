#include "src/HF2/hubaccess/hub/HubRoad.h"

namespace {

constexpr HubRoad kHubRoads[] = {
    // Over SMBus the first 4 KiB of the area are reached.
    {.kind = HUB_CONNECTION_NONE, .smbus = true, .otpReach = 4096},
    {.kind = HUB_CONNECTION_WINUSB, .vendorRequests = true, .otpReadChunk = 1024, .otpWriteChunk = 1024},
    // The filter moves OTP bytes in smaller pieces, reads in smaller ones than writes.
    {.kind = HUB_CONNECTION_FILTER, .filterDriver = true, .otpReadChunk = 64, .otpWriteChunk = 255},
};
// A value no open sets reaches nothing.
constexpr HubRoad kNoRoad = {};

struct HubChipRow {
    uint8_t chipType;
    HubChipTraits traits;
};

constexpr HubChipRow kHubChips[] = {
    {2,
     {.otp = {.size = 2048, .sizeRegister = true},
      .area = {.directory = OtpDirectoryRule::Firmware, .counter = OtpCounterForm::Sixteen},
      .flash = {.sramRoutines = true}}},
    {4,
     {.otp = {.size = 8192, .patch = true, .smbusImage = true},
      .area = {.directory = OtpDirectoryRule::FormatByte, .counter = OtpCounterForm::Fifteen, .lockBit = true},
      .memory = {.xdataInSpaces = true, .spaceSelection = true, .internal = true},
      .bridge = {.configure = 0x70, .olderAddressing = true},
      .flash = {.jedecByPagedRoutine = true, .inCodeMemory = true},
      .sku = {.fromPartRegisters = true},
      .family = HUB_FAMILY_QHB31XX}},
    {5,
     {.otp = {.size = 8192, .patch = true, .smbusImage = true},
      .area = {.directory = OtpDirectoryRule::FormatByte,
               .counterAt = 5,
               .dataStart = 7,
               .counter = OtpCounterForm::Fifteen},
      .memory = {.xdataInSpaces = true, .spaceSelection = true},
      .bridge = {.configure = 0x70},
      .flash = {.inCodeMemory = true},
      .sku = {.fromFeatureByte = true},
      .family = HUB_FAMILY_QHB32XX}},
};
// A chip of no known type still answers the space selection.
constexpr HubChipTraits kUnknownHubChip = {.memory = {.spaceSelection = true}};

}  // namespace

const HubRoad& RoadOfKind(uint32_t kind) {
    for (const HubRoad& road : kHubRoads)
        if (road.kind == kind) return road;
    return kNoRoad;
}

const HubChipTraits& ChipTraitsOfType(uint8_t chipType) {
    for (const HubChipRow& row : kHubChips)
        if (row.chipType == chipType) return row.traits;
    return kUnknownHubChip;
}
