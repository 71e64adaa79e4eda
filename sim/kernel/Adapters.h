#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {
class Machine;
}

namespace sim::kernel {

// One Ethernet controller the kernel starts an adapter for.
struct AdapterDescription {
    std::string name;        // how tests and messages name it
    uint32_t usbNode = 0;    // the controller's node in the machine's USB topology; 0 for a stub
    std::string instanceId;  // its device instance ID
};

// Where the adapters come from: by default the machine's Ethernet controllers; tests may give
// stub descriptions of their own.
using AdapterSource = std::function<std::vector<AdapterDescription>(Machine&)>;
std::vector<AdapterDescription> NoAdapters(Machine&);
// The attached device nodes whose model is an Ethernet controller, in the order the system lists them.
std::vector<AdapterDescription> MachineAdapters(Machine& m);

}  // namespace sim::kernel
