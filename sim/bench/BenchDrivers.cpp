// Bench section "drivers": the driver store and the per-device class filter installs (BENCH.md).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "sim/Machine.h"
#include "sim/bench/BenchSections.h"

namespace sim {

namespace {
using nlohmann::json;

uint16_t PidFromText(const std::string& t) {
    // Digits only: a scan for "%x" would take a sign or a blank and wrap the value round.
    if (t.size() != 4 ||
        !std::all_of(t.begin(), t.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        throw std::runtime_error("drivers.filterForPids holds \"" + t + "\"; each must be four hexadecimal digits");
    return static_cast<uint16_t>(std::stoul(t, nullptr, 16));
}

// A shipped file's place below the parent of the working directory, in Windows form.
std::string ShippedName(std::string f) {
    for (char& c : f)
        if (c == '/') c = '\\';
    if (f.empty() || f.front() == '\\' || f.find(':') != std::string::npos || f.find("..") != std::string::npos)
        throw std::runtime_error("drivers.shipped holds \"" + f +
                                 "\"; each must be a path below the parent of the working directory");
    return f;
}

void LoadDrivers(const json& j, const std::string&, Machine& m) {
    if (!j.is_object()) throw std::runtime_error("drivers must be an object");
    KnownFields(j, {"filterForPids", "packages", "shipped"});
    for (const auto& p : Field<std::vector<std::string>>(j, "packages", {})) m.drivers.packages.insert(p);
    for (const auto& t : Field<std::vector<std::string>>(j, "filterForPids", {}))
        m.drivers.filterForPids.insert(PidFromText(t));
    for (const auto& f : Field<std::vector<std::string>>(j, "shipped", {})) m.tools.shippedFiles.insert(ShippedName(f));
    m.drivers.changed = false;
}

bool SaveDrivers(json& j, const std::string&, Machine& m) {
    if (!m.drivers.changed) return false;
    std::vector<std::string> pids;
    for (uint16_t pid : m.drivers.filterForPids) {
        char t[8];
        std::snprintf(t, sizeof t, "%04X", pid);
        pids.push_back(t);
    }
    j = {{"packages", std::vector<std::string>(m.drivers.packages.begin(), m.drivers.packages.end())},
         {"filterForPids", pids}};
    // The shipped files are not the tools' to change: they go back as they came.
    if (!m.tools.shippedFiles.empty())
        j["shipped"] = std::vector<std::string>(m.tools.shippedFiles.begin(), m.tools.shippedFiles.end());
    return true;
}
}  // namespace

const BenchSection kDriversSection{"drivers", LoadDrivers, SaveDrivers};

}  // namespace sim
