// Opening and closing a recorded hub's controller over WinUSB.
#include "src/HF2/hubaccess/hub/HubControllerOpen.h"

#include <string>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/filter/IVsmAccess.h"
#include "src/HF2/hubaccess/hub/CLibUsbHub.h"
#include "src/HF2/hubaccess/hub/HceInterface.h"
#include "src/HF2/hubaccess/hub/HcePort.h"
#include "src/HF2/hubaccess/hub/HubRoad.h"
#include "src/HF2/hubaccess/usbtree/DevNode.h"
#include "src/HF2/hubaccess/usbtree/UsbIoctl.h"

namespace {
// Opens a hub's embedded controller by going from port to driver key, to device instance, to
// interface path, to file and finally to WinUSB handle. The handles live in the hub record, and
// the open methods judge success by the record's hWinUsb, not by what OpenHceWinUsb returns. They
// therefore release old handles before a new attempt, and count the hub as open only once
// GetHubInfo has succeeded too. Closing depends on the record's family and road.
constexpr DWORD kRetryMs = 500;

// Builds a device interface path, in which # stands for the backslashes of the instance ID:
// USB\X\7 becomes \\?\USB#X#7 followed by the suffix.
std::string InterfacePath(const std::string& instanceId, const std::string& suffix) {
    std::string path = "\\\\?\\";
    for (char c : instanceId) path += c == '\\' ? '#' : c;
    return path + suffix;
}

// Frees the record's WinUSB handle and closes its controller file, leaving both 0.
void ReleaseController(HubRecord& r) {
    if (IsSetHandle(r.hHceFile)) CloseHandle(r.hHceFile);
    r.hHceFile = nullptr;
    if (IsSetHandle(r.hWinUsb)) WinUsb_Free(r.hWinUsb);
    r.hWinUsb = nullptr;
}
}  // namespace

WINUSB_INTERFACE_HANDLE OpenHceWinUsb(ULONG port, HubRecord* record) {
    std::optional<std::string> driverKey;
    // Only the sleeps are counted, not the time the requests take. A timeout of 1000 gives
    // attempts at 0, 500 and 1000, then gives up at 1500; a timeout of 0 still gives one attempt.
    for (uint32_t elapsed = 0;; elapsed += kRetryMs) {
        if (elapsed > g_HubOpenTimeout) {
            WriteLog(1, "Handle to HubController Timeout time is exceeded %d ms", static_cast<int>(g_HubOpenTimeout));
            WriteLog(1, "Unable to retrieve driver key\n");
            return INVALID_HANDLE_VALUE;
        }
        // An answer without a driver key is final: a device without its driver gets none by waiting.
        driverKey = GetConnectionDriverKey(record->hHub, port);
        if (driverKey) break;
        Sleep(kRetryMs);
    }
    if (driverKey->empty()) {
        WriteLog(1, "Unable to retrieve driver key\n");
        return INVALID_HANDLE_VALUE;
    }
    USB_NODE_CONNECTION_INFORMATION_EX info{};
    info.ConnectionIndex = port;
    if (!AskWhole(record->hHub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, &info, sizeof info)) {
        WriteLog(1, "Unable to retrieve device information\n");
        return INVALID_HANDLE_VALUE;
    }
    const char* instance = FindHceInstance(driverKey->c_str(), info.DeviceDescriptor.bDeviceClass);
    if (!instance) {
        WriteLog(1, "Unable to retrieve device description\n");
        return INVALID_HANDLE_VALUE;
    }
    const std::string instanceId = instance;
    HANDLE file = OpenHceFile(InterfacePath(instanceId, kHceInterfaceSuffix));
    if (file == INVALID_HANDLE_VALUE) file = OpenHceFile(InterfacePath(instanceId, ReadAlternativeHceSuffix()));
    if (file == INVALID_HANDLE_VALUE) {
        WriteLog(1, "Error opening file handle %d", static_cast<int>(GetLastError()));
        return INVALID_HANDLE_VALUE;
    }
    // An earlier open's handles are released before they are replaced.
    ReleaseController(*record);
    // The file is recorded even when WinUSB fails to initialise, so that a later ReleaseController
    // closes it.
    record->hHceFile = file;
    WINUSB_INTERFACE_HANDLE h = nullptr;
    if (!WinUsb_Initialize(file, &h)) h = nullptr;
    record->hWinUsb = h;
    return h;
}

bool CLibUsbHub::TlvnUsbOpen(uint8_t index) {
    if (m_dwHubCount != 0 && index < m_dwHubCount) return OpenHubController(index);
    WriteLog(0, "TlvnUsbOpen : Invalid hub index %d,Total Hubs were found %d", index, static_cast<int>(m_dwHubCount));
    return false;
}

bool CLibUsbHub::OpenHubController(uint8_t index) {
    HubRecord* r = GetHubRecord(index);
    if (!r) return false;
    // Without a hub handle no search is made, and a WinUSB handle already in the record is the one
    // tested below.
    if (r->hHub) {
        ReleaseController(*r);
        const ULONG port = FindHcePort(r->hHub);
        if (port != 0) OpenHceWinUsb(port, r);
    }
    if (IsSetHandle(r->hWinUsb)) {
        r->dwConnectionKind = HUB_CONNECTION_WINUSB;
        if (GetHubInfo(r, nullptr)) return true;
    }
    r->dwLastError = HUB_ERR_NOT_OPENED;
    return false;
}

bool CLibUsbHub::OpenHubByVid(uint16_t vendorId, uint16_t productIdWord, uint8_t* index) {
    // Must come before the search, since FindHcePort takes the word into its ID list.
    g_HcePidWord = productIdWord;
    HubRecord* found = nullptr;
    ULONG port = 0;
    uint8_t i = 0;
    for (; i < m_dwHubCount && i < kMaxHubs; ++i) {
        HubRecord& r = m_Hubs[i];
        if (!r.hHub) continue;
        // Hubs visited before the match lose their open controller handles too, whatever their
        // vendor ID.
        ReleaseController(r);
        port = FindHcePort(r.hHub);
        if (port != 0 && r.wVendorId == vendorId) {
            found = &r;
            break;
        }
    }
    if (!found) return false;
    OpenHceWinUsb(port, found);
    // The index is reported even if the open then fails; it is left untouched when no hub matched.
    if (index) *index = i;
    if (IsSetHandle(found->hWinUsb)) {
        found->dwConnectionKind = HUB_CONNECTION_WINUSB;
        if (GetHubInfo(found, nullptr)) return true;
    }
    found->dwLastError = HUB_ERR_NOT_OPENED;
    return false;
}

void CLibUsbHub::CloseHubHandles(uint8_t index) {
    HubRecord* r = GetHubRecord(index);
    if (!r) return;
    // A handle borrowed from a device record of HCEOpen is freed with that record.
    if (OwnedByHceDevice(r->hWinUsb)) r->hWinUsb = nullptr;
    ReleaseController(*r);
}

bool CLibUsbHub::TlvnUsbClose(uint8_t index) {
    HubRecord* r = GetHubRecord(index);
    if (!r) return false;
    // On the filter road the record owns the access object, so it is closed, deleted and cleared
    // here. A second close finds nullptr and still returns true.
    if (r->dwFamily == HUB_FAMILY_QHB32XX && RoadOf(*r).filterDriver) {
        if (r->pVsmAccess) {
            r->pVsmAccess->Close();
            delete r->pVsmAccess;
            r->pVsmAccess = nullptr;
        }
        return true;
    }
    // A QHB3391, or a hub on neither road, falls through to false with its handles untouched.
    if (r->dwFamily != HUB_FAMILY_QHB3391 && RoadOf(*r).vendorRequests) {
        CloseHubHandles(index);
        WriteLog(0, "TlvnUsbClose : Closed Hub Controller,Hubid:%d\n", index);
        return true;
    }
    return false;
}
