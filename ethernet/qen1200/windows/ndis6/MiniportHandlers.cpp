// The handlers NDIS calls on a running adapter. Those that need the data path answer with a
// failure until it exists; reset and OID requests have files of their own.
#include "ethernet/qen1200/windows/ndis6/AdapterContext.h"
#include "ethernet/qen1200/windows/ndis6/Miniport.h"

NDIS_STATUS MiniportPause(NDIS_HANDLE, PNDIS_MINIPORT_PAUSE_PARAMETERS) { return NDIS_STATUS_FAILURE; }

NDIS_STATUS MiniportRestart(NDIS_HANDLE, PNDIS_MINIPORT_RESTART_PARAMETERS) { return NDIS_STATUS_FAILURE; }

VOID MiniportSendNetBufferLists(NDIS_HANDLE, PNET_BUFFER_LIST, NDIS_PORT_NUMBER, ULONG) {}

VOID MiniportReturnNetBufferLists(NDIS_HANDLE, PNET_BUFFER_LIST, ULONG) {}

VOID MiniportCancelSend(NDIS_HANDLE, PVOID) {}

VOID MiniportDevicePnPEvent(NDIS_HANDLE, PNET_DEVICE_PNP_EVENT) {}

BOOLEAN MiniportCheckForHang(NDIS_HANDLE MiniportAdapterContext) {
    const ULONG flags = AdapterFlags(static_cast<AdapterContext*>(MiniportAdapterContext));
    return (flags & FLAG_HARDWARE_ERROR) && !(flags & FLAG_INITIALISING) ? TRUE : FALSE;
}

VOID MiniportShutdown(NDIS_HANDLE MiniportAdapterContext, NDIS_SHUTDOWN_ACTION) {
    auto* a = static_cast<AdapterContext*>(MiniportAdapterContext);
    ClearFlags(a, FLAG_INT_PIPE_RUNNING | FLAG_RX_RUNNING | FLAG_TX_READY | FLAG_TIMER_ARMED);
    SetFlags(a, FLAG_RX_STOPPED);
}
