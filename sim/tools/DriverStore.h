#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "sim/Registry.h"

namespace sim {

// What the driver tools change beyond the registry, the services and the system files: the driver
// packages in the machine's driver store, and the devices the hub class filter was installed for
// one by one (by product ID).
struct DriverStore {
    std::set<std::string, NoCaseLess> packages;  // INF file names, such as "HubUsbPackage.INF"
    std::set<uint16_t> filterForPids;
    // Hubs on the bus when the filter was installed for their product ID, with the node generation
    // of that moment: their stacks take the filter only when they restart (see PerDeviceFilter.h).
    std::map<uint32_t, uint32_t> filterAwaitsRestart;
    bool changed = false;
};

// The WinUSB package of the hub controller function; with it installed the controllers open over WinUSB.
inline constexpr const char* kWinusbPackageInf = "HubUsbPackage.INF";

}  // namespace sim
