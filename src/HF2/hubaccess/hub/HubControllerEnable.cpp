// Switching on the hub controller function of a hub that does not open over WinUSB: the checks
// before, the class filter installed for the device when allowed, the family from the hub's own
// information, and the enable command written into its RAM.
#include "src/HF2/hubaccess/hub/HubControllerEnable.h"

#include <cstring>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/HostChecks.h"
#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/hub/CLibUsbHub.h"
#include "src/HF2/hubaccess/hub/HubPowerState.h"
#include "src/HF2/hubaccess/hub/HubRoad.h"
#include "src/HF2/hubaccess/install/DeviceRestart.h"

namespace {
constexpr uint16_t kEnableStateRegister = 0x4130;  // chip type 5: bit 0 set, the controller can be enabled
constexpr uint16_t kFamilyRegister = 0x3150;       // not 0 on a QHB3391
constexpr int32_t kInfoLength = 6;

// Any result but the six bytes counts as failed, not only the HRESULTs of a hub that stopped
// answering (system errors 31 and 995): the family is decided by those bytes.
bool InfoFailed(int32_t result) { return result != kInfoLength; }

// Ends a failed enable: the access object is released and the hub keeps a reason.
uint32_t Fail(HubRecord& r, IVsmAccess* vsm, uint32_t lastError, uint32_t result) {
    ReleaseVsm(vsm);
    r.dwLastError = lastError;
    return result;
}
}  // namespace

uint32_t CLibUsbHub::EnableHubController(uint8_t index, uint8_t installFlag) {
    HubRecord* r = GetHubRecord(index);
    if (!r) return HUB_ERR_DEVICE_NOT_OPEN;
    WriteLog(1, "Enabling Hub Controller");
    CloseHubHandles(index);

    if (GetHubPowerState(index, 0) == 1) {
        r->dwLastError = HUB_ERR_LOW_POWER;
        return HUB_ERR_LOW_POWER;
    }
    const bool filterActive = IsHubClassFilterActive();
    if (!filterActive && !installFlag) {
        r->dwLastError = HUB_ERR_FILTER_NOT_ACTIVE;
        return HUB_ERR_FILTER_NOT_ACTIVE;
    }
    if (!filterActive) {
        const int installed = InstallFilterForPid(*r);
        r->dwLastError = static_cast<uint32_t>(installed);
        if (installed == kFilterRestartFailed) {
            WriteLog(1, "Filter Install Failed, System required reboot");
            return HUB_ERR_RESTART_NEEDED;
        }
        if (installed != 0) {
            WriteLog(1, "Filter Install Failed, Error code 0x%04x", static_cast<unsigned>(installed));
            return static_cast<uint32_t>(installed);
        }
        WriteLog(1, "Filter Installation Passed");
    } else {
        g_HubEnabledViaFilter = 0;
    }

    int32_t opened = 0;
    uint32_t osError = 0;
    IVsmAccess* vsm = OpenVsmWithRetries(*r, "", &opened, &osError);
    if (!vsm) {
        r->dwLastError = osError ? HUB_ERR_OS : HUB_ERR_UNSUPPORTED;
        return static_cast<uint32_t>(opened);
    }

    uint8_t info[kInfoLength] = {};
    bool infoRead;
    {
        // The chip type picks the road and, with the configuration format, the OTP directory
        // format, in every command.
        const ReadMark twice(ReadTrust::TakenTwice);
        infoRead = !InfoFailed(vsm->GetInfo(info));
    }
    if (!infoRead) return Fail(*r, vsm, HUB_ERR_NOT_OPENED, HUB_ERR_NOT_OPENED);
    const uint32_t chipFamily = ChipTraitsOfType(info[3]).family;
    if (chipFamily == HUB_FAMILY_QHB31XX) {
        r->dwFamily = HUB_FAMILY_QHB31XX;
    } else if (chipFamily == HUB_FAMILY_QHB32XX) {
        r->dwFamily = HUB_FAMILY_QHB32XX;
        std::memcpy(r->abHubInfo, info, sizeof info);
        uint8_t state = 0;
        SetLastError(0);  // so that a failure without a system error is told apart
        if (!vsm->ReadRegister(kEnableStateRegister, 1, &state)) {
            // Without it there is no telling whether the enable command applies to this hub.
            const uint32_t code = GetLastError() ? HUB_ERR_OS : HUB_ERR_UNSUPPORTED;
            WriteLog(1, "Enable Hub Controller: register 0x%04x not read", kEnableStateRegister);
            return Fail(*r, vsm, code, code);
        }
        if ((state & 0x01) == 0) {
            // The controller stays behind the filter driver: the record keeps the open object.
            if (r->pVsmAccess && r->pVsmAccess != vsm) ReleaseVsm(r->pVsmAccess);
            r->pVsmAccess = vsm;
            r->dwConnectionKind = HUB_CONNECTION_FILTER;
            r->dwLastError = HUB_SUCCESS;
            return HUB_SUCCESS;
        }
    } else {
        uint8_t family = 0;
        SetLastError(0);  // so that a failure without a system error is told apart
        if (const int32_t read = vsm->RegisterAccess(kFamilyRegister, kVsmRead, &family, 1); read != 0) {
            // A family that could not be read is no family: the hub would go down another road.
            WriteLog(1, "Enable Hub Controller: register 0x%04x not read", kFamilyRegister);
            const uint32_t code = HubErrorOfVsmResult(read);
            return Fail(*r, vsm, code, code);
        }
        if (family != 0) {
            r->dwFamily = HUB_FAMILY_QHB3391;
            RebootOutcome outcome = RebootOutcome::NotNeeded;
            const int rebooted = RebootDeviceIfRequired(index, vsm, &outcome);
            if (outcome == RebootOutcome::RebootFailed || outcome == RebootOutcome::Undetected) {
                // Its firmware may still run from the flash: nothing may go on to program it.
                r->dwLastError = HubErrorOfVsmResult(rebooted);
                return static_cast<uint32_t>(rebooted);
            }
            r->dwLastError = HUB_SUCCESS;
            return HUB_SUCCESS;
        }
        r->dwFamily = HUB_FAMILY_NONE;
    }

    const int32_t written = WriteEnableCommand(*vsm, 0x01);
    if (written != 0) return Fail(*r, vsm, HubErrorOfVsmResult(written), static_cast<uint32_t>(written));
    g_HubEnabledViaFilter = 1;
    WriteLog(1, "Enable Hub Controller VSM Command sent sucessfully");
    ReleaseVsm(vsm);
    r->dwLastError = HUB_SUCCESS;
    return HUB_SUCCESS;
}
