#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/filter/IVsmAccess.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/hub/HceInterface.h"
#include "src/HF2/hubaccess/hub/HubRoad.h"
#include "src/HF2/hubaccess/install/DriverInstall.h"
#include "src/HF2/hubservices/L3Services.h"

namespace {
// A hub record bound by the direct open only borrows its WinUSB handle from a device record, which
// frees it when it is closed itself.
bool BorrowedFromDeviceRecord(const CHubClassVirtual& hub, WINUSB_INTERFACE_HANDLE h) {
    for (const auto& device : hub.m_HceDevices)
        for (const auto& entry : device.interfaces)
            if (IsSetHandle(entry.hInterface) && entry.hInterface == h) return true;
    return false;
}
}  // namespace

// Frees what the command left with the hubs: handles, filter-driver access objects, and a class
// filter this run installed for a device. States stay as they are.
void L3Services::release_all_hubs() {
    CHubClassVirtual* hub = GetHubInstance();
    for (uint32_t i = 0; i < hubCount && i < static_cast<uint32_t>(kMaxHubs); ++i) {
        HubRecord* rec = hub->GetHubRecord(static_cast<uint8_t>(i));
        if (rec->hWinUsb) {
            if (IsSetHandle(rec->hWinUsb) && !BorrowedFromDeviceRecord(*hub, rec->hWinUsb)) WinUsb_Free(rec->hWinUsb);
            rec->hWinUsb = nullptr;
        }
        if (rec->hHceFile) {
            CloseHandle(rec->hHceFile);
            rec->hHceFile = nullptr;
        }
        if (rec->hHub) {
            CloseHandle(rec->hHub);
            rec->hHub = nullptr;
        }
        if (RoadOf(*rec).filterDriver && rec->pVsmAccess) {
            rec->pVsmAccess->Close();
            delete rec->pVsmAccess;
            rec->pVsmAccess = nullptr;
        }
        if (rec->bFilterInstalled == 1) {
            UninstallVsmFilter();
            rec->bFilterInstalled = 0;
        }
    }
}
