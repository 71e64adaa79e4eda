#include "sim/Tools.h"

#include "sim/Machine.h"

namespace sim {

std::optional<uint32_t> Tools::Run(Machine& m, const ToolCall& call) {
    ToolCallRecord rec{call, false, 0};
    auto ov = overrides.find(call.program);
    auto b = behaviours_.find(call.program);
    if ((ov != overrides.end() && ov->second.missing) ||
        (b == behaviours_.end() && (ov == overrides.end() || !ov->second.exitCode))) {
        calls.push_back(rec);
        m.transcript.Add("tool " + call.program + " \"" + call.parameters + "\" -> not started");
        return std::nullopt;
    }
    rec.started = true;
    if (ov != overrides.end() && ov->second.exitCode) {
        rec.exitCode = *ov->second.exitCode;
    } else {
        rec.exitCode = b->second(m, call);
    }
    calls.push_back(rec);
    m.transcript.Add("tool " + call.program + " \"" + call.parameters + "\" dir=\"" + call.directory +
                     "\" show=" + std::to_string(call.show) + " -> " + std::to_string(rec.exitCode));
    return rec.exitCode;
}

}  // namespace sim
