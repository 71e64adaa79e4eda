// Whether a hub's device sleeps: its most recent power state among the present USB hubs.
#include "src/HF2/hubaccess/hub/HubPowerState.h"

#include <string>
#include <vector>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"

namespace {

// Asks twice, first for the size and then for the bytes; text changes only when both steps
// succeed.
bool ReadText(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property, std::string& text) {
    DWORD need = 0;
    // With no buffer given, ERROR_INSUFFICIENT_BUFFER is the expected outcome; success, another
    // error or a size of zero means there is nothing to fetch.
    if (SetupDiGetDeviceRegistryPropertyA(set, &device, property, nullptr, nullptr, 0, &need) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || need == 0)
        return false;
    // The extra zero byte ends the string even if the stored value has no terminator of its own.
    std::vector<char> buf(need + 1, '\0');
    if (!SetupDiGetDeviceRegistryPropertyA(set, &device, property, nullptr, reinterpret_cast<BYTE*>(buf.data()), need,
                                           &need))
        return false;
    text = buf.data();
    return true;
}

bool ReadInstanceId(HDEVINFO set, SP_DEVINFO_DATA& device, std::string& id) {
    DWORD need = 0;
    if (SetupDiGetDeviceInstanceIdA(set, &device, nullptr, 0, &need) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
        need == 0)
        return false;
    std::vector<char> buf(need + 1, '\0');
    if (!SetupDiGetDeviceInstanceIdA(set, &device, buf.data(), need, &need)) return false;
    id = buf.data();
    return true;
}

int PowerStateResult(HDEVINFO set, SP_DEVINFO_DATA& device, uint8_t index) {
    // Zeroed because the call's result is not checked: if nothing is filled in, the state stays 0
    // (PowerDeviceUnspecified), which ends in the log line for an invalid value and result 0.
    CM_POWER_DATA power{};
    DWORD need = 0;
    SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_DEVICE_POWER_DATA, nullptr, reinterpret_cast<BYTE*>(&power),
                                      sizeof power, &need);
    const int state = power.PD_MostRecentPowerState;
    if (state == PowerDeviceD0) return 0;
    if (state >= PowerDeviceD1 && state <= PowerDeviceD3) {
        // PowerDeviceD0 is 1, so the D number is one less than the value: PowerDeviceD3 is 4 and
        // logs as D3.
        WriteLog(4, "Device Power State : D%d, HubIndex : %d", state - 1, index);
        return 1;
    }
    WriteLog(4, "Invalid Power Management Status value , HubIndex : %d", index);
    return 0;
}

}  // namespace

int GetHubPowerState(uint8_t index, int noMatch) {
    const HubRecord* hub = GetHubInstance()->GetHubRecord(index);
    HDEVINFO set =
        SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USB_HUB, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return 0;
    int result = 0;
    for (DWORD member = 0;; ++member) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(set, member, &device)) {
            if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
            continue;
        }
        // A device that cannot be read is passed over: ending the search here would report a
        // sleeping hub further on as awake.
        std::string description, driverKey, instanceId;
        // All three reads must succeed, so a device without a description or driver key is skipped
        // even if its instance id would match.
        if (!ReadText(set, device, SPDRP_DEVICEDESC, description) || !ReadText(set, device, SPDRP_DRIVER, driverKey) ||
            !ReadInstanceId(set, device, instanceId))
            continue;
        // An index without a record matches no device, so the answer stays 0. The ids are compared
        // exactly, including case.
        if (noMatch || !hub || instanceId != hub->szInstanceId) continue;
        result = PowerStateResult(set, device, index);
        break;
    }
    // Both ways out of the loop arrive here, so the device set is freed once.
    SetupDiDestroyDeviceInfoList(set);
    return result;
}
