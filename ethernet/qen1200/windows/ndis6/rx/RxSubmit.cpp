// Posting RCBs on the bulk-in pipe and putting their completions back in the order of submission.
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "ethernet/qen1200/windows/ndis6/rx/RxPath.h"
#include "ethernet/qen1200/windows/ndis6/usb/DataPathWork.h"

namespace {

constexpr ULONG kStepSubmitWait = 3;

bool PostingAllowed(const AdapterContext* a) {
    const ULONG f = AdapterFlags(a);
    return !(f & FLAGS_DATA_PATH_BLOCKED) && (f & FLAG_RX_RUNNING);
}

// A transfer that failed, or a request that could not be sent: receive stops until recovery.
// Answers whether the recovery is to be queued.
bool MarkRcbFailed(AdapterContext* a, RCB* rcb, USBD_STATUS usbd) {
    rcb->marked = 1;
    const ULONG before = a->flags.fetch_and(~ULONG{FLAG_RX_RUNNING});
    SetFlags(a, FLAG_RX_STOPPED);
    InterlockedIncrement(&a->rxBulkInFailures);
    const bool quiet =
        usbd == USBD_STATUS_CANCELED || usbd == USBD_STATUS_DEVICE_GONE || (before & (FLAG_DEVICE_GONE | FLAG_HALTING));
    return !quiet;
}

void FailRcbTransfer(AdapterContext* a, RCB* rcb, USBD_STATUS usbd) {
    if (MarkRcbFailed(a, rcb, usbd)) QueueUsbRecovery(a);
}

// With the RCB lock held: the RCB leaves the in-flight queue for the completed or the held queue.
// Answers whether it went to the held queue (its reference is then the caller's to drop).
bool SettleInOrder(AdapterContext* a, RCB* rcb, bool* indicate) {
    if (!rcb->marked) {
        rcb->receivedLength = BulkUrb(rcb->urb).TransferBufferLength;
        InterlockedIncrement(&a->rxRcbsCompleted);
        if (rcb->receivedLength > 0) {
            InterlockedAdd64(&a->rxBytesReceived, rcb->receivedLength);
            if (InterruptDrivenReceive(a)) SetFlags(a, FLAG_RX_RUNNING);
        } else if (InterruptDrivenReceive(a)) {
            // Posting waits for the device to report data again.
            ClearFlags(a, FLAG_RX_RUNNING);
        }
    }
    RemoveEntryList(&rcb->listEntry);
    InterlockedDecrement(&a->inFlightRcbCount);
    if (!rcb->marked && rcb->receivedLength > 0 && !TestFlags(a, FLAG_RX_STOPPED)) {
        InsertTailList(&a->completedRcbs, &rcb->listEntry);
        InterlockedIncrement(&a->completedRcbCount);
        *indicate = true;
        return false;
    }
    InsertTailList(&a->heldRcbs, &rcb->listEntry);
    InterlockedIncrement(&a->heldRcbCount);
    return true;
}

// With the RCB lock held: an RCB that had its sequence number before the numbers restarted goes to
// the held queue unread. Answers whether that released it.
bool SettleAsFailed(AdapterContext* a, RCB* rcb) {
    rcb->marked = 1;
    RemoveEntryList(&rcb->listEntry);
    InterlockedDecrement(&a->inFlightRcbCount);
    InsertTailList(&a->heldRcbs, &rcb->listEntry);
    InterlockedIncrement(&a->heldRcbCount);
    if (InterlockedDecrement(&rcb->referenceCount) != 0) return false;
    ReleaseRcbLocked(a, rcb);
    return true;
}

// With the RCB lock held: an RCB that had its sequence number before the numbers restarted is
// settled as failed, and the lock released; answers whether it was one (else the lock stays held).
// Its completion says nothing of the path as it runs now.
bool SettledAsStale(AdapterContext* a, RCB* rcb) {
    if (rcb->round == a->rcbRound) return false;
    const bool released = SettleAsFailed(a, rcb);
    NdisReleaseSpinLock(&a->rcbLock);
    if (released && !TestFlags(a, FLAG_HALTING | FLAG_RESET_IN_PROGRESS)) QueueRcbSubmitIfRoom(a);
    return true;
}

}  // namespace

VOID QueueRcbSubmit(AdapterContext* a) {
    QueueDataPathWork(a, &a->rcbSubmitQueued, a->rcbSubmitWorkItem, RcbSubmitWorkItem, WORK_RX_SUBMIT);
}

bool QueueRxIndicate(AdapterContext* a) {
    return QueueDataPathWork(a, &a->rxIndicateQueued, a->rxIndicateWorkItem, RxIndicateWorkItem, WORK_RX_INDICATE);
}

VOID RcbSubmitWorkItem(PVOID context, NDIS_HANDLE) {
    auto* a = static_cast<AdapterContext*>(context);
    if (!NdisWaitEvent(&a->rcbSubmitEvent, DATA_PATH_EVENT_WAIT_MS))
        WriteEventLog(a->adapterHandle, EVENT_WAIT_EVENT_TIMED_OUT, kStepSubmitWait, AdapterFlags(a),
                      ReadNoFence(&a->workQueuedCount[WORK_RX_SUBMIT]), ReadNoFence(&a->workRunCount[WORK_RX_SUBMIT]));
    NdisResetEvent(&a->rcbSubmitEvent);
    InterlockedExchange(&a->rcbSubmitQueued, 0);
    NdisAcquireSpinLock(&a->rcbLock);
    while (PostingAllowed(a) && !IsListEmpty(&a->freeRcbs)) {
        RCB* rcb = CONTAINING_RECORD(RemoveHeadList(&a->freeRcbs), RCB, listEntry);
        InterlockedDecrement(&a->freeRcbCount);
        InsertTailList(&a->inFlightRcbs, &rcb->listEntry);
        InterlockedIncrement(&a->inFlightRcbCount);
        NdisReleaseSpinLock(&a->rcbLock);
        InterlockedIncrement(&a->rxSubmissions);
        rcb->referenceCount = 1;
        rcb->marked = 0;
        rcb->receivedLength = 0;
        rcb->parseOffset = 0;
        if (!NT_SUCCESS(FormatControlBlockUrb(a->bulkInPipe, rcb->request, rcb->urbMemory, rcb->urb,
                                              a->bulkInPipeHandle, RCB_TRANSFER_FLAGS, rcb->dataBuffer,
                                              a->RxBurstMax))) {
            NdisAcquireSpinLock(&a->rcbLock);
            RemoveEntryList(&rcb->listEntry);
            InterlockedDecrement(&a->inFlightRcbCount);
            InsertTailList(&a->heldRcbs, &rcb->listEntry);
            InterlockedIncrement(&a->heldRcbCount);
            NdisReleaseSpinLock(&a->rcbLock);
            DropRxReference(a, rcb);
            NdisAcquireSpinLock(&a->rcbLock);
            break;
        }
        WdfRequestSetCompletionRoutine(rcb->request, BulkInComplete, rcb);
        NdisAcquireSpinLock(&a->rcbLock);
        rcb->sequenceNumber = a->nextSubmitSequence;
        rcb->round = a->rcbRound;
        a->nextSubmitSequence = (a->nextSubmitSequence + 1) % a->MaxRCBs;
        NdisReleaseSpinLock(&a->rcbLock);
        if (!WdfRequestSend(rcb->request, a->bulkInTarget, nullptr)) {
            // It holds a sequence number: it takes its turn in the order as a failed transfer, so
            // the RCBs behind it are not held back.
            FailRcbTransfer(a, rcb, USBD_STATUS_SUCCESS);
            OrderCompletedRcb(a, rcb);
            NdisAcquireSpinLock(&a->rcbLock);
            break;
        }
        NdisAcquireSpinLock(&a->rcbLock);
    }
    NdisReleaseSpinLock(&a->rcbLock);
    NdisSetEvent(&a->rcbSubmitEvent);
    EndDataPathWork(a, WORK_RX_SUBMIT);
}

VOID BulkInComplete(WDFREQUEST, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS params, WDFCONTEXT context) {
    auto* rcb = static_cast<RCB*>(context);
    AdapterContext* a = rcb->adapter;
    InterlockedIncrement(&a->rxCompletionsRunning);
    const auto& urb = BulkUrb(rcb->urb);
    const bool failed = !NT_SUCCESS(params->IoStatus.Status) || !USBD_SUCCESS(urb.Hdr.Status);
    // The round is checked, and a failure stops the path, under one hold of the lock: a restart of
    // the sequence numbers (and of the path) comes wholly before or after.
    NdisAcquireSpinLock(&a->rcbLock);
    if (SettledAsStale(a, rcb)) {
        InterlockedDecrement(&a->rxCompletionsRunning);
        return;
    }
    const bool recover = failed && MarkRcbFailed(a, rcb, urb.Hdr.Status);
    NdisReleaseSpinLock(&a->rcbLock);
    if (recover) QueueUsbRecovery(a);
    if (!failed && a->PreProcessRcbCorruptCheck && RxTransferCorrupt(a, rcb->dataBuffer, urb.TransferBufferLength)) {
        rcb->marked = 1;
        CountCorruptReceive(a);
    }
    OrderCompletedRcb(a, rcb);
    InterlockedDecrement(&a->rxCompletionsRunning);  // the last touch of the record
}

VOID RestartRcbSequence(AdapterContext* a) {
    if (!TestFlags(a, FLAG_RX_POOL_READY)) {  // no RCB was ever out
        a->nextSubmitSequence = a->nextCompleteSequence = 0;
        return;
    }
    bool released = false;
    NdisAcquireSpinLock(&a->rcbLock);
    ++a->rcbRound;
    a->nextSubmitSequence = a->nextCompleteSequence = 0;
    for (ULONG i = 0; i < a->MaxRCBs; ++i) {
        RCB* rcb = a->reorderTable[i];
        a->reorderTable[i] = nullptr;
        if (rcb) released |= SettleAsFailed(a, rcb);
    }
    NdisReleaseSpinLock(&a->rcbLock);
    if (released && !TestFlags(a, FLAG_HALTING | FLAG_RESET_IN_PROGRESS)) QueueRcbSubmitIfRoom(a);
}

VOID OrderCompletedRcb(AdapterContext* a, RCB* rcb) {
    bool indicate = false, released = false;
    NdisAcquireSpinLock(&a->rcbLock);
    if (SettledAsStale(a, rcb)) return;  // the numbers restarted while it completed
    a->reorderTable[rcb->sequenceNumber % a->MaxRCBs] = rcb;
    if (rcb->sequenceNumber != a->nextCompleteSequence) {
        NdisReleaseSpinLock(&a->rcbLock);
        if (!TestFlags(a, FLAG_HALTING | FLAG_RESET_IN_PROGRESS)) QueueRcbSubmitIfRoom(a);
        return;
    }
    // Settled under one hold of the lock, so a concurrent completion cannot put later RCBs first.
    for (;;) {
        RCB*& slot = a->reorderTable[a->nextCompleteSequence];
        if (!slot) break;
        RCB* next = slot;
        slot = nullptr;
        a->nextCompleteSequence = (a->nextCompleteSequence + 1) % a->MaxRCBs;
        if (SettleInOrder(a, next, &indicate) && InterlockedDecrement(&next->referenceCount) == 0) {
            ReleaseRcbLocked(a, next);
            released = true;
        }
    }
    NdisReleaseSpinLock(&a->rcbLock);
    if (released && !TestFlags(a, FLAG_HALTING | FLAG_RESET_IN_PROGRESS)) QueueRcbSubmitIfRoom(a);
    if (!indicate) return;
    if (a->RxIndFromCompletion) {
        ProcessCompletedRcbs(a);
    } else if (!TestFlags(a, FLAG_HALTING)) {
        QueueRxIndicate(a);
    }
}
