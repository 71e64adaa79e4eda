#pragma once
#include <atomic>
#include <cstdint>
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
        stamp_ = NextStamp();
        return *slot;
    }
    // Changes with every Add, and differs between any two sets of models: a model found earlier is
    // still the one Find answers while the stamp is the same.
    uint64_t Stamp() const { return stamp_; }

    std::map<std::string, std::unique_ptr<QenDevice>, std::less<>> all;

private:
    static uint64_t NextStamp() {
        static std::atomic<uint64_t> last{0};
        return ++last;
    }
    uint64_t stamp_ = NextStamp();
};

}  // namespace sim
