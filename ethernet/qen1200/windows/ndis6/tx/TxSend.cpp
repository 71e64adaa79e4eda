// The send handler, the cancel-send handler, the abort of queued sends and the completions.
#include "ethernet/qen1200/windows/ndis6/tx/TxPath.h"
#include "ethernet/qen1200/windows/ndis6/usb/DataPathWork.h"

namespace {

ULONG CountBuffers(PNET_BUFFER_LIST nbl) {
    ULONG n = 0;
    for (PNET_BUFFER nb = NET_BUFFER_LIST_FIRST_NB(nbl); nb; nb = NET_BUFFER_NEXT_NB(nb)) ++n;
    return n;
}

// Completes a whole chain the handler did not take, every list with the same status.
void RefuseChain(AdapterContext* a, PNET_BUFFER_LIST chain, NDIS_STATUS status, LONG volatile* counter, ULONG flags) {
    // The chain stays linked, since it goes back in a single call. Statuses and counters come
    // first because the lists may not be touched after it.
    for (PNET_BUFFER_LIST nbl = chain; nbl; nbl = NET_BUFFER_LIST_NEXT_NBL(nbl)) {
        NET_BUFFER_LIST_STATUS(nbl) = status;
        InterlockedIncrement(&a->txListsReceived);
        InterlockedIncrement(counter);
    }
    NdisMSendNetBufferListsComplete(a->adapterHandle, chain, flags);
}

}  // namespace

// Appends at the tail, so lists complete in the order they were added. Slot 0 of the first buffer
// must hold the count: lists of 2 and 3 buffers make buffers 5, which CompleteSendLists later
// takes off the queue length.
VOID ChainSendList(SendCompletion* chain, PNET_BUFFER_LIST nbl) {
    NET_BUFFER_LIST_NEXT_NBL(nbl) = nullptr;
    if (!chain->head) {
        chain->head = nbl;
    } else {
        NET_BUFFER_LIST_NEXT_NBL(chain->tail) = nbl;
    }
    chain->tail = nbl;
    chain->buffers += SendBufferCount(nbl);
}

VOID FinishSendList(AdapterContext* a, SendCompletion* chain, PNET_BUFFER_LIST nbl, ULONG flags) {
    ChainSendList(chain, nbl);
    // CompleteSendLists empties the chain, so in this mode it never carries more than the list
    // just added.
    if (a->SingleNblPerTxComplete) CompleteSendLists(a, chain, flags);
}

VOID CompleteSendLists(AdapterContext* a, SendCompletion* chain, ULONG flags) {
    if (!chain->head) return;
    // Counted before the lists go back: they are the stack's again once completed.
    InterlockedExchangeAdd(&a->txQueueLength, -static_cast<LONG>(chain->buffers));
    // The chain is cleared before the call, so PackSendQueue can go on filling the same one.
    PNET_BUFFER_LIST head = chain->head;
    *chain = SendCompletion{};
    NdisMSendNetBufferListsComplete(a->adapterHandle, head, flags);
}

VOID MiniportSendNetBufferLists(NDIS_HANDLE context, PNET_BUFFER_LIST lists, NDIS_PORT_NUMBER, ULONG sendFlags) {
    auto* a = static_cast<AdapterContext*>(context);
    const ULONG completeFlags =
        (sendFlags & NDIS_SEND_FLAGS_DISPATCH_LEVEL) ? NDIS_SEND_COMPLETE_FLAGS_DISPATCH_LEVEL : 0;
    const ULONG flags = AdapterFlags(a);
    if (flags & FLAGS_DATA_PATH_BLOCKED)
        return RefuseChain(a, lists, NDIS_STATUS_FAILURE, &a->txListsFailed, completeFlags);
    // Pause clears transmit-ready too: a paused adapter must answer paused, not failure.
    if (a->pauseState != PAUSE_STATE_RUNNING)
        return RefuseChain(a, lists, NDIS_STATUS_PAUSED, &a->txListsPaused, completeFlags);
    if (!(flags & FLAG_TX_READY)) return RefuseChain(a, lists, NDIS_STATUS_FAILURE, &a->txListsFailed, completeFlags);

    bool queued = false;
    PNET_BUFFER_LIST next = nullptr;
    for (PNET_BUFFER_LIST nbl = lists; nbl; nbl = next) {
        // Read before the list is queued: once the lock is released SendWorkItem may pack and
        // complete it, and ChainSendList overwrites this link.
        next = NET_BUFFER_LIST_NEXT_NBL(nbl);
        InterlockedIncrement(&a->txListsReceived);
        const ULONG count = CountBuffers(nbl);
        // A list without buffers has no first buffer to hold the slots, so it cannot be queued or
        // chained. It is completed alone and never enters the queue length.
        if (count == 0) {
            NET_BUFFER_LIST_NEXT_NBL(nbl) = nullptr;
            NET_BUFFER_LIST_STATUS(nbl) = NDIS_STATUS_FAILURE;
            InterlockedIncrement(&a->txListsFailed);
            NdisMSendNetBufferListsComplete(a->adapterHandle, nbl, completeFlags);
            continue;
        }
        PNET_BUFFER first = NET_BUFFER_LIST_FIRST_NB(nbl);
        NET_BUFFER_MINIPORT_RESERVED(first)[0] = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(count));
        // PackSendQueue moves this slot on as buffers are handled; a list put back for want of
        // TCBs resumes from here.
        NET_BUFFER_MINIPORT_RESERVED(first)[1] = first;
        // Success is assumed from the start. PackFrame overwrites it when a frame is refused, and
        // later good frames do not restore it.
        NET_BUFFER_LIST_STATUS(nbl) = NDIS_STATUS_SUCCESS;
        // Raised before the list is visible on the queue; otherwise a running work item could
        // complete it and lower the length first.
        InterlockedExchangeAdd(&a->txQueueLength, static_cast<LONG>(count));
        InterlockedAdd64(&a->txBuffersAccepted, count);
        InterlockedIncrement(&a->txListsQueued);
        NdisAcquireSpinLock(&a->tcbLock);
        InsertTailList(&a->sendQueue, SendLink(nbl));
        NdisReleaseSpinLock(&a->tcbLock);
        queued = true;
    }
    // With all MaxTCBs in flight a run could pack nothing; BulkOutComplete queues one when it
    // finds the send queue filled. The queue is looked at again because a running pass may already
    // have emptied it.
    if (queued && ReadNoFence(&a->inFlightTcbCount) < static_cast<LONG>(a->MaxTCBs) && !TxQueueEmpty(a, &a->sendQueue))
        QueueSendWork(a);
}

// Only lists still on the send queue can be cancelled. One that PackSendQueue has taken off is not
// found here and completes in the normal way.
VOID MiniportCancelSend(NDIS_HANDLE context, PVOID cancelId) {
    auto* a = static_cast<AdapterContext*>(context);
    if (!TestFlags(a, FLAG_TX_POOL_READY)) return;
    SendCompletion chain{};
    NdisAcquireSpinLock(&a->tcbLock);
    for (PLIST_ENTRY link = a->sendQueue.Flink; link != &a->sendQueue;) {
        PLIST_ENTRY following = link->Flink;
        PNET_BUFFER_LIST nbl = ListOfSendLink(link);
        // A list put back after part of it was packed is being packed: it stays.
        const bool started = SendNextBuffer(nbl) != NET_BUFFER_LIST_FIRST_NB(nbl);
        if (!started && NDIS_GET_NET_BUFFER_LIST_CANCEL_ID(nbl) == cancelId) {
            RemoveEntryList(link);
            NET_BUFFER_LIST_STATUS(nbl) = NDIS_STATUS_REQUEST_ABORTED;
            InterlockedIncrement(&a->txListsCancelled);
            ChainSendList(&chain, nbl);
        }
        link = following;
    }
    // Completion waits until the lock is released: a protocol may send again from its completion
    // handler, and MiniportSendNetBufferLists takes the same lock. The IRQL read below is then the
    // caller's own, no longer raised by the lock.
    NdisReleaseSpinLock(&a->tcbLock);
    CompleteSendLists(a, &chain, KeGetCurrentIrql() >= DISPATCH_LEVEL ? NDIS_SEND_COMPLETE_FLAGS_DISPATCH_LEVEL : 0);
}

// Unlike a cancel, this also takes lists that are partly packed. Their frames already copied stay
// in the TCBs, while the list reports failure and its full buffer count leaves the queue length.
VOID AbortQueuedSends(AdapterContext* a) {
    if (!TestFlags(a, FLAG_TX_POOL_READY)) return;
    SendCompletion chain{};
    NdisAcquireSpinLock(&a->tcbLock);
    while (!IsListEmpty(&a->sendQueue)) {
        PNET_BUFFER_LIST nbl = ListOfSendLink(RemoveHeadList(&a->sendQueue));
        NET_BUFFER_LIST_STATUS(nbl) = NDIS_STATUS_FAILURE;
        InterlockedIncrement(&a->txListsFailed);
        ChainSendList(&chain, nbl);
    }
    NdisReleaseSpinLock(&a->tcbLock);
    CompleteSendLists(a, &chain, 0);
}

// SendWorkItem sets sendQueued back to 0 before it looks at the queues, so a list that arrives
// during a run can ask for another.
bool QueueSendWork(AdapterContext* a) {
    return QueueDataPathWork(a, &a->sendQueued, a->sendWorkItem, SendWorkItem, WORK_SEND);
}
