// A hub's open state (controller handles, filter access object, family, marks, last error) belongs
// to the hub, not to the table position a listing gives it.
#include <cstring>
#include <vector>

#include "src/HF2/hubaccess/filter/IVsmAccess.h"
#include "src/HF2/hubaccess/hub/CLibUsbHub.h"
#include "src/HF2/hubaccess/hub/HceInterface.h"

void CLibUsbHub::ReleaseRecord(HubRecord& r) {
    if (r.pVsmAccess) {
        r.pVsmAccess->Close();
        delete r.pVsmAccess;
        r.pVsmAccess = nullptr;
    }
    // A WinUSB handle a device record of the direct open owns is freed with that record only.
    if (OwnedByHceDevice(r.hWinUsb)) r.hWinUsb = nullptr;
    if (IsSetHandle(r.hHceFile)) CloseHandle(r.hHceFile);
    r.hHceFile = nullptr;
    if (IsSetHandle(r.hWinUsb)) WinUsb_Free(r.hWinUsb);
    r.hWinUsb = nullptr;
    if (IsSetHandle(r.hHub)) CloseHandle(r.hHub);
    r.hHub = nullptr;
}

namespace {
// The walk's own fields of a record: what it found of the hub this time.
void TakeWalkFields(HubRecord& to, const HubRecord& walked) {
    to.wVendorId = walked.wVendorId;
    to.wProductId = walked.wProductId;
    to.wDeviceRelease = walked.wDeviceRelease;
    to.bPortCount = walked.bPortCount;
    to.hHub = walked.hHub;
    to.dwPortNumber = walked.dwPortNumber;
    std::memcpy(to.szDevicePath, walked.szDevicePath, sizeof to.szDevicePath);
    std::memcpy(to.szInstanceId, walked.szInstanceId, sizeof to.szInstanceId);
    std::memcpy(to.szPortChain, walked.szPortChain, sizeof to.szPortChain);
    to.bIndex = walked.bIndex;
}
}  // namespace

void CLibUsbHub::KeepHubStateAcrossListing(std::vector<HubRecord>& before) {
    std::vector<bool> taken(before.size(), false);
    for (uint32_t i = 0; i < m_dwHubCount && i < static_cast<uint32_t>(kMaxHubs); ++i) {
        HubRecord& now = m_Hubs[i];
        for (size_t j = 0; j < before.size(); ++j) {
            HubRecord& old = before[j];
            if (taken[j] || old.szPortChain[0] == '\0' || std::strcmp(old.szPortChain, now.szPortChain) != 0) continue;
            taken[j] = true;
            // The walk opened the hub afresh; the handle of the earlier walk is done with.
            if (IsSetHandle(old.hHub) && old.hHub != now.hHub) CloseHandle(old.hHub);
            old.hHub = nullptr;
            const HubRecord walked = now;
            now = old;
            TakeWalkFields(now, walked);
            if (now.dwState == HUB_STATE_EMPTY) now.dwState = HUB_STATE_FOUND;
            std::memset(static_cast<void*>(&old), 0, sizeof old);
            break;
        }
    }
    // Hubs not found again take their handles and access objects with them.
    for (size_t j = 0; j < before.size(); ++j)
        if (!taken[j]) ReleaseRecord(before[j]);
}
