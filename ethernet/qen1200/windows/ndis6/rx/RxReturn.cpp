// Lists coming back from the stack, and RCBs and packet entries going back into service.
#include "ethernet/qen1200/windows/ndis6/rx/RxPath.h"
#include "ethernet/qen1200/windows/ndis6/usb/DataPathWork.h"

VOID MiniportReturnNetBufferLists(NDIS_HANDLE context, PNET_BUFFER_LIST lists, ULONG) {
    auto* a = static_cast<AdapterContext*>(context);
    for (PNET_BUFFER_LIST nbl = lists, next = nullptr; nbl; nbl = next) {
        next = NET_BUFFER_LIST_NEXT_NBL(nbl);
        TakeBackRxList(a, nbl);
    }
}

VOID TakeBackRxList(AdapterContext* a, PNET_BUFFER_LIST nbl) {
    NET_BUFFER_LIST_NEXT_NBL(nbl) = nullptr;
    InterlockedAdd64(&a->rxListsReturned, 1);
    // The owner was stored by PrepareList; only its last reference puts it back into service.
    DropRxReference(a, static_cast<RCB*>(NET_BUFFER_LIST_MINIPORT_RESERVED(nbl)[0]));
}

// The RCB must already be off its former queue. It has to be here before its last reference goes,
// since the release unlinks it from the held queue and lowers that count.
VOID MoveRcbToHeld(AdapterContext* a, RCB* rcb) {
    NdisAcquireSpinLock(&a->rcbLock);
    InsertTailList(&a->heldRcbs, &rcb->listEntry);
    InterlockedIncrement(&a->heldRcbCount);
    NdisReleaseSpinLock(&a->rcbLock);
}

VOID DropRxReference(AdapterContext* a, RCB* block) {
    if (InterlockedDecrement(&block->referenceCount) == 0) ReleaseRxBuffer(a, block);
}

VOID QueueRcbSubmitIfRoom(AdapterContext* a) {
    const ULONG low = a->LowWatermarkRCBs;
    // A watermark of 2 allows posting only while at most two RCBs are in flight; 0 means no limit.
    if (TestFlags(a, FLAG_RX_RUNNING) && (low == 0 || low >= static_cast<ULONG>(ReadNoFence(&a->inFlightRcbCount))))
        QueueRcbSubmit(a);
}

VOID ReleaseRcbLocked(AdapterContext* a, RCB* rcb) {
    ReuseControlBlockRequest(rcb->request);
    // A new transfer must be parsed from its start.
    rcb->parseOffset = 0;
    RemoveEntryList(&rcb->listEntry);
    InterlockedDecrement(&a->heldRcbCount);
    InsertTailList(&a->freeRcbs, &rcb->listEntry);
    InterlockedIncrement(&a->freeRcbCount);
}

VOID ReleaseRxBuffer(AdapterContext* a, RCB* block) {
    // Stopping only suppresses the follow-up work; the block still returns to its free queue.
    const bool stopping = TestFlags(a, FLAG_HALTING | FLAG_RESET_IN_PROGRESS);
    // Only RCBs have an URB; a block without one is a packet entry.
    if (block->urb) {
        NdisAcquireSpinLock(&a->rcbLock);
        ReleaseRcbLocked(a, block);
        NdisReleaseSpinLock(&a->rcbLock);
        if (!stopping) QueueRcbSubmitIfRoom(a);
        return;
    }
    NdisAcquireSpinLock(&a->packetLock);
    RemoveEntryList(&block->listEntry);
    InsertTailList(&a->freePackets, &block->listEntry);
    InterlockedDecrement(&a->packetsLent);
    InterlockedIncrement(&a->freePacketCount);
    // DiagnoseRxFrame reports an entry that is not empty, so this must be cleared before it can be
    // taken again.
    block->receivedLength = 0;
    NdisReleaseSpinLock(&a->packetLock);
    // An entry is free again: parsing of a waiting transfer can go on.
    if (!stopping && ReadNoFence(&a->completedRcbCount) > 0 && !ReadNoFence(&a->rxIndicateQueued)) QueueRxIndicate(a);
}
