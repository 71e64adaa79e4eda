// The first step of opening a hub: reach its hub controller (directly, or by enabling it through the
// filter driver and waiting for the hub to come back), then identify its family from its part name.
#include <cstdlib>
#include <cstring>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/hub/HubRoad.h"
#include "src/HF2/hubaccess/usbtree/UsbTree.h"
#include "src/HF2/hubmodel/PartFamilyMap.h"
#include "src/HF2/hubservices/L3Services.h"

int g_LastOpenInstallFilter = 0;

namespace {
constexpr uint8_t kNoIndex = 255;

uint16_t ProductNumber(const std::string& part, size_t skip) {
    if (part.size() <= skip) return 0;
    const std::string digits = part.substr(skip, 4);
    return static_cast<uint16_t>(std::strtoul(digits.c_str(), nullptr, 16));
}

// Waits for the hub with this port chain to come back with its hub controller; kNoIndex when it
// did not within the time-out.
uint8_t FindHubAgain(L3Services& services, const std::string& portChain, int timeoutMs) {
    CHubClassVirtual* hub = GetHubInstance();
    uint8_t index = kNoIndex;
    int waited = 0;
    for (;;) {
        if (waited > timeoutMs) {
            WriteLog(3, "TlvnUsbOpen Timeout time is exceeded %d ms", timeoutMs);
            break;
        }
        Sleep(500);
        waited += 500;
        std::vector<std::string> hubs;
        services.get_usb_hubs(hubs);
        // Only the last listing counts: an index seen earlier may belong to another hub by now. A
        // listing that missed a hub is not used: the next one may be whole.
        index = kNoIndex;
        for (uint8_t i = 0; UsbTreeWalkComplete() && i < g_CmdFlags.hubsFound && i < kMaxHubs; ++i) {
            if (portChain == hub->GetHubRecord(i)->szPortChain) {
                index = i;
                break;
            }
        }
        if (index != kNoIndex && hub->HasHubController(index)) break;
    }
    return index;
}
}  // namespace

bool L3Services::CheckAndEnableUDC(uint8_t hubIndex, bool installFilter, int timeoutMs, uint8_t* reachedIndex) {
    if (reachedIndex) *reachedIndex = hubIndex;
    CHubClassVirtual* hub = GetHubInstance();
    HubRecord* rec = hub->GetHubRecord(hubIndex);
    if (timeoutMs == 0) timeoutMs = 5000;
    g_HubOpenTimeout = static_cast<uint32_t>(timeoutMs);
    WriteLog(1, "Opening Hub Controller,Timeout %d", timeoutMs);

    uint8_t index = hubIndex;
    if (hub->TlvnUsbOpen(hubIndex)) {
        g_HubEnabledViaFilter = 0;
        g_LastOpenInstallFilter = installFilter ? 1 : 0;
    } else {
        g_HubEnabledViaFilter = installFilter ? 1 : 0;
        const uint32_t code = hub->EnableHubController(hubIndex, installFilter ? 1 : 0);
        if (code != 0) {
            WriteLog(3, "Failed to Enable the Hub Controller Hubid:%d, Error : 0x%04x", hubIndex, code);
            if (rec->dwLastError == HUB_SUCCESS) rec->dwLastError = code;
            return false;
        }
        if (rec->dwFamily == HUB_FAMILY_QHB3391) return true;
        if (!(rec->dwFamily == HUB_FAMILY_QHB32XX && RoadOf(*rec).filterDriver)) {
            WriteLog(3, "Refresh Device list, Get all usb Hubs");
            const std::string portChain = rec->szPortChain;
            // The enable marks the hub when it installed the filter for it; the records are filled
            // anew meanwhile, so the mark goes with the hub found again.
            const bool installedHere = rec->bFilterInstalled == 1;
            index = FindHubAgain(*this, portChain, timeoutMs);
            if (reachedIndex) *reachedIndex = index;
            if (index != kNoIndex) rec = hub->GetHubRecord(index);
            if (installedHere) hub->GetHubRecord(index != kNoIndex ? index : hubIndex)->bFilterInstalled = 1;
            if (index == kNoIndex || !hub->TlvnUsbOpen(index)) {
                WriteLog(3, "Opening Hub Controller failed");
                // A hub that never came back has no record left; the one now at its index is
                // another hub's, whose last error is its own.
                return false;
            }
        }
    }

    std::string part;
    hub->GetSkuName(index, part);
    WriteLog(3, "Auto sku identification %s", part.c_str());
    const std::string family = FindPartFamily(PartFamilyMap, part);
    if (family.empty()) {
        WriteLog(3, ":CheckAndEnableUDC,Failed Get hub family name");
        if (rec->dwLastError == HUB_SUCCESS) rec->dwLastError = HUB_ERR_UNSUPPORTED;
        return false;
    }
    WriteLog(3, "CheckAndEnableUDC hubid(%d)  , sku:%s", index, part.c_str());
    if (family == "QHB6390" || family == "QHB31XX" || family == "QHB32XX") {
        m_CurrentPartName = part;
        rec->dwFamily = family == "QHB6390"   ? HUB_FAMILY_QHB6390
                        : family == "QHB31XX" ? HUB_FAMILY_QHB31XX
                                              : HUB_FAMILY_QHB32XX;
        rec->wProductNumber = ProductNumber(part, part == "QHB28408" ? 4 : 3);
    }
    // The filter-installed mark is the enable's: set only when this open installed the filter for
    // the device, so that a filter the user installed is not removed at the end of the command.
    return true;
}
