// Finding a hub's embedded hub-controller function among the devices on its ports.
#include "src/HF2/hubaccess/hub/HcePort.h"

#include <string>

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/Settings.h"
#include "src/HF2/hubaccess/base/SettingsKeys.h"
#include "src/HF2/hubaccess/hub/CLibUsbHub.h"
#include "src/HF2/hubaccess/usbtree/UsbIoctl.h"

// Searches a hub's ports for a device whose product ID is on a list rebuilt for each search from
// built-in IDs, the settings file and g_HcePidWord. That word is shared state: OpenHubByVid sets
// it before searching, and later searches by other callers still see it.
uint16_t g_HcePidWord = 0;

namespace {
constexpr uint16_t kBuiltInHcePids[] = {0x6390, 0x6180, 0x618E, 0x618F, 0x6280};
constexpr size_t kMaxHcePids = 10;
constexpr unsigned kKeyListSize = 2048;
}  // namespace

std::vector<uint16_t> ReadHcePidList() {
    std::vector<uint16_t> pids(std::begin(kBuiltInHcePids), std::end(kBuiltInHcePids));
    const auto keys = ReadSettingsKeyNames("HCE_DEV_INFO", kKeyListSize);
    if (keys.size() == 1 && keys[0] == "EMPTY") WriteLog(1, "No valid key entry's present in the INI file");
    const std::string ini = GetSettingsFilePath();
    size_t count = 0;
    // The key names only set how many positions are read; the values come from HCE_PID1 upwards.
    // With seven keys, positions 1 to 5 replace the built-in IDs, which stay as fallbacks, and 6
    // and 7 are appended with fallback 0.
    for (size_t k = 0; k < keys.size(); ++k) {
        if (count == kMaxHcePids) {
            WriteLog(1, "More than five entry key found in the INI file");
            break;
        }
        const int dflt = count < std::size(kBuiltInHcePids) ? kBuiltInHcePids[count] : 0;
        const std::string key = "HCE_PID" + std::to_string(count + 1);
        const auto pid = static_cast<uint16_t>(GetPrivateProfileIntA("HCE_DEV_INFO", key.c_str(), dflt, ini.c_str()));
        if (count < pids.size())
            pids[count] = pid;
        else
            pids.push_back(pid);
        ++count;
    }
    if (pids.empty()) WriteLog(1, "No valid UCH PID key entry's present in the INI file");
    // Seven keys make the word the eighth entry; ten keys leave no room for it.
    if (pids.size() < kMaxHcePids) pids.push_back(g_HcePidWord);
    return pids;
}

ULONG FindHcePort(HANDLE hubHandle) {
    const std::vector<uint16_t> pids = ReadHcePidList();
    if (hubHandle == nullptr || hubHandle == INVALID_HANDLE_VALUE) {
        WriteLog(1, "Invalid device handle\n");
        return 0;
    }
    USB_NODE_INFORMATION info;
    if (!GetNodeInformation(hubHandle, info)) {
        WriteLog(1, "Failed retriving node information\n");
        return 0;
    }
    const ULONG ports = info.u.HubInformation.HubDescriptor.bNumberOfPorts;
    // Ports count from 1, which leaves 0 free to mean not found. The lowest matching port wins,
    // and a port without a readable descriptor is skipped.
    for (ULONG p = 1; p <= ports; ++p) {
        USB_DEVICE_DESCRIPTOR d;
        if (!GetPortDeviceDescriptor(hubHandle, p, d)) continue;
        for (uint16_t pid : pids)
            if (d.idProduct == pid) return p;
    }
    return 0;
}

bool CLibUsbHub::HasHubController(uint8_t index) {
    // Both bounds are tested before m_Hubs is indexed.
    return index < g_CmdFlags.hubsFound && index < kMaxHubs && FindHcePort(m_Hubs[index].hHub) != 0;
}
