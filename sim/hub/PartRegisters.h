#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "sim/hub/HubConfig.h"

namespace sim {

// The XDATA register values from which the program's part-name reading gives this part name on a
// hub of this chip type and variant. Fails (with the reason in why) for a name no register setting
// produces. An empty name asks for nothing.
bool PresetsForPart(const HubInfo& info, const std::string& part, std::map<uint16_t, uint8_t>& presets,
                    std::string& why);

}  // namespace sim
