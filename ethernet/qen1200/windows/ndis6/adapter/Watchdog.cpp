// The one-second watchdog: its timer, and the work item that fetches the statistics, follows the
// link and auto-negotiation, completes what waits for the link and ends resets that never got one.
#include "ethernet/qen1200/windows/ndis6/adapter/MiniportSteps.h"
#include "ethernet/qen1200/windows/ndis6/base/AdapterLife.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/device/Statistics.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkPower.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkQuery.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "ethernet/qen1200/windows/ndis6/link/PhySleep.h"
#include "ethernet/qen1200/windows/ndis6/usb/DataPathWork.h"

namespace {

constexpr ULONG kStopped =
    FLAG_INITIALISING | FLAG_RESET_IN_PROGRESS | FLAG_HALTING | FLAG_DEVICE_GONE | FLAG_NET_DETACHED;
constexpr ULONG kUsbStatusLinkPower = 0x20;
constexpr ULONG kNegotiationComplete = 0x20;

// The negotiation wait: true when it ended this second.
bool NegotiationWaitEnds(AdapterContext* a) {
    ++a->negotiationSeconds;
    for (int read = 0; read < 4; ++read) {
        ULONG status = 0;
        if (ReadPhyStatus(a, &status) == 0 && status != 0 && status != 0xFFFF && (status & kNegotiationComplete))
            return true;
    }
    return a->negotiationSeconds == a->ANEGCompleteTimeOut;
}

void FollowNegotiation(AdapterContext* a) {
    if (a->negotiationWait) {
        if (!NegotiationWaitEnds(a)) return;
        a->negotiationWait = 0;
        ResolveLinkUp(a);
        CompleteOwedReset(a,
                          TestFlags(a, FLAG_MEDIA_DISCONNECTED) ? NDIS_STATUS_ADAPTER_NOT_READY : NDIS_STATUS_SUCCESS);
        a->resetState = RESET_STATE_IDLE;
        return;
    }
    if (!TestFlags(a, FLAG_RESET_IN_PROGRESS) && a->secondsSinceLinkChange >= a->ANEGCompleteTimeOut)
        CompletePendedLinkQuery(a);
}

// Steps on the PHY while the link is down, and the link check: false when an access failed.
bool LinkWork(AdapterContext* a) {
    const bool down = TestFlags(a, FLAG_MEDIA_DISCONNECTED);
    const bool held = PhyWakeHeld(a);
    if (down && a->secondsSinceLinkChange + 1 >= a->ANEGCompleteTimeOut) {
        if (!held && !SleepPhyOnLinkLoss(a)) return false;
        if (!NetDetachCheck(a)) return false;
    }
    if (TestFlags(a, FLAG_MEDIA_DISCONNECTED) && a->phyAsleep && !WakePhyOnPartner(a)) return false;
    if (a->phyAsleep) return true;
    ULONG status = 0;
    if (ReadPhyStatus(a, &status) != 0) return false;
    const bool link = status & PHY_STATUS_LINK;
    if (link == TestFlags(a, FLAG_MEDIA_DISCONNECTED)) ResolveLinkUp(a);
    if (a->secondsSinceLinkChange + 1 == a->ANEGCompleteTimeOut && TestFlags(a, FLAG_MEDIA_DISCONNECTED))
        UpdateLinkState(a);
    return true;
}

// Resets that waited for the link: completed once it is there, or given up after their time.
void EndWaitingReset(AdapterContext* a) {
    NdisAcquireSpinLock(&a->adapterLock);
    NDIS_STATUS completion = NDIS_STATUS_PENDING;
    if (a->resetState == RESET_STATE_REQUESTED && !TestFlags(a, FLAG_RESET_IN_PROGRESS)) {
        if (!TestFlags(a, FLAG_MEDIA_DISCONNECTED)) {
            a->resetState = RESET_STATE_IDLE;
            completion = NDIS_STATUS_SUCCESS;
        } else if (ReadULongAcquire(&a->secondsSinceReset) >= a->MpRstCompleteTimeOut) {
            a->resetState = RESET_STATE_FAILED;
            completion = NDIS_STATUS_ADAPTER_NOT_READY;
        }
    }
    NdisReleaseSpinLock(&a->adapterLock);
    if (completion != NDIS_STATUS_PENDING) CompleteOwedReset(a, completion);
}

ULONG Advance(ULONG seconds, ULONG limit) { return seconds + 1 == 0 ? limit : seconds + 1; }

// A reset starting on another processor sets the count back meanwhile: that value stands.
void AdvanceShared(ULONG* seconds, ULONG limit) {
    const ULONG seen = ReadULongAcquire(seconds);
    InterlockedCompareExchange(reinterpret_cast<LONG volatile*>(seconds), static_cast<LONG>(Advance(seen, limit)),
                               static_cast<LONG>(seen));
}

void RunWatchdog(AdapterContext* a) {
    if (!TestFlags(a, FLAG_TIMER_ARMED) || TestFlags(a, kStopped) || !CheckChipId(a)) return;
    if (a->usbDevice) FetchStatistics(a);
    // Without PHY management, or while a cable test runs, there is no link work and no second count.
    if ((a->MdioDisable & 1) || TestFlags(a, FLAG_CABLE_TEST)) return;
    ULONG usb = 0;
    if (ReadRegister(a, REG_USB_STATUS, &usb) == 0 && (usb & kUsbStatusLinkPower)) UpdateLinkPowerSettings(a);
    // A reset that started meanwhile owns the PHY from here on.
    if (TestFlags(a, FLAG_RESET_IN_PROGRESS)) return;
    FollowNegotiation(a);
    if (!TestFlags(a, FLAG_RESET_IN_PROGRESS) && LinkWork(a)) EndWaitingReset(a);
    a->secondsSinceLinkChange = Advance(a->secondsSinceLinkChange, a->ANEGCompleteTimeOut);
    AdvanceShared(&a->secondsSinceReset, a->MpRstCompleteTimeOut);
}

}  // namespace

VOID StartWatchdogTimer(AdapterContext* a) {
    SetFlags(a, FLAG_TIMER_ARMED);
    LARGE_INTEGER due;
    due.QuadPart = -10000000;
    NdisSetTimerObject(a->watchdogTimer, due, 1000, nullptr);
}

NTSTATUS StopWatchdogTimer(AdapterContext* a) {
    ClearFlags(a, FLAG_TIMER_ARMED);
    NdisCancelTimerObject(a->watchdogTimer);
    // A run that fired before the cancel may not have started: it must be over before the timer
    // (and the adapter) can go.
    KeFlushQueuedDpcs();
    for (int round = 0; round < 100 && TestFlags(a, FLAG_WATCHDOG_QUEUED); ++round) NdisMSleep(10000);
    return TestFlags(a, FLAG_WATCHDOG_QUEUED) ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

VOID WatchdogTimerDpc(PVOID, PVOID FunctionContext, PVOID, PVOID) {
    auto* a = static_cast<AdapterContext*>(FunctionContext);
    NdisDprAcquireSpinLock(&a->timerLock);
    if (!TestFlags(a, kStopped) && TestFlags(a, FLAG_TIMER_ARMED) &&
        InterlockedCompareExchange(&a->watchdogQueued, 1, 0) == 0) {
        SetFlags(a, FLAG_WATCHDOG_QUEUED);
        InterlockedIncrement(&a->workQueuedCount[WORK_WATCHDOG]);
        AddOutstandingWork(a);
        NdisQueueIoWorkItem(a->watchdogWorkItem, WatchdogWorkItem, a);
    }
    NdisDprReleaseSpinLock(&a->timerLock);
}

VOID WatchdogWorkItem(PVOID WorkItemContext, NDIS_HANDLE) {
    auto* a = static_cast<AdapterContext*>(WorkItemContext);
    RunWatchdog(a);
    ClearFlags(a, FLAG_WATCHDOG_QUEUED);
    InterlockedExchange(&a->watchdogQueued, 0);
    EndDataPathWork(a, WORK_WATCHDOG);
}
