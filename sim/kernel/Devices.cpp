/*
 * Keeps named devices in a map from serial to entry, with one mutex around each access. Get hands
 * out shared ownership, so a device in use outlives its Remove.
 */
#include "sim/kernel/Devices.h"

#include <strings.h>

namespace sim::kernel {

uint64_t DeviceNamespace::Add(const std::string& name, std::shared_ptr<NamedDevice> device) {
    std::lock_guard lk(mu_);
    const uint64_t serial = next_++;
    entries_[serial] = {name, std::move(device)};
    return serial;
}

void DeviceNamespace::Remove(uint64_t serial) {
    std::lock_guard lk(mu_);
    entries_.erase(serial);
}

uint64_t DeviceNamespace::Find(const std::string& name) const {
    std::lock_guard lk(mu_);
    // The map runs in order of serial, so of two devices with one name the earlier registration
    // answers.
    for (const auto& [serial, e] : entries_)
        if (strcasecmp(e.name.c_str(), name.c_str()) == 0) return serial;
    return 0;
}

std::shared_ptr<NamedDevice> DeviceNamespace::Get(uint64_t serial) const {
    std::lock_guard lk(mu_);
    auto it = entries_.find(serial);
    return it == entries_.end() ? nullptr : it->second.device;
}

bool DeviceNamespace::Empty() const {
    std::lock_guard lk(mu_);
    return entries_.empty();
}

}  // namespace sim::kernel
