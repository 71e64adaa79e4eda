#pragma once
// The default bench's Ethernet adapter under an instance ID of the test's, and spare adapters of
// its make (or of another chip) on the free root ports, not yet plugged in: benches where adapters
// are swapped.
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace benchkit {

struct Spare {
    std::string model;
    std::string chipId;  // empty: the default adapter's
};

inline std::string SpareInstanceId(const std::string& model) { return "USB\\VID_1D5C&PID_1200\\" + model; }

// Names the default adapter firstId and adds the spares on ports 9, 10, ...
inline void AddSpareAdapters(nlohmann::json& bench, const std::string& firstId, const std::vector<Spare>& spares) {
    auto& devices = bench["usb"]["controllers"][1]["rootHub"]["devices"];
    nlohmann::json node;
    for (auto& d : devices)
        if (d.value("model", "") == "qen1200") {
            d["instanceId"] = firstId;
            node = d;
        }
    int port = 9;
    for (const Spare& s : spares) {
        bench["ethernet"][s.model] = bench["ethernet"]["qen1200"];
        if (!s.chipId.empty()) bench["ethernet"][s.model]["chipId"] = s.chipId;
        nlohmann::json n = node;
        n["driverKey"] = "{4D36E972-E325-11CE-BFC1-08002BE10318}\\000" + std::to_string(port - 8);
        n["port"] = port++;
        n["model"] = s.model;
        n["instanceId"] = SpareInstanceId(s.model);
        n["present"] = false;
        devices.push_back(n);
    }
}

}  // namespace benchkit
