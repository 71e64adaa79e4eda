#pragma once
#include <cstdint>
#include <string>

#include "sim/tools/Tools.h"

namespace sim {
class Machine;

// The driver tools of the user's installation, matched by file name wherever their file is on
// disk: "dpinst.exe", "ClassFilterTool.exe", "register_vsm_filter.bat", "devcon.exe".
void RegisterDriverTools(Machine& m);

uint32_t Dpinst(Machine& m, const ToolCall& call);
uint32_t ClassFilterTool(Machine& m, const ToolCall& call);
uint32_t RegisterVsmFilterBatch(Machine& m, const ToolCall& call);
uint32_t Devcon(Machine& m, const ToolCall& call);
// devcon's "restart": the device leaves the bus and comes back; its exit code.
uint32_t DevconRestart(Machine& m, const std::string& instanceId);
// reg.exe of the system folder (registered with the host tools, as its path follows the Windows directory).
uint32_t RegTool(Machine& m, const ToolCall& call);

}  // namespace sim
