/*
 * Lists the machine's Ethernet controllers by walking the present USB nodes in order and keeping
 * those whose model the Ethernet side knows.
 */
#include "sim/kernel/Adapters.h"

#include "sim/Machine.h"

namespace sim::kernel {

std::vector<AdapterDescription> MachineAdapters(Machine& m) {
    std::vector<AdapterDescription> found;
    for (usb::NodeId id : m.usb.PresentInOrder()) {
        const usb::Node& n = m.usb.At(id);
        if (n.model.empty() || !m.ethernet.Find(n.model)) continue;
        found.push_back({n.model, id, n.instanceId});
    }
    return found;
}

}  // namespace sim::kernel
