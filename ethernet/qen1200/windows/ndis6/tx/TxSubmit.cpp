// TCBs on the bulk-out pipe: a TCB is sent when it is full, when one frame per TCB is the rule, or
// at once when nothing else is on the wire; otherwise it waits on the partial list for more frames.
#include "ethernet/qen1200/windows/ndis6/tx/TxPath.h"
#include "ethernet/qen1200/windows/ndis6/usb/DataPathWork.h"

namespace {

void ResetTcb(TCB* tcb) {
    tcb->bytesUsed = 0;
    tcb->closed = 0;
    tcb->frameCount = 0;
}

}  // namespace

namespace {

// With tcbLock held, which it lets go: tcb goes on the wire.
NTSTATUS SendTcb(AdapterContext* a, TCB* tcb) {
    InterlockedIncrement(&a->inFlightTcbCount);
    InsertTailList(&a->inFlightTcbs, &tcb->listEntry);
    InterlockedIncrement(&a->txTcbsSubmitted);
    NdisReleaseSpinLock(&a->tcbLock);
    const NTSTATUS status = SubmitTcb(a, tcb);
    if (!NT_SUCCESS(status)) {
        // Its lists are completed already: the frames are lost, and counted.
        InterlockedExchangeAdd(&a->txFramesFailed, static_cast<LONG>(tcb->frameCount));
        tcb->referenceCount = 0;
        RecycleTcb(a, tcb);
    }
    return status;
}

}  // namespace

NTSTATUS SubmitOrParkTcb(AdapterContext* a, TCB* tcb) {
    NdisAcquireSpinLock(&a->tcbLock);
    if (tcb->bytesUsed == 0) {
        // Nothing was added to it: straight back to the free list.
        ResetTcb(tcb);
        tcb->referenceCount = 0;
        NdisReleaseSpinLock(&a->tcbLock);
        ReuseControlBlockRequest(tcb->request);
        NdisAcquireSpinLock(&a->tcbLock);
        InsertTailList(&a->freeTcbs, &tcb->listEntry);
        NdisReleaseSpinLock(&a->tcbLock);
        return STATUS_UNSUCCESSFUL;
    }
    if (!a->TxOnePktperTcb && !tcb->closed) {
        InsertTailList(&a->partialTcbs, &tcb->listEntry);
        InterlockedIncrement(&a->partialTcbCount);
        if (ReadNoFence(&a->inFlightTcbCount) > 0) {
            NdisReleaseSpinLock(&a->tcbLock);
            return STATUS_PENDING;
        }
        tcb = CONTAINING_RECORD(RemoveHeadList(&a->partialTcbs), TCB, listEntry);
        InterlockedDecrement(&a->partialTcbCount);
    }
    return SendTcb(a, tcb);
}

NTSTATUS SubmitPartialTcb(AdapterContext* a) {
    NdisAcquireSpinLock(&a->tcbLock);
    if (IsListEmpty(&a->partialTcbs)) {
        NdisReleaseSpinLock(&a->tcbLock);
        return STATUS_SUCCESS;
    }
    TCB* tcb = CONTAINING_RECORD(RemoveHeadList(&a->partialTcbs), TCB, listEntry);
    InterlockedDecrement(&a->partialTcbCount);
    return SendTcb(a, tcb);
}

NTSTATUS SubmitTcb(AdapterContext* a, TCB* tcb) {
    if (!NT_SUCCESS(FormatControlBlockUrb(a->bulkOutPipe, tcb->request, tcb->urbMemory, tcb->urb, a->bulkOutPipeHandle,
                                          TCB_TRANSFER_FLAGS, tcb->dataBuffer, tcb->bytesUsed)))
        return STATUS_INSUFFICIENT_RESOURCES;
    WdfRequestSetCompletionRoutine(tcb->request, BulkOutComplete, tcb);
    if (!WdfRequestSend(tcb->request, a->bulkOutTarget, &a->txSendOptions)) return STATUS_INSUFFICIENT_RESOURCES;
    return STATUS_SUCCESS;
}

VOID BulkOutComplete(WDFREQUEST, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS params, WDFCONTEXT context) {
    auto* tcb = static_cast<TCB*>(context);
    AdapterContext* a = tcb->adapter;
    InterlockedIncrement(&a->txCompletionsRunning);
    const auto& urb = BulkUrb(tcb->urb);
    const NTSTATUS io = params->IoStatus.Status;
    const USBD_STATUS usbd = urb.Hdr.Status;
    if (NT_SUCCESS(io) && USBD_SUCCESS(usbd)) {
        InterlockedIncrement(&a->txTcbsCompleted);
        InterlockedAdd64(&a->txFramesCompleted, tcb->frameCount);
        InterlockedAdd64(&a->txBytesCompleted, urb.TransferBufferLength);
    } else {
        const ULONG before = a->flags.fetch_and(~ULONG{FLAG_TX_READY});
        InterlockedExchangeAdd(&a->txFramesFailed, static_cast<LONG>(tcb->frameCount));
        // Only the driver's own abort of a draining path and a removal leave transmit as it is;
        // a time-out (the framework's cancel) or any other cancel must restart it.
        const bool drained = usbd == USBD_STATUS_CANCELED && io != STATUS_IO_TIMEOUT && !(before & FLAG_TX_READY);
        const bool gone = usbd == USBD_STATUS_DEVICE_GONE || (before & (FLAG_DEVICE_GONE | FLAG_HALTING));
        if (!drained && !gone) QueueUsbRecovery(a);
    }
    if (InterlockedDecrement(&tcb->referenceCount) == 0) RecycleTcb(a, tcb);
    const bool more = !TxQueueEmpty(a, &a->sendQueue) ||
                      (!TxQueueEmpty(a, &a->partialTcbs) && ReadNoFence(&a->inFlightTcbCount) == 0);
    if (more) QueueSendWork(a);
    InterlockedDecrement(&a->txCompletionsRunning);  // the last touch of the record
}

VOID RecycleTcb(AdapterContext* a, TCB* tcb) {
    ResetTcb(tcb);
    ReuseControlBlockRequest(tcb->request);
    NdisAcquireSpinLock(&a->tcbLock);
    RemoveEntryList(&tcb->listEntry);
    InterlockedDecrement(&a->inFlightTcbCount);
    InsertTailList(&a->freeTcbs, &tcb->listEntry);
    NdisReleaseSpinLock(&a->tcbLock);
}

bool TxQueueEmpty(AdapterContext* a, const LIST_ENTRY* queue) {
    NdisAcquireSpinLock(&a->tcbLock);
    const bool empty = IsListEmpty(queue);
    NdisReleaseSpinLock(&a->tcbLock);
    return empty;
}

VOID FlushPartialTcbs(AdapterContext* a) {
    if (!TestFlags(a, FLAG_TX_POOL_READY)) return;
    for (;;) {
        NdisAcquireSpinLock(&a->tcbLock);
        if (IsListEmpty(&a->partialTcbs)) {
            NdisReleaseSpinLock(&a->tcbLock);
            return;
        }
        TCB* tcb = CONTAINING_RECORD(a->partialTcbs.Flink, TCB, listEntry);
        InterlockedDecrement(&a->partialTcbCount);
        InterlockedIncrement(&a->inFlightTcbCount);  // RecycleTcb balances it
        NdisReleaseSpinLock(&a->tcbLock);
        InterlockedExchangeAdd(&a->txFramesFailed, static_cast<LONG>(tcb->frameCount));
        // A partial TCB holds its one reference: dropping it recycles the TCB.
        InterlockedExchange(&tcb->referenceCount, 0);
        RecycleTcb(a, tcb);
    }
}
