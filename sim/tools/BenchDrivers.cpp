// Bench section "drivers": the driver store and the per-device class filter installs (BENCH.md).
#include <cstdio>

#include "sim/BenchSections.h"
#include "sim/Machine.h"

namespace sim {

namespace {
using nlohmann::json;

uint16_t PidFromText(const std::string& t) {
    unsigned pid = 0;
    char extra = 0;
    // The trailing %c catches text after the digits: "12G4" converts 12 and then G, giving a count
    // of 2, and is refused.
    if (t.size() != 4 || std::sscanf(t.c_str(), "%4x%c", &pid, &extra) != 1)
        throw std::runtime_error("drivers.filterForPids holds \"" + t + "\"; each must be four hexadecimal digits");
    return static_cast<uint16_t>(pid);
}

void LoadDrivers(const json& j, const std::string&, Machine& m) {
    if (!j.is_object()) throw std::runtime_error("drivers must be an object");
    for (const auto& p : Field<std::vector<std::string>>(j, "packages", {})) m.drivers.packages.insert(p);
    for (const auto& t : Field<std::vector<std::string>>(j, "filterForPids", {}))
        m.drivers.filterForPids.insert(PidFromText(t));
    // Filling the sets here is not a change to be saved, so the flag is cleared last and
    // SaveDrivers leaves the section alone until something sets it.
    m.drivers.changed = false;
}

bool SaveDrivers(json& j, const std::string&, Machine& m) {
    if (!m.drivers.changed) return false;
    std::vector<std::string> pids;
    for (uint16_t pid : m.drivers.filterForPids) {
        char t[8];
        // Zero padding keeps the four characters PidFromText insists on when the section is loaded
        // again: 0x1F is written as "001F".
        std::snprintf(t, sizeof t, "%04X", pid);
        pids.push_back(t);
    }
    j = {{"packages", std::vector<std::string>(m.drivers.packages.begin(), m.drivers.packages.end())},
         {"filterForPids", pids}};
    return true;
}
}  // namespace

const BenchSection kDriversSection{"drivers", LoadDrivers, SaveDrivers};

}  // namespace sim
