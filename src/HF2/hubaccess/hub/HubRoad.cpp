#include "src/HF2/hubaccess/hub/HubRoad.h"

namespace {

constexpr HubRoad kHubRoads[] = {
    {HUB_CONNECTION_NONE, false, false, 0, 0},
    {HUB_CONNECTION_WINUSB, true, false, 1024, 1024},
    // The filter moves OTP bytes in smaller pieces, reads in smaller ones than writes.
    {HUB_CONNECTION_FILTER, false, true, 64, 255},
};

struct HubChipRow {
    uint8_t chipType;
    HubChipTraits traits;
};

constexpr HubChipRow kHubChips[] = {
    {2, {2048, false, false, false, false, 0x74, true, false}},
    {4, {8192, true, true, true, true, 0x70, false, true}},
    {5, {8192, true, true, false, true, 0x70, false, true}},
};
constexpr HubChipTraits kUnknownHubChip = {0, false, true, false, false, 0x74, false, false};

}  // namespace

const HubRoad& RoadOf(const HubRecord& r) {
    for (const HubRoad& road : kHubRoads)
        if (road.kind == r.dwConnectionKind) return road;
    return kHubRoads[0];
}

const HubChipTraits& ChipTraitsOf(const HubRecord& r) {
    for (const HubChipRow& row : kHubChips)
        if (row.chipType == r.ChipType()) return row.traits;
    return kUnknownHubChip;
}
