#pragma once
#include <cstdint>

#include "sim/usb/Topology.h"

namespace sim {
class Machine;

// The class filter installed for one product ID: a device stack loads its filters when the device
// starts, so the hubs of that ID already on the bus get it only once they restart (leave the bus
// and come back, or are restarted by devcon); hubs that arrive later have it at once.
void FilterInstalledForPid(Machine& m, uint16_t pid);
// Whether the per-device filter is on this hub's stack.
bool PerDeviceFilterLoaded(const Machine& m, usb::NodeId hub);

}  // namespace sim
