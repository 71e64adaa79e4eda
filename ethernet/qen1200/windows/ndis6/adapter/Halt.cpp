// Halt: the adapter's work and the stack's buffers run out before anything of the record goes.
#include "ethernet/qen1200/windows/ndis6/adapter/Miniport.h"
#include "ethernet/qen1200/windows/ndis6/adapter/MiniportSteps.h"
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"
#include "ethernet/qen1200/windows/ndis6/base/AdapterLife.h"
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "ethernet/qen1200/windows/ndis6/control/ControlDevice.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkQuery.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "ethernet/qen1200/windows/ndis6/rx/RxPath.h"
#include "ethernet/qen1200/windows/ndis6/tx/TxPath.h"
#include "ethernet/qen1200/windows/ndis6/usb/ControlBlocks.h"

namespace {

constexpr UINT kWorkWaitMs = 45000;
constexpr ULONG kStepWorkWait = 7, kStepSendWait = 8, kStepDeconfigure = 9, kStepBlocksWait = 11;
constexpr ULONG kRecoveryRounds = 500;

// The wait for the outstanding work ran out once more: the state it reports.
void LogWorkStillOutstanding(AdapterContext* a) {
    const auto q = [a](int kind) { return static_cast<ULONG>(ReadNoFence(&a->workQueuedCount[kind])); };
    const auto r = [a](int kind) { return static_cast<ULONG>(ReadNoFence(&a->workRunCount[kind])); };
    WriteEventLog(a->adapterHandle, EVENT_WAIT_EVENT_TIMED_OUT, kStepWorkWait, AdapterFlags(a),
                  static_cast<ULONG>(ReadNoFence(&a->outstandingWork)), q(WORK_RESET), r(WORK_RESET),
                  q(WORK_USB_RECOVERY), r(WORK_USB_RECOVERY), q(WORK_WATCHDOG), r(WORK_WATCHDOG), q(WORK_OID_SET),
                  r(WORK_OID_SET), q(WORK_SEND), r(WORK_SEND), q(WORK_RX_SUBMIT), r(WORK_RX_SUBMIT),
                  q(WORK_RX_INDICATE), r(WORK_RX_INDICATE), q(WORK_INT_SUBMIT), r(WORK_INT_SUBMIT));
}

void StopPaths(AdapterContext* a) {
    if (a->watchdogTimer) StopWatchdogTimer(a);
    if (!a->pathsStarted) return;
    StopInterruptPipe(a);
    StopReceive(a);
    StopTransmit(a);
    AbortQueuedSends(a);
}

// Work still running uses the record, its work items and pools: halt frees nothing under it.
void WaitForWork(AdapterContext* a) {
    ReleaseOutstandingWork(a);  // the adapter's own reference
    while (!NdisWaitEvent(&a->workIdleEvent, kWorkWaitMs)) LogWorkStillOutstanding(a);
}

bool BlocksHome(AdapterContext* a) {
    // Each look also settles what completed since the last one.
    const bool tx = TcbsHome(a), rx = RcbsHome(a), irq = IcbsHome(a);
    return tx && rx && irq;
}

void AbortPipes(AdapterContext* a) {
    for (WDFUSBPIPE pipe : {a->bulkOutPipe, a->bulkInPipe, a->interruptPipe})
        if (pipe) WdfUsbTargetPipeAbortSynchronously(pipe, WDF_NO_HANDLE, nullptr);
}

// The stops end their waits at a bound, but a completion whose routine has not run yet (or has not
// finished) still holds its block, its request and the record: the pools go only once every block is
// home. The requests still out are cancelled; the wait has no bound and reports every second.
void WaitForControlBlocks(AdapterContext* a) {
    if (BlocksHome(a)) return;
    AbortPipes(a);
    for (ULONG round = 1; !BlocksHome(a); ++round) {
        NdisMSleep(STACK_WAIT_ROUND_US);
        if (round % STACK_WAIT_ROUNDS_PER_REPORT != 0) continue;
        WriteEventLog(a->adapterHandle, EVENT_RESOURCE_NOT_RETURNED, kStepBlocksWait,
                      static_cast<ULONG>(ReadNoFence(&a->inFlightTcbCount)),
                      static_cast<ULONG>(ReadNoFence(&a->inFlightRcbCount)),
                      static_cast<ULONG>(ReadNoFence(&a->inFlightIcbCount)));
        AbortPipes(a);
    }
}

// Deconfigures the device unless it is gone, then deletes the framework device with its USB target.
void ReleaseUsbDevice(AdapterContext* a) {
    if (a->usbDevice && !TestFlags(a, FLAG_DEVICE_GONE)) {
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_DECONFIG(&params);
        if (!NT_SUCCESS(WdfUsbTargetDeviceSelectConfig(a->usbDevice, WDF_NO_OBJECT_ATTRIBUTES, &params)))
            WriteEventLog(a->adapterHandle, EVENT_USB_SETUP_FAILED, kStepDeconfigure);
    }
    if (a->wdfDevice) WdfObjectDelete(reinterpret_cast<WDFOBJECT>(a->wdfDevice));
    a->wdfDevice = nullptr;
    a->usbDevice = nullptr;
}

}  // namespace

VOID MiniportHaltEx(NDIS_HANDLE MiniportAdapterContext, NDIS_HALT_ACTION) {
    auto* a = static_cast<AdapterContext*>(MiniportAdapterContext);
    if (a->DrvCmdMode != 0)
        MarkAdapterHalting(a);
    else
        SetFlags(a, FLAG_HALTING);
    CompletePendedLinkQuery(a);

    for (ULONG round = 0;
         round < kRecoveryRounds && (TestFlags(a, FLAG_USB_RECOVERY) || ReadNoFence(&a->usbRecoveryQueued)); ++round)
        NdisMSleep(STACK_WAIT_ROUND_US);

    StopPaths(a);
    if (!TestFlags(a, FLAG_DEVICE_GONE)) MiniportShutdown(a, NdisShutdownPowerOff);

    WaitForWork(a);
    WaitForStackBuffers(a, kStepSendWait);
    if (a->pathsStarted) WaitForControlBlocks(a);
    if (a->DrvCmdMode != 0) DeregisterControlDevice(a);

    FreeRcbPool(a);
    FreeTcbPool(a);
    FreeIcbPool(a);
    ReleaseUsbDevice(a);
    FreeAdapterContext(a);
}
