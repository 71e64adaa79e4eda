// The two enumerations of the hub access object.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/HostChecks.h"
#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/base/Settings.h"
#include "src/HF2/hubaccess/base/SettingsKeys.h"
#include "src/HF2/hubaccess/hub/CLibUsbHub.h"
#include "src/HF2/hubaccess/hub/HceInterface.h"
#include "src/HF2/hubaccess/usbtree/UsbTree.h"

namespace {
constexpr size_t kMaxVendors = 10;
constexpr unsigned kKeyListSize = 2048;

void ReadVendorList() {
    auto& list = g_UsbTree.vendorList;
    const auto keys = ReadSettingsKeyNames("HUB_VID_LIST", kKeyListSize);
    if (keys.size() == 1 && keys[0] == "EMPTY") WriteLog(1, "No valid key entry's present in the INI file");
    const std::string ini = GetSettingsFilePath();
    for (size_t k = 0; k < keys.size(); ++k) {
        if (list.size() == kMaxVendors) {
            WriteLog(1, "More than five entry key found in the INI file");
            break;
        }
        const std::string key = "HUB_VID" + std::to_string(list.size() + 1);
        list.push_back(
            static_cast<uint16_t>(GetPrivateProfileIntA("HUB_VID_LIST", key.c_str(), kMakerVendorId, ini.c_str())));
    }
    if (list.empty()) list.push_back(kMakerVendorId);
}
}  // namespace

uint32_t CLibUsbHub::EnumerateHubs(HubRecord** table) {
    if (table) *table = &m_Hubs[0];
    g_UsbTree.treeLines.clear();
    g_UsbTree.vendorList.clear();
    g_UseDevice = 1;
    ReadVendorList();
    DetectWow64();
    IsHubClassFilterActive();  // for its log lines
    // Hubs may come back in another order (a reset, a hub plugged in or taken away): the walk fills
    // a clean table, and each hub then takes back its own state by port chain.
    // Only records that hold something are kept: a blank one could neither match nor release.
    const auto holds = [](const HubRecord& r) {
        return r.szPortChain[0] != '\0' || r.pVsmAccess || IsSetHandle(r.hWinUsb) || IsSetHandle(r.hHceFile) ||
               IsSetHandle(r.hHub);
    };
    std::vector<HubRecord> before;
    before.reserve(static_cast<size_t>(std::count_if(m_Hubs, m_Hubs + kMaxHubs, holds)));
    for (const HubRecord& r : m_Hubs)
        if (holds(r)) before.push_back(r);
    ClearHubRecords();
    EnumerateUsbTree(m_Hubs);
    if (!g_CmdFlags.portChainMode) SortAndRenumberHubs(m_Hubs, g_CmdFlags.hubsFound);
    m_dwHubCount = g_CmdFlags.hubsFound;
    KeepHubStateAcrossListing(before);
    return m_dwHubCount;
}

uint32_t CLibUsbHub::EnumerateHubsByVid(uint16_t vendorId) {
    g_UsbTree.vendorList = {vendorId};
    for (auto& r : m_Hubs) ReleaseRecord(r);
    ClearHubRecords();
    EnumerateUsbTree(m_Hubs);
    m_dwHubCount = g_CmdFlags.hubsFound;
    return m_dwHubCount;
}
