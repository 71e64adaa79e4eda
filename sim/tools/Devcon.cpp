// devcon: "restart "@<device instance ID>"". Exit code 0 done, 3 syntax error.
#include "sim/Machine.h"
#include "sim/tools/CommandLine.h"
#include "sim/tools/DriverTools.h"

namespace sim {

namespace {
constexpr uint32_t kSyntaxError = 3;
// A restarted device is off the bus this long; devcon returns before it is back.
constexpr uint64_t kRestartOffBusMs = 1000;
}  // namespace

// The device's stack is torn down and started again: its node (with everything below it and the
// other part of a USB 3 hub) leaves the bus and comes back on the machine's clock, and loads the
// filters installed meanwhile. The chip itself is not reset. An ID that names no attached device
// restarts nothing, which devcon does not count as a failure.
uint32_t DevconRestart(Machine& m, const std::string& instanceId) {
    const usb::NodeId node = m.usb.FindByInstanceId(instanceId);
    if (node == 0 || !m.usb.IsPresent(node)) {
        m.transcript.Add("devcon restart " + instanceId + ": no matching device");
        return 0;
    }
    m.transcript.Add("devcon restart " + instanceId + ": off the bus for " + std::to_string(kRestartOffBusMs) + " ms");
    m.usb.LeaveBus(node, kRestartOffBusMs, m.clock);
    return 0;
}

uint32_t Devcon(Machine& m, const ToolCall& call) {
    const auto w = SplitParameters(call.parameters);
    if (w.size() == 2 && Lower(w[0]) == "restart" && w[1].size() > 1 && w[1][0] == '@')
        return DevconRestart(m, w[1].substr(1));
    return kSyntaxError;
}

}  // namespace sim
