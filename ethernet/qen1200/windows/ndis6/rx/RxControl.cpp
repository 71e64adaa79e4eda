// Opening and closing the receive path: the controller's receiver and FIFO, the bulk-in pipe, and
// the drain that brings every RCB home.
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/rx/RxPath.h"
#include "ethernet/qen1200/windows/ndis6/usb/DataPathWork.h"
#include "ethernet/qen1200/windows/ndis6/usb/UsbTransport.h"

namespace {

constexpr ULONG kMacRxTruncation = 0x20;
constexpr ULONG kMacRxMaxFrameShift = 16, kMacRxMaxFrameMask = 0x3FFFu << 16;
constexpr ULONG kStepDrainIndicate = 2, kStepDrainSubmit = 4;
constexpr ULONG kStopReads = 20, kDrainPasses = 100, kLentWaits = 99;

// An RCB may be in flight, completed or held, and a completion may be running between those
// states; the receive side is empty only when all four are clear.
bool SomethingOut(AdapterContext* a) {
    return ReadNoFence(&a->inFlightRcbCount) || ReadNoFence(&a->completedRcbCount) || ReadNoFence(&a->heldRcbCount) ||
           !CompletionsDone(&a->rxCompletionsRunning);
}

// Every RCB waiting in a reorder slot or on the completed queue goes to the held queue and drops
// the reference of its submission.
void HoldWaitingRcbs(AdapterContext* a) {
    for (;;) {
        RCB* rcb = nullptr;
        NdisAcquireSpinLock(&a->rcbLock);
        // An RCB in a reorder slot still counts as in flight, so taking it lowers that count and
        // not the completed one. One RCB is moved per pass because its reference is dropped after
        // the lock is released.
        for (ULONG i = 0; i < a->MaxRCBs && !rcb; ++i) {
            if (!a->reorderTable[i]) continue;
            rcb = a->reorderTable[i];
            a->reorderTable[i] = nullptr;
            RemoveEntryList(&rcb->listEntry);
            InterlockedDecrement(&a->inFlightRcbCount);
        }
        if (!rcb && !IsListEmpty(&a->completedRcbs)) {
            rcb = CONTAINING_RECORD(RemoveHeadList(&a->completedRcbs), RCB, listEntry);
            InterlockedDecrement(&a->completedRcbCount);
        }
        if (rcb) {
            InsertTailList(&a->heldRcbs, &rcb->listEntry);
            InterlockedIncrement(&a->heldRcbCount);
        }
        NdisReleaseSpinLock(&a->rcbLock);
        if (!rcb) return;
        DropRxReference(a, rcb);
    }
}

// Clears enable, then polls for the stopped status of a register.
ULONG StopAndPoll(AdapterContext* a, USHORT reg, ULONG enable, ULONG stopped, ULONG reads) {
    ULONG v = 0;
    if (ReadRegister(a, reg, &v)) return 1;
    // A unit that is already disabled is left alone and counts as stopped, so stopping twice is
    // harmless.
    if (!(v & enable)) return 0;
    // The stopped bit is written as 1 while enable is still on, then as 0 together with enable. A
    // set bit in the polls below is taken as the unit's report, and running out of reads is a
    // failure.
    if (WriteRegister(a, reg, v | stopped) || WriteRegister(a, reg, v & ~(enable | stopped))) return 1;
    for (ULONG i = 0; i < reads; ++i) {
        if (ReadRegister(a, reg, &v)) return 1;
        if (v & stopped) return 0;
    }
    return 1;
}

}  // namespace

ULONG StartReceive(AdapterContext* a) {
    // The pipe reset and the new RCB sequence are skipped when reception is already marked
    // running.
    if (!TestFlags(a, FLAG_RX_RUNNING)) {
        if (!NT_SUCCESS(ResetUsbPipe(a, a->bulkInPipe))) return 1;
        RestartRcbSequence(a);
    }
    ClearFlags(a, FLAG_RX_STOPPED);
    // DrainReceive waits on these events; set now, they show that no submit or indicate work is
    // pending.
    NdisSetEvent(&a->rcbSubmitEvent);
    if (!a->RxIndFromCompletion) NdisSetEvent(&a->rxIndicateEvent);
    // With interrupt-driven reception nothing is posted yet: InterruptInComplete sets
    // FLAG_RX_RUNNING and queues the RCBs when the receive bit first arrives.
    if (!InterruptDrivenReceive(a)) {
        SetFlags(a, FLAG_RX_RUNNING);
        QueueRcbSubmit(a);
    }
    ULONG v = 0;
    if (WriteRegister(a, REG_RX_FIFO_END, a->rxFifoEnd) || ReadRegister(a, REG_RX_FIFO_CONTROL, &v) ||
        WriteRegister(a, REG_RX_FIFO_CONTROL, v | FIFO_CONTROL_ENABLE | FIFO_CONTROL_STOPPED))
        return 1;
    if (ReadRegister(a, REG_MAC_RX, &v)) return 1;
    // The frame limit sits in bits 16 to 29. A JumboPacket of 1514 gives 1518, or 0x05EE0000. The
    // MAC is enabled last, after the FIFO behind it.
    v = (v & ~(kMacRxMaxFrameMask | kMacRxTruncation)) | ((a->JumboPacket + 4) << kMacRxMaxFrameShift);
    if (a->RxWatchdogTruncation) v |= kMacRxTruncation;
    return WriteRegister(a, REG_MAC_RX, v | MAC_RX_ENABLE | MAC_RX_STOPPED);
}

ULONG DrainReceive(AdapterContext* a) {
    // The flags change before the waits, so work that is still running sees the stop. A wait that
    // times out is logged and the drain goes on.
    ClearFlags(a, FLAG_RX_RUNNING);
    SetFlags(a, FLAG_RX_STOPPED);
    if (!a->RxIndFromCompletion && !NdisWaitEvent(&a->rxIndicateEvent, DATA_PATH_EVENT_WAIT_MS))
        WriteEventLog(a->adapterHandle, EVENT_WAIT_EVENT_TIMED_OUT, kStepDrainIndicate, AdapterFlags(a),
                      ReadNoFence(&a->workQueuedCount[WORK_RX_INDICATE]),
                      ReadNoFence(&a->workRunCount[WORK_RX_INDICATE]));
    if (!NdisWaitEvent(&a->rcbSubmitEvent, DATA_PATH_EVENT_WAIT_MS))
        WriteEventLog(a->adapterHandle, EVENT_WAIT_EVENT_TIMED_OUT, kStepDrainSubmit, AdapterFlags(a),
                      ReadNoFence(&a->workQueuedCount[WORK_RX_SUBMIT]), ReadNoFence(&a->workRunCount[WORK_RX_SUBMIT]));
    bool out = SomethingOut(a);
    // For a departed device the transfers may come back by themselves, so one pause is allowed
    // before an abort is chosen.
    if (TestFlags(a, FLAG_DEVICE_GONE) && out) {
        NdisMSleep(DATA_PATH_POLL_US);
        out = SomethingOut(a);
    }
    if (!TestFlags(a, FLAG_DEVICE_GONE) || out)
        WdfUsbTargetPipeAbortSynchronously(a->bulkInPipe, WDF_NO_HANDLE, nullptr);
    // Waiting RCBs are collected again on each pass, as aborted transfers may complete in between.
    // The drain answers 0 even if some remain after 100 passes; RcbsHome is what tells.
    for (ULONG pass = 0; pass < kDrainPasses; ++pass) {
        HoldWaitingRcbs(a);
        if (!SomethingOut(a)) break;
        NdisMSleep(DATA_PATH_POLL_US);
    }
    return 0;
}

bool RcbsHome(AdapterContext* a) {
    if (!TestFlags(a, FLAG_RX_POOL_READY)) return true;
    // This is more than a query: it moves waiting RCBs to the held queue and drops their
    // submission references, so it must not be called while reception should continue.
    HoldWaitingRcbs(a);
    return !SomethingOut(a);
}

ULONG StopReceive(AdapterContext* a) {
    // The path is drained even when the receiver does not report stopped.
    const ULONG failed = StopAndPoll(a, REG_MAC_RX, MAC_RX_ENABLE, MAC_RX_STOPPED, kStopReads);
    DrainReceive(a);
    // Packets sharing an RCB can still be lent out after the drain, so their return is awaited for
    // up to 99 polls. Packets still out after that do not change the result.
    if (!a->RxOnePktperRcb)
        for (ULONG i = 0; i < kLentWaits && ReadNoFence(&a->packetsLent) > 0; ++i) NdisMSleep(DATA_PATH_POLL_US);
    return failed;
}

ULONG ResetRxFifo(AdapterContext* a) {
    if (StopAndPoll(a, REG_RX_FIFO_CONTROL, FIFO_CONTROL_ENABLE, FIFO_CONTROL_STOPPED, kStopReads)) return 1;
    ULONG v = 0;
    if (ReadRegister(a, REG_RX_FIFO_CONTROL, &v) ||
        WriteRegister(a, REG_RX_FIFO_CONTROL, v | FIFO_CONTROL_RESET | FIFO_CONTROL_STOPPED) ||
        ReadRegister(a, REG_RX_FIFO_CONTROL, &v))
        return 1;
    // The reset must read back as finished on this single read; the FIFO is not enabled again
    // otherwise.
    if (v & FIFO_CONTROL_RESET) return 1;
    return WriteRegister(a, REG_RX_FIFO_CONTROL, v | FIFO_CONTROL_ENABLE);
}

ULONG StopAndResetReceive(AdapterContext* a) {
    if (!TestFlags(a, FLAG_RX_POOL_READY)) return 1;
    // The FIFO is reset even when the receiver failed to stop, and the answer is nonzero if either
    // step failed.
    const ULONG stopped = StopReceive(a);
    const ULONG reset = ResetRxFifo(a);
    return stopped | reset;
}
