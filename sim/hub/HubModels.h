#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "sim/hub/HubDevice.h"

namespace sim {

// The hub models of the machine, by model id (the id the topology's hub nodes carry).
class HubModels {
public:
    HubDevice* Find(std::string_view id) const {
        auto it = all.find(id);
        return it == all.end() ? nullptr : it->second.get();
    }
    HubDevice& Add(std::unique_ptr<HubDevice> hub) {
        const std::string id = hub->Id();
        auto& slot = all[id];
        slot = std::move(hub);
        return *slot;
    }

    std::map<std::string, std::unique_ptr<HubDevice>, std::less<>> all;
};

}  // namespace sim
