/*
 * Queues the data path's work items and keeps the outstanding-work count balanced:
 * QueueDataPathWork adds one unit for each item it queues, and EndDataPathWork drops it when the
 * run ends. USB recovery goes through the same gate.
 */
#include "ethernet/qen1200/windows/ndis6/usb/DataPathWork.h"

#include "ethernet/qen1200/windows/ndis6/base/AdapterLife.h"

bool QueueDataPathWork(AdapterContext* a, LONG volatile* queued, NDIS_HANDLE item, NDIS_IO_WORKITEM_ROUTINE routine,
                       WorkItemKind kind) {
    if (TestFlags(a, FLAG_HALTING) || !item) return false;
    if (InterlockedExchange(queued, 1) != 0) return false;
    InterlockedIncrement(&a->workQueuedCount[kind]);
    // Counted before queueing, because the routine may run and release its unit before
    // NdisQueueIoWorkItem returns.
    AddOutstandingWork(a);
    NdisQueueIoWorkItem(item, routine, a);
    return true;
}

VOID EndDataPathWork(AdapterContext* a, WorkItemKind kind) {
    InterlockedIncrement(&a->workRunCount[kind]);
    ReleaseOutstandingWork(a);
}

VOID QueueUsbRecovery(AdapterContext* a) {
    QueueDataPathWork(a, &a->usbRecoveryQueued, a->usbRecoveryWorkItem, UsbRecoveryWorkItem, WORK_USB_RECOVERY);
}

VOID RunDeferredUsbRecovery(AdapterContext* a) {
    NdisAcquireSpinLock(&a->adapterLock);
    const bool recover = TestFlags(a, FLAG_USB_RECOVERY_DEFERRED) && a->devicePowerState == 0;
    ClearFlags(a, FLAG_USB_RECOVERY_DEFERRED);
    NdisReleaseSpinLock(&a->adapterLock);
    if (recover && !TestFlags(a, FLAG_DEVICE_GONE | FLAG_HALTING)) QueueUsbRecovery(a);
}
