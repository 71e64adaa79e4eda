// Adapter initialisation: every step in its order, and on any failure the halt of what was built.
#include "ethernet/qen1200/windows/ndis6/adapter/AdapterParameters.h"
#include "ethernet/qen1200/windows/ndis6/adapter/Miniport.h"
#include "ethernet/qen1200/windows/ndis6/adapter/MiniportSteps.h"
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"
#include "ethernet/qen1200/windows/ndis6/base/AdapterLife.h"
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "ethernet/qen1200/windows/ndis6/control/ControlDevice.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "ethernet/qen1200/windows/ndis6/oid/Oid.h"
#include "ethernet/qen1200/windows/ndis6/power/WakePatterns.h"
#include "ethernet/qen1200/windows/ndis6/rx/RxPath.h"
#include "ethernet/qen1200/windows/ndis6/tx/TxPath.h"
#include "ethernet/qen1200/windows/ndis6/usb/ControlBlocks.h"
#include "ethernet/qen1200/windows/ndis6/usb/UsbTransport.h"

namespace {

// Builds an adapter through a chain in which a step runs only while the status is still success,
// because later steps use what earlier ones left in the record. Registration with NDIS comes
// first, then the framework device, the keywords, the pools, the hardware, the data paths and
// finally the attributes that describe the result. A failure at any point after the record exists
// goes to MiniportHaltEx, which works out from pathsStarted and the handles in the record what
// there is to undo.
constexpr NDIS_INTERFACE_TYPE kInterfaceType = 16;
constexpr ULONG kStepMiniportDevice = 1;
constexpr ULONG kEthernetHeader = 14;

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
        // Halt deletes the framework device whenever this handle is not null, so a failed create
        // must leave it null.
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
    // This pointer is what NDIS passes to the miniport's handlers from now on.
    r.MiniportAdapterContext = a;
    r.AttributeFlags = NDIS_MINIPORT_ATTRIBUTES_NDIS_WDM;
    if (a->SurpriseRemoveOK) r.AttributeFlags |= NDIS_MINIPORT_ATTRIBUTES_SURPRISE_REMOVE_OK;
    r.CheckForHangTimeInSeconds = 0;
    r.InterfaceType = kInterfaceType;
    return NdisMSetMiniportAttributes(a->adapterHandle, &attributes);
}

NDIS_STATUS ReadParameters(AdapterContext* a) {
    // The USB target comes before the keywords because their derivations choose burst sizes and
    // block counts by usbSpeed.
    if (!NT_SUCCESS(InitializeUsbTarget(a))) return NDIS_STATUS_FAILURE;
    ReadMachineOverrides(a);
    const NDIS_STATUS status = ReadAdapterParameters(a);
    // JumboPacket counts the Ethernet header, the MTU does not: 1514 gives 1500.
    a->mtuSize = a->JumboPacket - kEthernetHeader;
    a->lookahead = a->mtuSize;
    return status;
}

// The three control-block pools in their order, then the wake-pattern store.
NDIS_STATUS AllocatePools(AdapterContext* a) {
    // The first pool that fails stops the rest, and the halt that follows frees whatever was
    // allocated.
    if (!NT_SUCCESS(AllocateIcbPool(a)) || !NT_SUCCESS(AllocateTcbPool(a)) || !NT_SUCCESS(AllocateRcbPool(a)))
        return NDIS_STATUS_RESOURCES;
    // ReconcileWake has already zeroed WolPMSettings if the adapter cannot wake the system, so no
    // store is allocated then.
    return a->WolPMSettings ? AllocateWakePatternStore(a) : NDIS_STATUS_SUCCESS;
}

NDIS_STATUS BringUpHardware(AdapterContext* a) {
    // The hash is cleared before InitializeHardware, which copies it into the device.
    NdisZeroMemory(a->multicastHash, sizeof a->multicastHash);
    a->multicastCount = 0;
    SetFlags(a, FLAG_MEDIA_DISCONNECTED);
    return InitializeHardware(a) == 0 ? NDIS_STATUS_SUCCESS : NDIS_STATUS_FAILURE;
}

NDIS_STATUS StartPaths(AdapterContext* a) {
    // The bring-up is over, so from here MiniportCheckForHang may report a hardware error.
    ClearFlags(a, FLAG_INITIALISING);
    // Set before the first start, not after the last: halt stops the paths and waits for their
    // control blocks only when this is true, and a start that fails half way needs both.
    a->pathsStarted = TRUE;
    if (StartTransmit(a) != 0 || StartReceive(a) != 0 || StartInterruptPipe(a) != 0) return NDIS_STATUS_FAILURE;
    return NDIS_STATUS_SUCCESS;
}

// Without PHY management the link is what DefaultLinkStatus says; the watchdog is armed either way.
NDIS_STATUS FixedLinkAndWatchdog(AdapterContext* a) {
    ULONG failed = 0;
    if (a->MdioDisable & 1) {
        if (a->DefaultLinkStatus & 1)
            ClearFlags(a, FLAG_MEDIA_DISCONNECTED);
        else
            SetFlags(a, FLAG_MEDIA_DISCONNECTED);
        // SetGeneralAttributes runs next and would report the speed as unknown while a reset is
        // still marked as requested.
        a->resetState = RESET_STATE_IDLE;
        failed = UpdateLinkState(a);
    }
    // Armed even when the link update failed; the halt that follows stops it again.
    StartWatchdogTimer(a);
    return failed ? NDIS_STATUS_FAILURE : NDIS_STATUS_SUCCESS;
}

NDIS_STATUS SetAttributes(AdapterContext* a) {
    NDIS_STATUS status = SetGeneralAttributes(a);
    // The offload attributes are set only once the general ones are accepted, and only if an
    // offload is configured.
    if (status == NDIS_STATUS_SUCCESS && OffloadConfigured(a)) status = SetOffloadAttributes(a);
    return status;
}

}  // namespace

NDIS_STATUS MiniportInitializeEx(NDIS_HANDLE MiniportAdapterHandle, NDIS_HANDLE, PNDIS_MINIPORT_INIT_PARAMETERS) {
    AdapterContext* a = nullptr;
    // A failure here can still return a record, which is why the last branch tests the pointer as
    // well as the status.
    NDIS_STATUS status = AllocateAdapterContext(MiniportAdapterHandle, &a);
    if (status == NDIS_STATUS_SUCCESS) {
        SetFlags(a, FLAG_INITIALISING);
        NdisMGetDeviceProperty(MiniportAdapterHandle, &a->physicalDeviceObject, &a->functionalDeviceObject,
                               &a->nextDeviceObject, nullptr, nullptr);
        // SurpriseRemoveOK has to be known now, as it becomes a flag in the registration
        // attributes.
        ReadEarlyKeywords(a);
        status = SetRegistrationAttributes(a);
    }
    if (status == NDIS_STATUS_SUCCESS) status = CreateMiniportDevice(a);
    if (status == NDIS_STATUS_SUCCESS) status = ReadParameters(a);
    // The control device does not decide the adapter's start: without it the adapter still runs.
    if (status == NDIS_STATUS_SUCCESS && a->DrvCmdMode != 0) RegisterControlDevice(a);
    if (status == NDIS_STATUS_SUCCESS) status = AllocatePools(a);
    if (status == NDIS_STATUS_SUCCESS) status = BringUpHardware(a);
    if (status == NDIS_STATUS_SUCCESS) status = StartPaths(a);
    if (status == NDIS_STATUS_SUCCESS) status = FixedLinkAndWatchdog(a);
    if (status == NDIS_STATUS_SUCCESS) status = SetAttributes(a);
    if (status == NDIS_STATUS_SUCCESS) {
        a->pauseState = PAUSE_STATE_RUNNING;
        ClearFlags(a, FLAG_INITIALISING);
    } else if (a) {
        ClearFlags(a, FLAG_INITIALISING);
        // Halt frees the record, so nothing may use it after this call.
        MiniportHaltEx(a, NdisHaltDeviceInitializationFailed);
    }
    return status;
}
