#pragma once
// A machine with one maker hub on the filter road: its controller function shows only once enabled
// through the class filter driver. Helpers to read what the filter road left in the transcript.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim/Machine.h"
#include "sim/bench/HubModelWiring.h"
#include "sim/tools/ClassFilter.h"
#include "tests/hubaccess/HceBench.h"
#include "tests/hubaccess/UsbBench.h"

namespace hf2test {

inline constexpr const char* kFilterHub = "fhub";
inline constexpr uint16_t kFilterHubPid = 0x6180;
inline constexpr const char* kFilterHubInstance = "USB\\VID_1D5C&PID_6180\\5&AB&0&1";

inline sim::HubConfig FilterHubConfig(uint8_t chipType, const std::string& part = "") {
    sim::HubConfig c;
    c.id = kFilterHub;
    c.part = part;
    c.info.chipType = chipType;
    c.road = sim::HubRoad::Filter;
    c.flash = "W25X10";
    return c;
}

// A flash image the hub runs its firmware from (tagged "2DFU" at 0xFFFA).
inline sim::HubMemories FirmwareInFlash() {
    sim::HubMemories mem;
    mem.flash.assign(128 * 1024, 0xFF);
    const char tag[] = "2DFU";
    for (size_t i = 0; i < 4; ++i) mem.flash[0xFFFA + i] = static_cast<uint8_t>(tag[i]);
    return mem;
}

struct FilterHubNodes {
    sim::usb::NodeId hub = 0;
    sim::usb::NodeId controller = 0;
};

// The hub on port 1 of a root hub, its controller function (absent) on its port 4.
inline FilterHubNodes AddFilterRoadHub(sim::Machine& m, const sim::HubConfig& config, sim::HubMemories mem = {},
                                       const std::string& instanceId = kFilterHubInstance) {
    sim::usb::NodeSpec hubSpec = HubSpec(0x1D5C, kFilterHubPid, "Generic USB Hub");
    hubSpec.model = config.id;
    hubSpec.instanceId = instanceId;
    FilterHubNodes n;
    n.hub = m.usb.AddHub(AddSimController(m, "SimHC"), 1, hubSpec);
    sim::usb::NodeSpec hce = DeviceSpec(0x1D5C, 0x618E, "QHB Hub Controller", 0xFF);
    hce.driverKey = "{88BAE032-5A81-49F0-BC3D-A4FF138216D6}\\0000";
    hce.interfaces = {kHceInterface};
    hce.model = config.id;
    hce.present = false;
    n.controller = m.usb.AddDevice(n.hub, 4, hce);
    sim::HubDevice& model =
        m.hubs.Add(std::make_unique<sim::HubDevice>(config, m.clock, &m.faults, &m.transcript, std::move(mem)));
    sim::WireHubModel(m, n.hub, model);
    return n;
}

// The hub class filter for every hub, as the user installs it.
inline void InstallClassFilter(sim::Machine& m) {
    sim::AddFilterServiceAndFile(m);
    sim::ListClassFilterFirst(m);
}

// The filter requests that reached the model, each "<setup bytes> | <data> -> <result>".
inline std::vector<std::string> FilterLines(const std::string& id = kFilterHub) {
    const std::string prefix = "vsm " + id + " ";
    std::vector<std::string> out;
    for (const auto& l : sim::Current().transcript.lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
    return out;
}

// The enable words written at RAM offset 0, in order ("01 00", "01 02", ...).
inline std::vector<std::string> EnableWords(const std::string& id = kFilterHub) {
    std::vector<std::string> out;
    for (const auto& l : FilterLines(id))
        if (l.rfind("40 02 00 00 00 00 02 00 | ", 0) == 0) {
            const std::string word = l.substr(26, 5);
            if (word == "01 00" || word == "02 00" || word == "01 02") out.push_back(word);
        }
    return out;
}

inline bool SentCommand(uint16_t code, const std::string& id = kFilterHub) {
    char word[32];
    std::snprintf(word, sizeof word, "40 00 %02X %02X 00 00 00 00", code >> 8, code & 0xFF);
    for (const auto& l : FilterLines(id))
        if (l.rfind(word, 0) == 0) return true;
    return false;
}

inline uint64_t NowMs() { return sim::Current().clock.NowMs(); }

}  // namespace hf2test
