// OID_PNP_SET_POWER as its work item applies it: up to three attempts, a USB port reset, and the
// driver's own reset as the last way out.
#include "ethernet/qen1200/windows/ndis6/base/AdapterLife.h"
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "ethernet/qen1200/windows/ndis6/power/WakeUp.h"
#include "ethernet/qen1200/windows/ndis6/usb/UsbTransport.h"

namespace {
constexpr int kAttempts = 3;
constexpr ULONG kRetryWaitUs = 10000;

// NDIS device states D0-D3 (1-4) as the driver numbers them (0-3); anything else is no state.
bool DriverState(ULONG ndisState, ULONG* state) {
    if (ndisState < 1 || ndisState > 4) return false;
    *state = ndisState - 1;
    return true;
}

bool PortGone(NTSTATUS status) { return status == STATUS_DEVICE_NOT_CONNECTED || status == STATUS_NO_SUCH_DEVICE; }

// A low-power request the device did not follow fails, also when the driver's own reset takes
// over; a return to D0 is taken as done, since that recovery brings the device up.
NDIS_STATUS PowerSetOutcome(ULONG target, bool done) {
    return done || target == 0 ? NDIS_STATUS_SUCCESS : NDIS_STATUS_NOT_ACCEPTED;
}
}  // namespace

NDIS_STATUS ApplySetPower(AdapterContext* a, NDIS_OID_REQUEST* r) {
    const auto& s = r->DATA.SET_INFORMATION;
    ULONG requested = 0;
    if (s.InformationBufferLength < sizeof(ULONG) || !s.InformationBuffer) return NDIS_STATUS_INVALID_LENGTH;
    NdisMoveMemory(&requested, s.InformationBuffer, sizeof requested);
    ULONG target = 0;
    if (!DriverState(requested, &target)) return NDIS_STATUS_INVALID_DATA;
    const ULONG current = a->devicePowerState;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        ULONG port = 0;
        if (PortGone(GetUsbPortStatus(a, &port))) {
            SetFlags(a, FLAG_DEVICE_GONE);
            return NDIS_STATUS_SUCCESS;
        }
        if (SetDevicePowerState(a, target) == 0) return NDIS_STATUS_SUCCESS;
        const NTSTATUS again = GetUsbPortStatus(a, &port);
        if (PortGone(again)) {
            SetFlags(a, FLAG_DEVICE_GONE);
            return PowerSetOutcome(target, false);
        }
        if (!NT_SUCCESS(again) || (port & USB_PORT_USABLE) != USB_PORT_USABLE || TestFlags(a, FLAG_HARDWARE_ERROR) ||
            attempt == kAttempts) {
            const bool reset = !a->usbDevice || (!TestFlags(a, FLAG_DEVICE_GONE) &&
                                                 NT_SUCCESS(WdfUsbTargetDeviceResetPortSynchronously(a->usbDevice)));
            if (reset) {
                MarkHardwareError(a);
                StartReset(a, false);
                return PowerSetOutcome(target, false);
            }
        }
        NdisMSleep(kRetryWaitUs);
    }
    if (!TestFlags(a, FLAG_DEVICE_GONE | FLAG_HALTING)) {
        SetFlags(a, FLAG_TIMER_ARMED);
        StartWatchdogTimer(a);
    }
    WriteEventLog(a->adapterHandle, EVENT_POWER_CHANGE_FAILED, current, target);
    return PowerSetOutcome(target, false);
}
