// USB recovery after a failed bulk or interrupt transfer: the pipes are reset and the paths
// restarted, or the problem goes to the NDIS reset through the hardware error.
#include "ethernet/qen1200/windows/ndis6/base/AdapterLife.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "ethernet/qen1200/windows/ndis6/rx/RxPath.h"
#include "ethernet/qen1200/windows/ndis6/tx/TxPath.h"
#include "ethernet/qen1200/windows/ndis6/usb/DataPathWork.h"
#include "ethernet/qen1200/windows/ndis6/usb/UsbTransport.h"

namespace {

constexpr ULONG kIntStatusFatal = 0x200000;

// Tells the work item what is left to do. Done also covers runs that had nothing to recover or
// found the device gone; Deferred means Recover has already released the queued word and the flag.
enum class RecoveryOutcome { Done, Deferred, HandToReset };

// True when all three pipes came back with their paths.
bool RestartPipes(AdapterContext* a) {
    // A failed bulk-out reset does not keep the bulk-in and interrupt pipes from being tried, so
    // false can leave some paths running. GiveUp stops them again.
    bool all = true;
    if (NT_SUCCESS(ResetUsbPipe(a, a->bulkOutPipe)))
        StartTransmit(a);
    else
        all = false;
    if (NT_SUCCESS(ResetUsbPipe(a, a->bulkInPipe)))
        StartReceive(a);
    else
        all = false;
    if (!NT_SUCCESS(ResetUsbPipe(a, a->interruptPipe))) return false;
    StartInterruptPipe(a);
    return all;
}

void GiveUp(AdapterContext* a) {
    StopInterruptPipe(a);
    ResetTxFifo(a);
    AbortQueuedSends(a);
    StopAndResetReceive(a);
    if (a->usbDevice && !TestFlags(a, FLAG_DEVICE_GONE)) WdfUsbTargetDeviceResetPortSynchronously(a->usbDevice);
}

RecoveryOutcome Recover(AdapterContext* a) {
    // A queued reset rebuilds the pipes and paths itself, so recovery leaves them to it.
    if (TestFlags(a, FLAG_INITIALISING | FLAG_DEVICE_GONE) || ReadNoFence(&a->resetQueued))
        return RecoveryOutcome::Done;
    ULONG status = 0;
    if (ReadRegister(a, REG_INT_STATUS, &status) != 0) return RecoveryOutcome::Done;
    // Checked before anything is stopped: with this bit set the pipes are not touched here.
    if (status & kIntStatusFatal) return RecoveryOutcome::HandToReset;

    // The pended request is guarded by adapterLock, so it cannot complete between this test and
    // the setting of the deferred flag.
    NdisAcquireSpinLock(&a->adapterLock);
    if (TestFlags(a, FLAG_OID_PENDING)) {
        // Whoever completes the pended request queues recovery again.
        SetFlags(a, FLAG_USB_RECOVERY_DEFERRED);
        // Released before the lock is dropped: with the word still 1, the recovery queued by the
        // request's completion would count as already queued.
        InterlockedExchange(&a->usbRecoveryQueued, 0);
        ClearFlags(a, FLAG_USB_RECOVERY);
        NdisReleaseSpinLock(&a->adapterLock);
        return RecoveryOutcome::Deferred;
    }
    NdisReleaseSpinLock(&a->adapterLock);

    StopAndResetReceive(a);
    ResetTxFifo(a);
    AbortQueuedSends(a);
    StopInterruptPipe(a);

    ULONG port = 0;
    const NTSTATUS st = GetUsbPortStatus(a, &port);
    // A port that is gone or has nothing connected gets no restart and no hardware error. One that
    // is connected but not enabled goes on to GiveUp.
    if (st == STATUS_DEVICE_NOT_CONNECTED || st == STATUS_NO_SUCH_DEVICE ||
        (NT_SUCCESS(st) && !(port & USB_PORT_CONNECTED)))
        return RecoveryOutcome::Done;
    if (NT_SUCCESS(st) && (port & USB_PORT_ENABLED) && RestartPipes(a)) return RecoveryOutcome::Done;
    GiveUp(a);
    return RecoveryOutcome::HandToReset;
}

}  // namespace

VOID UsbRecoveryWorkItem(PVOID WorkItemContext, NDIS_HANDLE) {
    auto* a = static_cast<AdapterContext*>(WorkItemContext);
    SetFlags(a, FLAG_USB_RECOVERY);
    const RecoveryOutcome outcome = Recover(a);
    // A new recovery may already be queued and own the word and the flag, so clearing them here
    // would wipe its marks. Only this run's reference is dropped.
    if (outcome == RecoveryOutcome::Deferred) {
        ReleaseOutstandingWork(a);
        return;
    }
    if (outcome == RecoveryOutcome::HandToReset) MarkHardwareError(a);
    InterlockedExchange(&a->usbRecoveryQueued, 0);
    ClearFlags(a, FLAG_USB_RECOVERY);
    EndDataPathWork(a, WORK_USB_RECOVERY);
}
