// Opening and closing the transmit path: the controller's transmitter and FIFO, the bulk-out pipe,
// and the drain that brings every TCB home.
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/tx/TxPath.h"
#include "ethernet/qen1200/windows/ndis6/usb/DataPathWork.h"
#include "ethernet/qen1200/windows/ndis6/usb/UsbTransport.h"

namespace {

constexpr ULONG kMacTxEnable = 0x1, kMacTxStopped = 0x2;
constexpr ULONG kStepDrainWait = 6, kStepDrainGaveUp = 3;
constexpr ULONG kDrainChecks = 100, kFifoPolls = 3, kStopPolls = 20;

}  // namespace

// The ready flag is set only after the registers and the pipe, so the send handler refuses lists
// until both are up. A register failure returns 1 at once; only a failed pipe reset runs
// StopTransmit first. When the flag is already set the pipe is not reset.
ULONG StartTransmit(AdapterContext* a) {
    ULONG v = 0;
    if (WriteRegister(a, REG_TX_FIFO_END, a->txFifoEnd)) return 1;
    if (ReadRegister(a, REG_MAC_TX, &v) || WriteRegister(a, REG_MAC_TX, v | kMacTxEnable | kMacTxStopped)) return 1;
    if (ReadRegister(a, REG_TX_FIFO_CONTROL, &v) ||
        WriteRegister(a, REG_TX_FIFO_CONTROL, v | FIFO_CONTROL_ENABLE | FIFO_CONTROL_STOPPED))
        return 1;
    if (!TestFlags(a, FLAG_TX_READY)) {
        if (!NT_SUCCESS(ResetUsbPipe(a, a->bulkOutPipe))) {
            StopTransmit(a);
            return 1;
        }
        SetFlags(a, FLAG_TX_READY);
    }
    // With nothing in flight no completion will come to move a parked TCB on, so a run of
    // SendWorkItem is queued to submit the oldest.
    if (!TxQueueEmpty(a, &a->partialTcbs)) QueueSendWork(a);
    NdisSetEvent(&a->sendEvent);
    return 0;
}

// More than a query: it recycles the parked TCBs, whose frames are dropped and counted as failed.
// The completions are checked as well because RecycleTcb lowers the in-flight count while
// BulkOutComplete still has the adapter record to touch.
bool TcbsHome(AdapterContext* a) {
    if (!TestFlags(a, FLAG_TX_POOL_READY)) return true;
    FlushPartialTcbs(a);
    NdisAcquireSpinLock(&a->tcbLock);
    const bool home = ReadNoFence(&a->partialTcbCount) == 0 && ReadNoFence(&a->inFlightTcbCount) == 0;
    NdisReleaseSpinLock(&a->tcbLock);
    return home && CompletionsDone(&a->txCompletionsRunning);
}

ULONG DrainTransmit(AdapterContext* a) {
    // Must come before the abort: BulkOutComplete takes a cancelled transfer for part of a drain
    // only when this flag is already off, and otherwise may queue USB recovery.
    ClearFlags(a, FLAG_TX_READY);
    // SendWorkItem keeps this event reset while it packs and submits. A time-out is only logged,
    // and the drain goes on.
    if (!NdisWaitEvent(&a->sendEvent, DATA_PATH_EVENT_WAIT_MS))
        WriteEventLog(a->adapterHandle, EVENT_WAIT_EVENT_TIMED_OUT, kStepDrainWait, AdapterFlags(a),
                      ReadNoFence(&a->workQueuedCount[WORK_SEND]), ReadNoFence(&a->workRunCount[WORK_SEND]));
    // A removed device has nothing left to abort once every TCB is home.
    bool busy = ReadNoFence(&a->partialTcbCount) || ReadNoFence(&a->inFlightTcbCount);
    if (TestFlags(a, FLAG_DEVICE_GONE) && busy) {
        NdisMSleep(DATA_PATH_POLL_US);
        busy = ReadNoFence(&a->partialTcbCount) || ReadNoFence(&a->inFlightTcbCount);
    }
    if (!TestFlags(a, FLAG_DEVICE_GONE) || busy)
        WdfUsbTargetPipeAbortSynchronously(a->bulkOutPipe, WDF_NO_HANDLE, nullptr);
    FlushPartialTcbs(a);
    // At most 100 checks with 99 sleeps between them; the hundredth that still finds a TCB out or
    // a completion running logs both counts and gives up.
    for (ULONG check = 1;; ++check) {
        NdisAcquireSpinLock(&a->tcbLock);
        const LONG partial = ReadNoFence(&a->partialTcbCount), inFlight = ReadNoFence(&a->inFlightTcbCount);
        NdisReleaseSpinLock(&a->tcbLock);
        if (partial == 0 && inFlight == 0 && CompletionsDone(&a->txCompletionsRunning)) return 0;
        if (check == kDrainChecks) {
            WriteEventLog(a->adapterHandle, EVENT_RESOURCE_NOT_RETURNED, kStepDrainGaveUp, inFlight, partial);
            return 1;
        }
        NdisMSleep(DATA_PATH_POLL_US);
    }
}

// The result of the drain is not looked at, so 0 means that the FIFO and the transmitter stopped,
// not that every TCB is home.
ULONG StopTransmit(AdapterContext* a) {
    DrainTransmit(a);
    ULONG v = 0, polls = 0;
    if (ReadRegister(a, REG_TX_FIFO_CONTROL, &v)) return 1;
    if (v & FIFO_CONTROL_ENABLE) {
        if (WriteRegister(a, REG_TX_FIFO_CONTROL, v | FIFO_CONTROL_STOPPED) ||
            WriteRegister(a, REG_TX_FIFO_CONTROL, v & ~(FIFO_CONTROL_ENABLE | FIFO_CONTROL_STOPPED)) ||
            ReadRegister(a, REG_TX_FIFO_CONTROL, &v))
            return 1;
        while (!(v & FIFO_CONTROL_STOPPED) && polls < kFifoPolls) {
            NdisMSleep(DATA_PATH_POLL_US);
            ++polls;
            if (ReadRegister(a, REG_TX_FIFO_CONTROL, &v)) return 1;
        }
        if (!(v & FIFO_CONTROL_STOPPED)) return 1;
    }
    if (ReadRegister(a, REG_MAC_TX, &v)) return 1;
    if (v & kMacTxEnable) {
        if (WriteRegister(a, REG_MAC_TX, v | kMacTxStopped) ||
            WriteRegister(a, REG_MAC_TX, v & ~(kMacTxEnable | kMacTxStopped)))
            return 1;
        // v starts at 0 to force a first read. polls carries over from the FIFO wait: if that took
        // 3, this loop has 17 reads left of its 20.
        for (v = 0; !(v & kMacTxStopped) && polls < kStopPolls; ++polls) {
            if (ReadRegister(a, REG_MAC_TX, &v)) return 1;
            if (!(v & kMacTxStopped)) NdisMSleep(DATA_PATH_POLL_US);
        }
        if (!(v & kMacTxStopped)) return 1;
    }
    return 0;
}

// StopTransmit leaves transmit-ready clear, so lists are refused after a reset until StartTransmit
// has run.
ULONG ResetTxFifo(AdapterContext* a) {
    if (!TestFlags(a, FLAG_TX_POOL_READY)) return 0;
    StopTransmit(a);
    ULONG v = 0;
    if (WriteRegister(a, REG_TX_FIFO_CONTROL, FIFO_CONTROL_RESET | FIFO_CONTROL_STOPPED) ||
        ReadRegister(a, REG_TX_FIFO_CONTROL, &v))
        return 1;
    if (v & FIFO_CONTROL_RESET) return 1;
    return WriteRegister(a, REG_TX_FIFO_CONTROL, v | FIFO_CONTROL_ENABLE);
}
