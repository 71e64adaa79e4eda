// Adapter initialisation and halt, as far as the adapter record and its registration reach.
#include "ethernet/qen1200/windows/ndis6/AdapterContext.h"
#include "ethernet/qen1200/windows/ndis6/AdapterParameters.h"
#include "ethernet/qen1200/windows/ndis6/ControlBlocks.h"
#include "ethernet/qen1200/windows/ndis6/ControlDevice.h"
#include "ethernet/qen1200/windows/ndis6/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/EventLog.h"
#include "ethernet/qen1200/windows/ndis6/MacBringUp.h"
#include "ethernet/qen1200/windows/ndis6/Miniport.h"
#include "ethernet/qen1200/windows/ndis6/UsbTransport.h"

namespace {

constexpr NDIS_INTERFACE_TYPE kInterfaceType = 16;
constexpr UINT kHaltIdleWaitMs = 45000;
constexpr ULONG kHaltStepWorkWait = 7;
constexpr ULONG kHaltStepDeconfigure = 9;
constexpr ULONG kStepMiniportDevice = 1;

// Only SurpriseRemoveOK is needed before the registration attributes.
void ReadEarlyKeywords(AdapterContext* a) {
    NDIS_HANDLE configuration = OpenAdapterConfiguration(a);
    if (!configuration) WriteEventLog(a->adapterHandle, EVENT_REGISTRY_OPEN_FAILED);
    ReadKeyword(a, configuration, *FindKeywordRow(u"SurpriseRemoveOK"));
    if (configuration) NdisCloseConfiguration(configuration);
}

NDIS_STATUS CreateMiniportDevice(AdapterContext* a) {
    const NTSTATUS status = WdfDeviceMiniportCreate(WdfGetDriver(), WDF_NO_OBJECT_ATTRIBUTES, a->functionalDeviceObject,
                                                    a->nextDeviceObject, a->physicalDeviceObject, &a->wdfDevice);
    if (!NT_SUCCESS(status)) {
        a->wdfDevice = nullptr;
        WriteEventLog(a->adapterHandle, EVENT_INITIALIZATION_FAILED, kStepMiniportDevice);
        return NDIS_STATUS_FAILURE;
    }
    a->powerProfile = 1;
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS SetRegistrationAttributes(AdapterContext* a) {
    NDIS_MINIPORT_ADAPTER_ATTRIBUTES attributes{};
    auto& r = attributes.RegistrationAttributes;
    r.Header = {NDIS_OBJECT_TYPE_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES,
                NDIS_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES_REVISION_1,
                NDIS_SIZEOF_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES_REVISION_1};
    r.MiniportAdapterContext = a;
    r.AttributeFlags = NDIS_MINIPORT_ATTRIBUTES_NDIS_WDM;
    if (a->SurpriseRemoveOK) r.AttributeFlags |= NDIS_MINIPORT_ATTRIBUTES_SURPRISE_REMOVE_OK;
    r.CheckForHangTimeInSeconds = 0;
    r.InterfaceType = kInterfaceType;
    return NdisMSetMiniportAttributes(a->adapterHandle, &attributes);
}

// Halt's wait for the outstanding work ran out: the state it reports, then it goes on.
void LogWorkStillOutstanding(AdapterContext* a) {
    const auto q = [a](int kind) { return static_cast<ULONG>(a->workQueuedCount[kind]); };
    const auto r = [a](int kind) { return static_cast<ULONG>(a->workRunCount[kind]); };
    WriteEventLog(a->adapterHandle, EVENT_WAIT_EVENT_TIMED_OUT, kHaltStepWorkWait, AdapterFlags(a),
                  static_cast<ULONG>(a->outstandingWork), q(WORK_RESET), r(WORK_RESET), q(WORK_USB_RECOVERY),
                  r(WORK_USB_RECOVERY), q(WORK_WATCHDOG), r(WORK_WATCHDOG), q(WORK_OID_SET), r(WORK_OID_SET),
                  q(WORK_SEND), r(WORK_SEND), q(WORK_RX_SUBMIT), r(WORK_RX_SUBMIT), q(WORK_RX_INDICATE),
                  r(WORK_RX_INDICATE), q(WORK_INT_SUBMIT), r(WORK_INT_SUBMIT));
}

// The three control-block pools, in the order initialisation builds them.
NDIS_STATUS AllocatePools(AdapterContext* a) {
    if (!NT_SUCCESS(AllocateIcbPool(a)) || !NT_SUCCESS(AllocateTcbPool(a)) || !NT_SUCCESS(AllocateRcbPool(a)))
        return NDIS_STATUS_RESOURCES;
    return NDIS_STATUS_SUCCESS;
}

// Frees what the pool allocations built (each does nothing for a pool never built).
void FreePools(AdapterContext* a) {
    FreeTcbPool(a);
    FreeIcbPool(a);
    FreeRcbPool(a);
}

// Deconfigures the device unless it is gone, then deletes the framework device with its USB target.
void ReleaseUsbDevice(AdapterContext* a) {
    if (a->usbDevice && !TestFlags(a, FLAG_DEVICE_GONE)) {
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_DECONFIG(&params);
        if (!NT_SUCCESS(WdfUsbTargetDeviceSelectConfig(a->usbDevice, WDF_NO_OBJECT_ATTRIBUTES, &params)))
            WriteEventLog(a->adapterHandle, EVENT_USB_SETUP_FAILED, kHaltStepDeconfigure);
    }
    if (a->wdfDevice) WdfObjectDelete(reinterpret_cast<WDFOBJECT>(a->wdfDevice));
    a->wdfDevice = nullptr;
    a->usbDevice = nullptr;
}

}  // namespace

NDIS_STATUS MiniportInitializeEx(NDIS_HANDLE MiniportAdapterHandle, NDIS_HANDLE, PNDIS_MINIPORT_INIT_PARAMETERS) {
    AdapterContext* a = nullptr;
    NDIS_STATUS status = AllocateAdapterContext(MiniportAdapterHandle, &a);
    if (status == NDIS_STATUS_SUCCESS) {
        SetFlags(a, FLAG_INITIALISING);
        NdisMGetDeviceProperty(MiniportAdapterHandle, &a->physicalDeviceObject, &a->functionalDeviceObject,
                               &a->nextDeviceObject, nullptr, nullptr);
        ReadEarlyKeywords(a);
        status = SetRegistrationAttributes(a);
    }
    if (status == NDIS_STATUS_SUCCESS) status = CreateMiniportDevice(a);
    if (status == NDIS_STATUS_SUCCESS && !NT_SUCCESS(InitializeUsbTarget(a))) status = NDIS_STATUS_FAILURE;
    if (status == NDIS_STATUS_SUCCESS) {
        ReadMachineOverrides(a);
        status = ReadAdapterParameters(a);
    }
    if (status == NDIS_STATUS_SUCCESS) status = AllocatePools(a);
    if (status == NDIS_STATUS_SUCCESS) {
        SetFlags(a, FLAG_MEDIA_DISCONNECTED);
        if (InitializeHardware(a) != 0) status = NDIS_STATUS_FAILURE;
    }
    // The control device does not decide the adapter's start: without it the adapter still runs.
    if (status == NDIS_STATUS_SUCCESS && a->DrvCmdMode != 0) RegisterControlDevice(a);
    if (status == NDIS_STATUS_SUCCESS) {
        a->pauseState = PAUSE_STATE_RUNNING;
        ClearFlags(a, FLAG_INITIALISING);
    }
    if (status != NDIS_STATUS_SUCCESS && a) {
        ClearFlags(a, FLAG_INITIALISING);
        MiniportHaltEx(a, NdisHaltDeviceInitializationFailed);
    }
    return status;
}

VOID MiniportHaltEx(NDIS_HANDLE MiniportAdapterContext, NDIS_HALT_ACTION) {
    auto* a = static_cast<AdapterContext*>(MiniportAdapterContext);
    if (a->DrvCmdMode != 0)
        MarkAdapterHalting(a);
    else
        SetFlags(a, FLAG_HALTING);

    for (int round = 0; round < 500 && (TestFlags(a, FLAG_USB_RECOVERY) || a->usbRecoveryQueued); ++round)
        NdisMSleep(10000);

    if (a->watchdogTimer) NdisCancelTimerObject(a->watchdogTimer);
    ClearFlags(a, FLAG_TIMER_ARMED);

    if (!TestFlags(a, FLAG_DEVICE_GONE)) MiniportShutdown(a, NdisShutdownPowerOff);

    ReleaseOutstandingWork(a);  // the adapter's own reference
    const BOOLEAN idle = NdisWaitEvent(&a->workIdleEvent, kHaltIdleWaitMs);
    if (a->DrvCmdMode != 0) DeregisterControlDevice(a);
    if (!idle) {
        LogWorkStillOutstanding(a);
        // Work still holds the record: it is not freed under that work. The timer is halt's own
        // (stopped above); the record and its work items go with the last piece of work.
        if (a->watchdogTimer) NdisFreeTimerObject(a->watchdogTimer);
        a->watchdogTimer = nullptr;
        FreePools(a);
        ReleaseUsbDevice(a);  // work still running finds no device and fails its accesses
        if (InterlockedCompareExchange(&a->haltHandoff, HALT_HANDOFF_HALT_LEFT_IT, HALT_HANDOFF_NONE) ==
            HALT_HANDOFF_NONE)
            return;
        // The count reached 0 just now: the event it sets is the work's last touch of the record.
        NdisWaitEvent(&a->workIdleEvent, 0);
    }
    FreePools(a);
    ReleaseUsbDevice(a);
    FreeAdapterContext(a);
}
