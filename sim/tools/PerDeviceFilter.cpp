/*
 * Records which product IDs have the filter and works out for a hub whether its stack has loaded
 * it, by comparing node generations.
 */
#include "sim/tools/PerDeviceFilter.h"

#include "sim/Machine.h"

namespace sim {

void FilterInstalledForPid(Machine& m, uint16_t pid) {
    if (m.drivers.filterForPids.count(pid)) return;  // already on the stacks it will be on
    m.drivers.filterForPids.insert(pid);
    m.drivers.changed = true;
    for (usb::NodeId id = 1; id <= m.usb.Size(); ++id) {
        const usb::Node& n = m.usb.At(id);
        if (n.IsHub() && n.descriptor.idProduct == pid && m.usb.IsPresent(id))
            m.drivers.filterAwaitsRestart[id] = n.generation;
    }
}

bool PerDeviceFilterLoaded(const Machine& m, usb::NodeId hub) {
    if (!m.usb.Exists(hub)) return false;
    const usb::Node& n = m.usb.At(hub);
    if (!m.drivers.filterForPids.count(n.descriptor.idProduct)) return false;
    const auto waiting = m.drivers.filterAwaitsRestart.find(hub);
    // A hub recorded at generation 3 has the filter once its generation is no longer 3; one
    // without a record was not on the bus at the install and has it at once.
    return waiting == m.drivers.filterAwaitsRestart.end() || waiting->second != n.generation;
}

}  // namespace sim
