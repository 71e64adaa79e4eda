#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/Registry.h"

namespace sim {

class Machine;

// One start of an external program, as the program asked for it.
struct ToolCall {
    std::string verb;
    std::string program;     // full path as given
    std::string parameters;
    std::string directory;   // empty when none was given
    int show = 0;            // window show flag
};

struct ToolCallRecord {
    ToolCall call;
    bool started = false;
    uint32_t exitCode = 0;
};

// A tool is a simulated behaviour keyed by its program path (case-insensitive, as the file system).
using ToolBehaviour = std::function<uint32_t(Machine&, const ToolCall&)>;

struct ToolOverride {
    std::optional<uint32_t> exitCode;  // answer this code instead of running the behaviour
    bool missing = false;              // the program cannot be started
};

class Tools {
public:
    void Register(const std::string& path, ToolBehaviour b) { behaviours_[path] = std::move(b); }
    bool Has(const std::string& path) const { return behaviours_.count(path) != 0 || overrides.count(path) != 0; }
    // Starts the tool; nullopt when it cannot be started.
    std::optional<uint32_t> Run(Machine& m, const ToolCall& call);

    std::map<std::string, ToolOverride, NoCaseLess> overrides;
    std::vector<ToolCallRecord> calls;

private:
    std::map<std::string, ToolBehaviour, NoCaseLess> behaviours_;
};

struct Service {
    std::string imagePath;
    bool running = true;
};

// Services of the machine: what "sc query" and "sc delete" see.
class Services {
public:
    std::map<std::string, Service, NoCaseLess> table;
    bool changed = false;
};

}  // namespace sim
