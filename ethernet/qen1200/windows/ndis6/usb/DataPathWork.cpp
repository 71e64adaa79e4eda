#include "ethernet/qen1200/windows/ndis6/usb/DataPathWork.h"

bool QueueDataPathWork(AdapterContext* a, LONG volatile* queued, NDIS_HANDLE item, NDIS_IO_WORKITEM_ROUTINE routine,
                       WorkItemKind kind) {
    if (TestFlags(a, FLAG_HALTING) || !item) return false;
    if (InterlockedExchange(queued, 1) != 0) return false;
    InterlockedIncrement(&a->workQueuedCount[kind]);
    AddOutstandingWork(a);
    NdisQueueIoWorkItem(item, routine, a);
    return true;
}

VOID EndDataPathWork(AdapterContext* a, WorkItemKind kind) {
    InterlockedIncrement(&a->workRunCount[kind]);
    ReleaseOutstandingWork(a);
}
