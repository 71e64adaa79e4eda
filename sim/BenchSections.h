#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace sim {
class Machine;

// One part of bench.json. Load reads its section (absent sections keep the machine's defaults);
// Save writes the section back and returns true when the run changed it.
struct BenchSection {
    const char* name;
    void (*load)(const nlohmann::json& j, const std::string& dir, Machine& m);
    bool (*save)(nlohmann::json& j, const std::string& dir, Machine& m);
};

// Reads a field with a clear error naming its place when it has the wrong type.
template <typename T>
T Field(const nlohmann::json& j, const char* key, const T& dflt) {
    if (!j.is_object() || !j.contains(key)) return dflt;
    try {
        return j.at(key).get<T>();
    } catch (const nlohmann::json::exception&) {
        throw std::runtime_error(std::string("field \"") + key + "\" has the wrong type");
    }
}

extern const BenchSection kHostSection;
extern const BenchSection kClockSection;
extern const BenchSection kConsoleSection;
extern const BenchSection kRegistrySection;
extern const BenchSection kServicesSection;
extern const BenchSection kToolsSection;
extern const BenchSection kSystemFilesSection;
extern const BenchSection kDriversSection;
extern const BenchSection kFaultsSection;
extern const BenchSection kUsbSection;
extern const BenchSection kHubsSection;

}  // namespace sim
