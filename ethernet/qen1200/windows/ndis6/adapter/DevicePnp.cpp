// Device events: the device pulled out under the adapter, and the system's power source changing.
#include "ethernet/qen1200/windows/ndis6/adapter/AdapterParameters.h"
#include "ethernet/qen1200/windows/ndis6/adapter/Miniport.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkQuery.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "ethernet/qen1200/windows/ndis6/rx/RxPath.h"
#include "ethernet/qen1200/windows/ndis6/tx/TxPath.h"

namespace {

// Takes the two device events the adapter acts on. Removal marks the device as gone before
// completing the pended link query and ending the sends. A change of power source reprograms the
// device only in the profiled operational mode, with the interrupt pipe and reception stopped
// around the register writes. The failures gathered there end in the hardware-error mark, since
// the event handler returns nothing.
constexpr ULONG kUsbPowerSavingOff = 0x40;
constexpr ULONG kIntEpBattery = 0x607000, kIntEpAc = 0x606000;
constexpr ULONG kOperationalModeProfiled = 2;

void SurpriseRemoved(AdapterContext* a) {
    // Halt tests this flag and then skips the shutdown step and the deconfiguring of the device.
    SetFlags(a, FLAG_DEVICE_GONE);
    CompletePendedLinkQuery(a);
    StopTransmit(a);
    AbortQueuedSends(a);
}

// Both values are read before anything is written: a failed read must not write a zero back.
ULONG ApplyPowerProfile(AdapterContext* a, ULONG profile) {
    ULONG hwConfig = 0, usbConfig = 0;
    if (ReadRegister(a, REG_HW_CONFIG, &hwConfig) || ReadRegister(a, REG_USB_CONFIG0, &usbConfig)) return 1;
    const bool battery = profile == NdisPowerProfileBattery;
    usbConfig = battery ? usbConfig & ~kUsbPowerSavingOff : usbConfig | kUsbPowerSavingOff;
    // The mark has to be settled before the caller restarts reception, which depends on it. It
    // stays changed even if a write below fails.
    UpdatePowerSavingMark(a, battery ? POWER_PROFILE_BATTERY : POWER_PROFILE_AC);
    if (WriteRegister(a, REG_HW_CONFIG, hwConfig & ~HW_CONFIG_COMMANDS) ||
        WriteRegister(a, REG_INT_EP_CONTROL, battery ? kIntEpBattery : kIntEpAc))
        return 1;
    return WriteRegister(a, REG_USB_CONFIG0, usbConfig);
}

void PowerProfileChanged(AdapterContext* a, const NET_DEVICE_PNP_EVENT& e) {
    if (e.InformationBufferLength != sizeof(ULONG) || !e.InformationBuffer) return;
    const ULONG profile = *static_cast<const ULONG*>(e.InformationBuffer);
    if (profile != NdisPowerProfileBattery && profile != NdisPowerProfileAcOnline) return;
    // Initialisation stores 1, mains power, so a first event that reports mains again restarts
    // nothing.
    if (profile != a->powerProfile && a->OperationalMode == kOperationalModeProfiled) {
        StopInterruptPipe(a);
        ULONG failed = StopReceive(a);
        if (ApplyPowerProfile(a, profile)) MarkHardwareError(a);
        // Reception and the pipe are started again even if the profile could not be applied.
        failed |= StartReceive(a);
        failed |= StartInterruptPipe(a);
        if (failed) MarkHardwareError(a);
    }
    // Stored in every mode and also after a failure, so a repeated event for the same profile does
    // not try again.
    a->powerProfile = profile;
}

}  // namespace

VOID MiniportDevicePnPEvent(NDIS_HANDLE MiniportAdapterContext, PNET_DEVICE_PNP_EVENT NetDevicePnPEvent) {
    auto* a = static_cast<AdapterContext*>(MiniportAdapterContext);
    switch (NetDevicePnPEvent->DevicePnPEvent) {
        case NdisDevicePnPEventSurpriseRemoved:
            SurpriseRemoved(a);
            break;
        case NdisDevicePnPEventPowerProfileChanged:
            PowerProfileChanged(a, *NetDevicePnPEvent);
            break;
        default:
            break;
    }
}
