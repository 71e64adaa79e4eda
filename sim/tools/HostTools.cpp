/*
 * Plays the service control tool on the machine's service table, and registers it and reg.exe
 * under full paths built from the Windows directory, which must therefore be set before
 * registration.
 */
#include "sim/tools/HostTools.h"

#include <sstream>
#include <vector>

#include "sim/Machine.h"
#include "sim/tools/DriverTools.h"

namespace sim {

namespace {
constexpr uint32_t kServiceDoesNotExist = 1060;

// Splits on white space only; quotes stay part of a word.
std::vector<std::string> Words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

uint32_t ServiceControl(Machine& m, const ToolCall& call) {
    const auto w = Words(call.parameters);
    if (w.size() < 2) return 1639;  // invalid command line
    auto it = m.services.table.find(w[1]);
    if (Lower(w[0]) == "query") return it == m.services.table.end() ? kServiceDoesNotExist : 0;
    if (Lower(w[0]) == "delete") {
        // Erasing through end() would be undefined, so a missing service is answered first.
        if (it == m.services.table.end()) return kServiceDoesNotExist;
        m.services.table.erase(it);
        m.services.changed = true;
        return 0;
    }
    return 1639;
}
}  // namespace

std::string SystemToolPath(const Machine& m, const std::string& exe) {
    return m.host.windowsDir + "\\System32\\" + exe;
}

void RegisterHostTools(Machine& m) {
    m.tools.Register(SystemToolPath(m, "sc.exe"), ServiceControl);
    m.tools.Register(SystemToolPath(m, "reg.exe"), RegTool);
}

}  // namespace sim
