// devcon: "restart "@<device instance ID>"". Exit code 0 done, 3 syntax error.
#include "sim/Machine.h"
#include "sim/tools/CommandLine.h"
#include "sim/tools/DriverTools.h"

namespace sim {

namespace {
constexpr uint32_t kSyntaxError = 3;
}  // namespace

// The device leaving the bus and coming back belongs to the USB topology; until that models it,
// every restart succeeds (the call itself is in the tool calls).
uint32_t DevconRestart(Machine&, const std::string&) { return 0; }

uint32_t Devcon(Machine& m, const ToolCall& call) {
    const auto w = SplitParameters(call.parameters);
    if (w.size() == 2 && Lower(w[0]) == "restart" && w[1].size() > 1 && w[1][0] == '@')
        return DevconRestart(m, w[1].substr(1));
    return kSyntaxError;
}

}  // namespace sim
