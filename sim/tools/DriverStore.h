#pragma once
#include <cstdint>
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
    bool changed = false;
};

// The WinUSB package of the hub controller function; with it installed the controllers open over WinUSB.
inline constexpr const char* kWinusbPackageInf = "HubUsbPackage.INF";

}  // namespace sim
