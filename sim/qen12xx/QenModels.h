#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "sim/qen12xx/QenDevice.h"

namespace sim {

// The Ethernet adapter models of the machine, by model id (the id the topology's nodes carry).
class QenModels {
public:
    QenDevice* Find(std::string_view id) const {
        auto it = all.find(id);
        return it == all.end() ? nullptr : it->second.get();
    }
    QenDevice& Add(std::unique_ptr<QenDevice> device) {
        const std::string id = device->Id();
        auto& slot = all[id];
        slot = std::move(device);
        return *slot;
    }

    std::map<std::string, std::unique_ptr<QenDevice>, std::less<>> all;
};

}  // namespace sim
