#pragma once
#include <cstdint>
#include <string>

#include "platform/win32/win32.h"

// Depth-first search of the device-node tree from the root for the node whose driver key equals
// driverKey, ignoring case. Answers 0 with the node's instance ID (259 characters at most) and
// description (259 bytes at most), or the device-node error.
CONFIGRET FindDeviceByDriverKey(const char* driverKey, std::string& instanceId, std::string& description);

// The device instance ID of the hub-controller function behind driverKey, held in a process-wide
// buffer until the next call; null when there is none. A composite device (class 0 or 0xEF) is
// looked through for the function whose driver key carries a WinUSB-style device class.
const char* FindHceInstance(const char* driverKey, uint8_t deviceClass);

// While one lives, driver-key lookups share one pass over the device-node tree, made by the first
// of them, instead of each searching from the root; a node it names is checked before it is taken.
// For walks that look up every device of a tree that does not change meanwhile.
class DevNodeLookupScope {
public:
    DevNodeLookupScope();
    ~DevNodeLookupScope();
    DevNodeLookupScope(const DevNodeLookupScope&) = delete;
    DevNodeLookupScope& operator=(const DevNodeLookupScope&) = delete;

private:
    bool owner_ = false;
};
