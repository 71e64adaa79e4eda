// The product line's class filter installer and its batch file.
//   -i              installs the filter for every hub (service, driver file, first in UpperFilters)
//   -i -a PID_xxxx  installs it for the hubs of one product ID (service and driver file; the device
//                   sees it after a restart)
//   -r              removes it: from UpperFilters (other filters stay), its service, its file and
//                   every per-device install
// Exit code 0 done, 2 unknown arguments.
#include <cctype>

#include "sim/Machine.h"
#include "sim/tools/ClassFilter.h"
#include "sim/tools/CommandLine.h"
#include "sim/tools/DriverTools.h"
#include "sim/tools/PerDeviceFilter.h"

namespace sim {

namespace {
constexpr uint32_t kBadArguments = 2;

bool ParsePid(const std::string& w, uint16_t& pid) {
    if (w.size() != 8 || Lower(w.substr(0, 4)) != "pid_") return false;
    for (size_t i = 4; i < 8; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(w[i]))) return false;
    pid = static_cast<uint16_t>(std::stoul(w.substr(4), nullptr, 16));
    return true;
}
}  // namespace

uint32_t ClassFilterTool(Machine& m, const ToolCall& call) {
    const auto w = SplitParameters(call.parameters);
    uint16_t pid = 0;
    if (w.size() == 1 && w[0] == "-i") {
        AddFilterServiceAndFile(m);
        ListClassFilterFirst(m);
        return 0;
    }
    if (w.size() == 3 && w[0] == "-i" && w[1] == "-a" && ParsePid(w[2], pid)) {
        AddFilterServiceAndFile(m);
        FilterInstalledForPid(m, pid);
        return 0;
    }
    if (w.size() == 1 && w[0] == "-r") {
        RemoveClassFilter(m);
        return 0;
    }
    return kBadArguments;
}

// The batch file registers what "-i" installed as the hub class filter; the machine holds that
// already, so it only answers.
uint32_t RegisterVsmFilterBatch(Machine&, const ToolCall&) { return 0; }

}  // namespace sim
