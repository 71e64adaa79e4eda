#pragma once
// A machine with one maker hub whose controller is on port 4, answered by a hub model.
#include <memory>
#include <string>

#include "sim/Machine.h"
#include "sim/bench/Bench.h"
#include "tests/hubaccess/UsbBench.h"

namespace hf2test {

inline constexpr const char* kHceInterface = "{7E2A5C91-D640-4F3B-8C17-A9E3B6D05F24}";

inline sim::HubConfig HceHubConfig(const std::string& part, uint8_t chipType, uint8_t variant = 0) {
    sim::HubConfig c;
    c.id = "hub";
    c.part = part;
    c.info.chipType = chipType;
    c.info.variant = variant;
    return c;
}

// Answers the controller's node.
inline sim::usb::NodeId AddHceHub(sim::Machine& m, const sim::HubConfig& config, sim::HubMemories memories = {}) {
    sim::usb::NodeSpec hubSpec = HubSpec(0x1D5C, 0x6398, "Generic USB Hub");
    hubSpec.model = config.id;
    const sim::usb::NodeId hub = m.usb.AddHub(AddSimController(m, "SimHC"), 1, hubSpec);
    sim::usb::NodeSpec hce = DeviceSpec(0x1D5C, 0x6390, "QHB Hub Controller", 0xFF);
    hce.driverKey = "{88BAE032-5A81-49F0-BC3D-A4FF138216D6}\\0000";
    hce.interfaces = {kHceInterface};
    hce.model = config.id;
    const sim::usb::NodeId node = m.usb.AddDevice(hub, 4, hce);
    sim::HubDevice& model =
        m.hubs.Add(std::make_unique<sim::HubDevice>(config, m.clock, &m.faults, &m.transcript, std::move(memories)));
    // The hub takes its controller along when it leaves the bus and comes back.
    model.onLeaveBus = [&m, hub](uint32_t delayMs) { m.usb.LeaveBus(hub, delayMs, m.clock); };
    return node;
}

inline sim::HubDevice& Model(const std::string& id = "hub") { return *sim::Current().hubs.Find(id); }
inline const std::string& LastLine() { return sim::Current().transcript.lines.back(); }

}  // namespace hf2test
