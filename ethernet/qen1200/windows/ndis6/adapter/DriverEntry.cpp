// Loading and unloading: the KMDF driver object in miniport mode and the NDIS 6.0 registration.
#include "ethernet/qen1200/windows/ndis6/adapter/Miniport.h"
#include "ethernet/qen1200/windows/ndis6/base/MiniportDriver.h"
#include "ethernet/qen1200/windows/ndis6/oid/Oid.h"
#include "ethernet/qen1200/windows/ndis6/rx/RxPath.h"
#include "ethernet/qen1200/windows/ndis6/tx/TxPath.h"

// Creates the framework driver object first and then registers the miniport handlers with NDIS,
// which from then on drives the adapter through them. The framework object has no device-add
// callback; its devices are created during miniport initialisation. Both handles are globals, set
// here and cleared on unload or when registration fails.
WDFDRIVER g_WdfDriver = nullptr;

namespace {
// The major version is in the high word and the minor in the low: 0x00050001 (5.1) is refused,
// 0x0006001E (6.30) passes.
constexpr UINT kNdis60 = 0x00060000;
constexpr UCHAR kDriverMajor = 3;
constexpr UCHAR kDriverMinor = 5;
}  // namespace

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject,
                                                                       PUNICODE_STRING RegistryPath) {
    if (NdisGetVersion() < kNdis60) return STATUS_UNSUCCESSFUL;

    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, nullptr);
    // NDIS owns the driver object's dispatch table; this flag keeps the framework from replacing
    // its entries.
    config.DriverInitFlags |= WdfDriverInitNoDispatchOverride;
    NTSTATUS status = WdfDriverCreate(DriverObject, RegistryPath, WDF_NO_OBJECT_ATTRIBUTES, &config, &g_WdfDriver);
    if (!NT_SUCCESS(status)) return status;

    NDIS_MINIPORT_DRIVER_CHARACTERISTICS chars{};
    chars.Header = {NDIS_OBJECT_TYPE_MINIPORT_DRIVER_CHARACTERISTICS, NDIS_MINIPORT_DRIVER_CHARACTERISTICS_REVISION_1,
                    NDIS_SIZEOF_MINIPORT_DRIVER_CHARACTERISTICS_REVISION_1};
    // The handlers follow the 6.0 contract, so the version stays 6.0 on a newer NDIS too and has
    // to agree with the revision 1 header above.
    chars.MajorNdisVersion = 6;
    chars.MinorNdisVersion = 0;
    chars.MajorDriverVersion = kDriverMajor;
    chars.MinorDriverVersion = kDriverMinor;
    // Goes with the WDM attribute that initialisation sets for each adapter; the miniport reaches
    // its hardware through a lower driver, not through NDIS.
    chars.Flags = NDIS_WDM_DRIVER;
    chars.SetOptionsHandler = nullptr;
    chars.InitializeHandlerEx = MiniportInitializeEx;
    chars.HaltHandlerEx = MiniportHaltEx;
    chars.UnloadHandler = MiniportDriverUnload;
    chars.PauseHandler = MiniportPause;
    chars.RestartHandler = MiniportRestart;
    chars.OidRequestHandler = MiniportOidRequest;
    chars.SendNetBufferListsHandler = MiniportSendNetBufferLists;
    chars.ReturnNetBufferListsHandler = MiniportReturnNetBufferLists;
    chars.CancelSendHandler = MiniportCancelSend;
    chars.CheckForHangHandlerEx = MiniportCheckForHang;
    chars.ResetHandlerEx = MiniportReset;
    chars.DevicePnPEventNotifyHandler = MiniportDevicePnPEvent;
    chars.ShutdownHandlerEx = MiniportShutdown;
    chars.CancelOidRequestHandler = MiniportCancelOidRequest;

    status = NdisMRegisterMiniportDriver(DriverObject, RegistryPath, nullptr, &chars, &g_MiniportDriverHandle);
    if (status != NDIS_STATUS_SUCCESS) {
        // A failed entry leaves nothing behind: the framework driver object goes too.
        g_MiniportDriverHandle = nullptr;
        // The unload handler is not called after a failed entry, so the framework object must be
        // released here.
        WdfDriverMiniportUnload(g_WdfDriver);
        g_WdfDriver = nullptr;
    }
    return status;
}

VOID MiniportDriverUnload(PDRIVER_OBJECT) {
    // In miniport mode the framework does not unload itself, so this call is required. It comes
    // before the deregistration, and each handle is cleared once its owner has let go.
    WdfDriverMiniportUnload(WdfGetDriver());
    g_WdfDriver = nullptr;
    NdisMDeregisterMiniportDriver(g_MiniportDriverHandle);
    g_MiniportDriverHandle = nullptr;
}
