// The NDIS reset: its start, its work item and its one completion.
#include "ethernet/qen1200/windows/ndis6/adapter/Miniport.h"
#include "ethernet/qen1200/windows/ndis6/adapter/MiniportSteps.h"
#include "ethernet/qen1200/windows/ndis6/base/AdapterLife.h"
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkQuery.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "ethernet/qen1200/windows/ndis6/rx/RxPath.h"
#include "ethernet/qen1200/windows/ndis6/tx/TxPath.h"
#include "ethernet/qen1200/windows/ndis6/usb/DataPathWork.h"
#include "ethernet/qen1200/windows/ndis6/usb/UsbTransport.h"

namespace {

constexpr ULONG kSleepUs = 10000;
constexpr ULONG kPortAttempts = 3;
// A watchdog run still going after the timer's own stop wait gets this much longer (10 ms rounds)
// before the reset touches the PHY: the two never work on it at once.
constexpr int kWatchdogDrainRounds = 1000;

// Names the step at which RunReset stopped. ResetWorkItem writes the number to the event log when
// a reset fails, so renumbering changes what a logged value means.
enum ResetPhase : ULONG {
    PHASE_NONE = 0,
    PHASE_DEVICE_GONE = 2,
    PHASE_INITIALISING = 3,
    PHASE_USB_PORT = 5,
    PHASE_HARDWARE = 6,
    PHASE_TRANSMIT = 7,
    PHASE_RECEIVE = 8,
    PHASE_INTERRUPT = 9,
    PHASE_LINK = 10,
};

// Brings the USB port back: false when it is lost (device gone set) or three resets failed.
bool RecoverUsbPort(AdapterContext* a) {
    // The port status is asked for first in each round, so a port that is already usable is never
    // reset. A query that fails for a reason other than a missing device falls through to the port
    // reset.
    for (ULONG attempt = 0; attempt < kPortAttempts; ++attempt) {
        ULONG port = 0;
        const NTSTATUS st = GetUsbPortStatus(a, &port);
        if (st == STATUS_DEVICE_NOT_CONNECTED || st == STATUS_NO_SUCH_DEVICE) {
            SetFlags(a, FLAG_DEVICE_GONE);
            WriteEventLog(a->adapterHandle, EVENT_USB_PORT_NOT_RECOVERABLE);
            return false;
        }
        // All the bits of the mask must be set, hence the comparison with the mask itself.
        if (NT_SUCCESS(st) && (port & USB_PORT_USABLE) == USB_PORT_USABLE) return true;
        if (!a->usbDevice) return true;
        if (!TestFlags(a, FLAG_DEVICE_GONE) && NT_SUCCESS(WdfUsbTargetDeviceResetPortSynchronously(a->usbDevice)))
            return true;
        NdisMSleep(kSleepUs);
    }
    WriteEventLog(a->adapterHandle, EVENT_USB_PORT_NOT_RECOVERABLE);
    return false;
}

// Tears the paths down, brings the port and the controller back, then starts the paths again, and
// returns the first phase that failed. The order matters: nothing may still be using the pipes
// when the port is reset.
ResetPhase RunReset(AdapterContext* a) {
    if (TestFlags(a, FLAG_DEVICE_GONE)) return PHASE_DEVICE_GONE;
    CompletePendedLinkQuery(a);
    // Gives a running initialisation up to 100 rounds of 10 ms, about one second. The test after
    // the loop tells a finished one from a wait that ran out.
    for (int round = 0; round < 100 && TestFlags(a, FLAG_INITIALISING); ++round) NdisMSleep(kSleepUs);
    if (TestFlags(a, FLAG_INITIALISING)) return PHASE_INITIALISING;

    StopInterruptPipe(a);
    StopReceive(a);
    StopTransmit(a);
    AbortQueuedSends(a);
    // The adapter's own reference and this work item.
    for (int round = 0; round < 100 && ReadNoFence(&a->outstandingWork) > 2; ++round) NdisMSleep(kSleepUs);

    if (!RecoverUsbPort(a)) return PHASE_USB_PORT;
    if (InitializeHardware(a) != 0) return PHASE_HARDWARE;
    // The controller's counters started over with it.
    a->statisticsBaselineNext = 1;
    // ResetWorkItem clears this flag again under adapterLock, which covers the early returns
    // above.
    ClearFlags(a, FLAG_RESET_IN_PROGRESS);
    if (StartTransmit(a) != 0) return PHASE_TRANSMIT;
    if (StartReceive(a) != 0) return PHASE_RECEIVE;
    if (StartInterruptPipe(a) != 0) return PHASE_INTERRUPT;
    // Counts from here rather than from the request, so the time EndWaitingReset allows for the
    // link excludes the teardown and bring-up.
    WriteULongRelease(&a->secondsSinceReset, 0);
    // With bit 0 set the watchdog does no link work, so the link state comes from bit 1 of
    // DefaultLinkStatus: 2 or 3 means connected, 0 or 1 disconnected.
    if (a->MdioDisable & 1) {
        if (a->DefaultLinkStatus & 2)
            ClearFlags(a, FLAG_MEDIA_DISCONNECTED);
        else
            SetFlags(a, FLAG_MEDIA_DISCONNECTED);
        a->resetState = RESET_STATE_IDLE;
        if (UpdateLinkState(a) != 0) return PHASE_LINK;
    }
    return PHASE_NONE;
}

}  // namespace

// Must be called with adapterLock held if a completion is owed. NDIS_STATUS_PENDING means the
// reset was accepted; a refusal leaves the flags untouched.
NDIS_STATUS StartReset(AdapterContext* a, bool completionOwed) {
    if (TestFlags(a, FLAG_HALTING | FLAG_RESET_IN_PROGRESS)) return NDIS_STATUS_RESET_IN_PROGRESS;
    // Without FLAG_TIMER_ARMED the timer DPC queues no watchdog run, and a run just starting
    // returns at once.
    ClearFlags(a, FLAG_HARDWARE_ERROR | FLAG_TIMER_ARMED);
    SetFlags(a, FLAG_RESET_IN_PROGRESS | (completionOwed ? ULONG{FLAG_RESET_COMPLETION_OWED} : 0u));
    // A queued or running reset work item finishes this reset too: it ends under adapterLock,
    // which every caller that owes a completion holds here.
    if (ReadNoFence(&a->resetQueued)) return NDIS_STATUS_PENDING;
    WriteULongRelease(&a->secondsSinceReset, 0);
    ++a->resetRequests;
    a->resetState = RESET_STATE_REQUESTED;
    QueueDataPathWork(a, &a->resetQueued, a->resetWorkItem, ResetWorkItem, WORK_RESET);
    return NDIS_STATUS_PENDING;
}

NDIS_STATUS MiniportReset(NDIS_HANDLE MiniportAdapterContext, PBOOLEAN AddressingReset) {
    auto* a = static_cast<AdapterContext*>(MiniportAdapterContext);
    *AddressingReset = FALSE;
    NdisAcquireSpinLock(&a->adapterLock);
    const NDIS_STATUS status = StartReset(a, true);
    NdisReleaseSpinLock(&a->adapterLock);
    return status;
}

VOID ResetWorkItem(PVOID WorkItemContext, NDIS_HANDLE) {
    auto* a = static_cast<AdapterContext*>(WorkItemContext);
    // StopWatchdogTimer has already waited about one second for a run; this loop adds at most 1000
    // rounds of 10 ms, ten seconds.
    if (!NT_SUCCESS(StopWatchdogTimer(a)))
        for (int round = 0; round < kWatchdogDrainRounds && ReadNoFence(&a->watchdogQueued); ++round)
            NdisMSleep(kSleepUs);

    const ResetPhase phase = RunReset(a);

    // The flag, the queued word and the owed completion change under one lock hold. A concurrent
    // StartReset therefore either finds resetQueued set and has its completion handled below, or
    // finds it 0 and queues a new run.
    NdisAcquireSpinLock(&a->adapterLock);
    ClearFlags(a, FLAG_RESET_IN_PROGRESS);
    InterlockedExchange(&a->resetQueued, 0);
    bool completeNow = false;
    NDIS_STATUS completion = NDIS_STATUS_SUCCESS;
    if (phase != PHASE_NONE) {
        a->resetState = RESET_STATE_FAILED;
        completeNow = true;
        completion = NDIS_STATUS_HARD_ERRORS;
    } else if (a->MdioDisable & 1) {
        a->resetState = RESET_STATE_IDLE;
        completeNow = true;
    }
    // After a success with PHY management neither branch above ran: the completion stays owed
    // until the watchdog sees the link or its time runs out.
    const bool owed = completeNow && TestFlags(a, FLAG_RESET_COMPLETION_OWED);
    if (owed) ClearFlags(a, FLAG_RESET_COMPLETION_OWED);
    NdisReleaseSpinLock(&a->adapterLock);
    // Called outside the spin lock. Since the owed flag was cleared under it, CompleteOwedReset
    // cannot complete the same reset again.
    if (owed) NdisMResetComplete(a->adapterHandle, completion, FALSE);
    if (phase != PHASE_NONE)
        WriteEventLog(a->adapterHandle,
                      TestFlags(a, FLAG_DEVICE_GONE) ? EVENT_RESET_DISMISSED_DEVICE_GONE : EVENT_RESET_FAILED,
                      AdapterFlags(a), static_cast<ULONG>(phase));

    if (!TestFlags(a, FLAG_DEVICE_GONE | FLAG_HALTING)) {
        if (phase != PHASE_NONE) MarkHardwareError(a);
        StartWatchdogTimer(a);
    }
    EndDataPathWork(a, WORK_RESET);
}
