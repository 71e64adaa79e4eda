// The record's own helpers: the outstanding work, the hardware-error mark and the owed reset's
// completion.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

#include "ethernet/qen1200/windows/ndis6/base/AdapterLife.h"

VOID AddOutstandingWork(AdapterContext* a) { InterlockedIncrement(&a->outstandingWork); }

VOID ReleaseOutstandingWork(AdapterContext* a) {
    // The decrement's own result: a second read could miss the 0 or come after halt freed the record.
    if (InterlockedDecrement(&a->outstandingWork) != 0) return;
    NdisSetEvent(&a->workIdleEvent);
}

VOID MarkHardwareError(AdapterContext* a) {
    // One compare-exchange: halting set between a test and a separate set must still win.
    ULONG seen = a->flags.load();
    while (!(seen & FLAGS_NO_HARDWARE_ERROR) && !a->flags.compare_exchange_weak(seen, seen | FLAG_HARDWARE_ERROR)) {
    }
}

VOID CompleteOwedReset(AdapterContext* a, NDIS_STATUS status) {
    NdisAcquireSpinLock(&a->adapterLock);
    const bool owed = TestFlags(a, FLAG_RESET_COMPLETION_OWED);
    ClearFlags(a, FLAG_RESET_COMPLETION_OWED);
    NdisReleaseSpinLock(&a->adapterLock);
    if (owed) NdisMResetComplete(a->adapterHandle, status, FALSE);
}
