// The interrupt endpoint: interrupt control blocks kept posted on the interrupt-in pipe, the
// receive bit driving interrupt-driven reception, and other status handed to a work item.
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/rx/RxPath.h"
#include "ethernet/qen1200/windows/ndis6/usb/ControlBlocks.h"
#include "ethernet/qen1200/windows/ndis6/usb/DataPathWork.h"
#include "ethernet/qen1200/windows/ndis6/usb/UsbTransport.h"

namespace {

constexpr ULONG kNoSubmit =
    FLAG_INITIALISING | FLAG_RESET_IN_PROGRESS | FLAG_HALTING | FLAG_DEVICE_GONE | FLAG_NET_DETACHED;
constexpr ULONG kRxData = 0x1000, kUnexpected13 = 0x2000, kUnexpected14 = 0x4000, kMacError = 0x8000,
                kNeverCleared = 0x200000;
constexpr ULONG kIcbStopPolls = 100;
constexpr USBD_STATUS kUsbdError = static_cast<USBD_STATUS>(0xC0000000);
constexpr ULONG kStopStep = 1;

EVT_WDF_REQUEST_COMPLETION_ROUTINE InterruptInComplete;
NDIS_IO_WORKITEM_FUNCTION IcbSubmitWorkItem;
NDIS_IO_WORKITEM_FUNCTION InterruptStatusWorkItem;

// Start and stop both ask this, so a pipe that was never wanted is neither started nor waited for,
// and both answer 0.
bool PipeWanted(AdapterContext* a) {
    return TestFlags(a, FLAG_INT_POOL_READY) && (InterruptDrivenReceive(a) || a->AlwaysSubmitInts);
}

VOID QueueIcbSubmit(AdapterContext* a) {
    if (TestFlags(a, FLAG_HALTING)) return;
    QueueDataPathWork(a, &a->icbSubmitQueued, a->icbSubmitWorkItem, IcbSubmitWorkItem, WORK_INT_SUBMIT);
}

// The ICB goes back to the free list and, while the pipe runs, out again.
void ReleaseIcb(AdapterContext* a, ICB* c) {
    // The request is made reusable before the ICB joins the free list, because IcbSubmitWorkItem
    // may take it from there as soon as the lock is released.
    ReuseControlBlockRequest(c->request);
    NdisAcquireSpinLock(&a->icbLock);
    RemoveEntryList(&c->listEntry);
    InterlockedDecrement(&a->doneIcbCount);
    InsertTailList(&a->freeIcbs, &c->listEntry);
    NdisReleaseSpinLock(&a->icbLock);
    if (TestFlags(a, FLAG_HALTING | FLAG_RESET_IN_PROGRESS) || !TestFlags(a, FLAG_INT_PIPE_RUNNING)) return;
    // A watermark of 0 refills on every release. Otherwise refilling waits until the count in
    // flight has fallen to the mark: with 2, a release with 3 still in flight queues nothing and
    // one with 2 does.
    if (a->LowWatermarkICBs == 0 || a->LowWatermarkICBs >= static_cast<ULONG>(ReadNoFence(&a->inFlightIcbCount)))
        QueueIcbSubmit(a);
}

// In flight to done, then the reference of the transfer goes.
void Retire(AdapterContext* a, ICB* c) {
    NdisAcquireSpinLock(&a->icbLock);
    RemoveEntryList(&c->listEntry);
    InterlockedDecrement(&a->inFlightIcbCount);
    InsertTailList(&a->doneIcbs, &c->listEntry);
    InterlockedIncrement(&a->doneIcbCount);
    NdisReleaseSpinLock(&a->icbLock);
    // IcbSubmitWorkItem sets the count to 1 for the transfer, so this drop normally frees the ICB
    // at once; any further holder would delay ReleaseIcb until its own drop.
    if (InterlockedDecrement(&c->referenceCount) == 0) ReleaseIcb(a, c);
}

VOID InterruptInComplete(WDFREQUEST, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS Params, WDFCONTEXT Context) {
    auto* c = static_cast<ICB*>(Context);
    AdapterContext* a = c->adapter;
    // IcbsHome reads the list counts without the lock and could look while an ICB is between
    // lists. This counter covers the whole routine, so a stop does not finish while a completion
    // still runs.
    InterlockedIncrement(&a->icbCompletionsRunning);
    const USBD_STATUS usbd = Params->Parameters.Usb.Completion ? Params->Parameters.Usb.Completion->UsbdStatus : 0;
    const ULONG length = BulkUrb(c->urb).TransferBufferLength;
    ULONG status = 0;
    // A transfer of any length other than ICB_STATUS_BYTES is a failure too, as its buffer cannot
    // be read as a status. The USBD test asks for both top bits set.
    if (!NT_SUCCESS(Params->IoStatus.Status) || (usbd & kUsbdError) == kUsbdError || length != ICB_STATUS_BYTES) {
        ClearFlags(a, FLAG_INT_PIPE_RUNNING);
        InterlockedIncrement(&a->interruptFailures);
        // Cancellation, a departed device and a halt are expected ends of a transfer and need no
        // recovery. Other failures queue it, with the pipe already marked stopped so that
        // ReleaseIcb does not repost.
        if (usbd != USBD_STATUS_CANCELED && usbd != USBD_STATUS_DEVICE_GONE &&
            !TestFlags(a, FLAG_DEVICE_GONE | FLAG_HALTING))
            QueueUsbRecovery(a);
    } else {
        InterlockedIncrement(&a->interruptCount);
        // The status arrives least significant byte first: bytes 00 10 00 00 give 0x1000, which is
        // kRxData.
        status = c->statusBuffer[0] | ULONG{c->statusBuffer[1]} << 8 | ULONG{c->statusBuffer[2]} << 16 |
                 ULONG{c->statusBuffer[3]} << 24;
    }
    if (TestFlags(a, FLAG_INT_PIPE_RUNNING) && !TestFlags(a, FLAG_HALTING | FLAG_RESET_IN_PROGRESS)) {
        if (InterruptDrivenReceive(a) && (status & kRxData)) {
            SetFlags(a, FLAG_RX_RUNNING);
            if (a->LowWatermarkRCBs == 0 ||
                a->LowWatermarkRCBs >= static_cast<ULONG>(ReadNoFence(&a->inFlightRcbCount)))
                QueueRcbSubmit(a);
        }
        // The comparison catches any bit from 13 upward. A status of 0x1000 only drives reception,
        // 0x2000 only queues the work item, and 0x3000 can do both. Register access is left to the
        // work item.
        if (status >= kUnexpected13)
            QueueDataPathWork(a, &a->intStatusQueued, a->intStatusWorkItem, InterruptStatusWorkItem, WORK_INT_SUBMIT);
    }
    Retire(a, c);
    InterlockedDecrement(&a->icbCompletionsRunning);  // the last touch of the record
}

VOID IcbSubmitWorkItem(PVOID WorkItemContext, NDIS_HANDLE) {
    auto* a = static_cast<AdapterContext*>(WorkItemContext);
    // Cleared before the loop, so an ICB released while the loop is ending can queue another run
    // instead of being left on the free list.
    InterlockedExchange(&a->icbSubmitQueued, 0);
    for (;;) {
        NdisAcquireSpinLock(&a->icbLock);
        if (TestFlags(a, kNoSubmit) || !TestFlags(a, FLAG_INT_PIPE_RUNNING) || IsListEmpty(&a->freeIcbs)) {
            NdisReleaseSpinLock(&a->icbLock);
            break;
        }
        ICB* c = CONTAINING_RECORD(RemoveHeadList(&a->freeIcbs), ICB, listEntry);
        InsertTailList(&a->inFlightIcbs, &c->listEntry);
        InterlockedIncrement(&a->inFlightIcbCount);
        NdisReleaseSpinLock(&a->icbLock);
        InterlockedIncrement(&a->icbSubmissions);
        // The reference must exist before the send, since the completion can run and drop it
        // before WdfRequestSend returns.
        c->referenceCount = 1;
        const bool sent =
            NT_SUCCESS(FormatControlBlockUrb(a->interruptPipe, c->request, c->urbMemory, c->urb, a->interruptPipeHandle,
                                             ICB_TRANSFER_FLAGS, c->data, ICB_STATUS_BYTES)) &&
            (WdfRequestSetCompletionRoutine(c->request, InterruptInComplete, c),
             WdfRequestSend(c->request, a->interruptTarget, nullptr));
        // A request that was not sent gets no completion, so the ICB is retired here by the same
        // route, through the done list and back to the free one.
        if (!sent) {
            Retire(a, c);
            break;
        }
    }
    EndDataPathWork(a, WORK_INT_SUBMIT);
}

VOID InterruptStatusWorkItem(PVOID WorkItemContext, NDIS_HANDLE) {
    auto* a = static_cast<AdapterContext*>(WorkItemContext);
    ULONG status = 0;
    // The register is read afresh, because the status from the completion is not passed along and
    // several completions may share one run.
    if (ReadRegister(a, REG_INT_STATUS, &status) == 0 && status >= kRxData) {
        if (status & kMacError) {
            ULONG error = 0;
            if (ReadRegister(a, REG_ERROR_STATUS, &error) == 0) WriteRegister(a, REG_ERROR_STATUS, error);
        }
        for (const ULONG bit : {kUnexpected14, kUnexpected13})
            if (status & bit) {
                WriteEventLog(a->adapterHandle, EVENT_UNEXPECTED_INTERRUPT_STATUS, status);
                MarkHardwareError(a);
            }
        // The bits just read are written back except bit 21: 0x202000 is written as 0x2000.
        WriteRegister(a, REG_INT_STATUS, status & ~kNeverCleared);
    }
    InterlockedExchange(&a->intStatusQueued, 0);
    InterlockedIncrement(&a->intStatusRuns);
    ReleaseOutstandingWork(a);
}

}  // namespace

ULONG StartInterruptPipe(AdapterContext* a) {
    if (!PipeWanted(a)) return 0;
    if (!NT_SUCCESS(ResetUsbPipe(a, a->interruptPipe))) return 1;
    // The flag goes up before the work is queued; IcbSubmitWorkItem posts nothing while it is
    // clear.
    SetFlags(a, FLAG_INT_PIPE_RUNNING);
    QueueIcbSubmit(a);
    return 0;
}

bool IcbsHome(AdapterContext* a) {
    if (!TestFlags(a, FLAG_INT_POOL_READY)) return true;
    return ReadNoFence(&a->inFlightIcbCount) == 0 && ReadNoFence(&a->doneIcbCount) == 0 &&
           CompletionsDone(&a->icbCompletionsRunning);
}

ULONG StopInterruptPipe(AdapterContext* a) {
    // Nothing to stop is a stop that succeeded, as its start answers.
    if (!PipeWanted(a)) return 0;
    // Cleared first, so that ICBs coming home during the wait are not sent out again.
    ClearFlags(a, FLAG_INT_PIPE_RUNNING);
    const bool held = ReadNoFence(&a->inFlightIcbCount) != 0 || ReadNoFence(&a->doneIcbCount) != 0 ||
                      !CompletionsDone(&a->icbCompletionsRunning);
    if (!TestFlags(a, FLAG_DEVICE_GONE) || held)
        WdfUsbTargetPipeAbortSynchronously(a->interruptPipe, WDF_NO_HANDLE, nullptr);
    // Up to 100 polls of 10 ms give the ICBs about one second. After that the counts still out are
    // logged and the stop fails.
    for (ULONG poll = 0; poll < kIcbStopPolls; ++poll) {
        if (IcbsHome(a)) return 0;
        NdisMSleep(10000);
    }
    WriteEventLog(a->adapterHandle, EVENT_RESOURCE_NOT_RETURNED, kStopStep,
                  static_cast<ULONG>(ReadNoFence(&a->inFlightIcbCount)),
                  static_cast<ULONG>(ReadNoFence(&a->doneIcbCount)));
    return 1;
}
