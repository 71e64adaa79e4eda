#pragma once
// Small USB topologies built in a test's setup.
#include <string>
#include <vector>

#include "sim/Machine.h"

namespace hf2test {

inline sim::usb::NodeSpec HubSpec(uint16_t vid, uint16_t pid, const std::string& description, uint16_t bcdUSB = 0x0200,
                                  uint8_t ports = 4) {
    sim::usb::NodeSpec s;
    s.descriptor.idVendor = vid;
    s.descriptor.idProduct = pid;
    s.descriptor.bcdUSB = bcdUSB;
    s.descriptor.bcdDevice = 0x0123;
    s.description = description;
    s.ports = ports;
    return s;
}

inline sim::usb::NodeSpec DeviceSpec(uint16_t vid, uint16_t pid, const std::string& description, uint8_t cls = 0) {
    sim::usb::NodeSpec s;
    s.descriptor.idVendor = vid;
    s.descriptor.idProduct = pid;
    s.descriptor.deviceClass = cls;
    s.description = description;
    return s;
}

// A function of a composite device, installed under a device class.
inline sim::usb::NodeSpec FunctionSpec(const std::string& description, const std::string& driverKey) {
    sim::usb::NodeSpec s;
    s.description = description;
    s.driverKey = driverKey;
    return s;
}

// A host controller and its root hub; answers the root hub.
inline sim::usb::NodeId AddSimController(sim::Machine& m, const std::string& description, uint8_t rootPorts = 4,
                                         bool openable = true) {
    sim::usb::NodeSpec hc;
    hc.description = description;
    hc.openable = openable;
    sim::usb::NodeSpec root;
    root.ports = rootPorts;
    root.descriptor.bcdUSB = 0x0300;
    return m.usb.RootHub(m.usb.AddController(hc, root));
}

inline std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l;
    return all;
}

}  // namespace hf2test
