#pragma once
// The class filter installed for one hub's product ID, and the device restart that puts it on the
// hub's stack. The hub's controller enable asks for it; it needs of the hub only its record.
#include <cstdint>
#include <string>

#include "src/HF2/hubaccess/base/HubTypes.h"

// Results of the per-device installation (InstallFilterForPid) besides 0.
inline constexpr int kFilterRestartFailed = 5;  // the tool installed the filter; the device restart failed
inline constexpr int kFilterToolFailed = 6;     // the tool failed or did not start
inline constexpr int kFilterNoAdmin = 20;       // nothing was started

// Installs the class filter for the hub's product ID and restarts the device, then waits for it.
// Marks the record as soon as the tool has installed the filter. 0, 5, 6 or 20.
int InstallFilterForPid(HubRecord& record);
// devcon's restart of one device: its exit code, or 5 when it cannot be started or the instance ID
// is not fit to be put into its command line.
uint32_t RestartDevice(const char* instanceId);
// A device instance ID that can go between double quotes on a command line: not empty, and without
// a double quote or a control character.
bool IsQuotableInstanceId(const std::string& instanceId);
