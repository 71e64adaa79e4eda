// USB recovery as the data path starts it. The recovery itself (pipe resets, restart of the paths)
// comes with the link and reset handling; until then its run only gives its queued word back.
#include "ethernet/qen1200/windows/ndis6/DataPathWork.h"

namespace {
VOID UsbRecoveryRun(PVOID context, NDIS_HANDLE) {
    auto* a = static_cast<AdapterContext*>(context);
    InterlockedExchange(&a->usbRecoveryQueued, 0);
    EndDataPathWork(a, WORK_USB_RECOVERY);
}
}  // namespace

VOID QueueUsbRecovery(AdapterContext* a) {
    QueueDataPathWork(a, &a->usbRecoveryQueued, a->usbRecoveryWorkItem, UsbRecoveryRun, WORK_USB_RECOVERY);
}
