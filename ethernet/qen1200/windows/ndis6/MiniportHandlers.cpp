// The handlers NDIS calls on a running adapter that have no file of their own: the data path's
// are in Tx*.cpp and Rx*.cpp, reset and OID requests in Reset.cpp and Oid*.cpp.
#include "ethernet/qen1200/windows/ndis6/AdapterContext.h"
#include "ethernet/qen1200/windows/ndis6/Miniport.h"

NDIS_STATUS MiniportPause(NDIS_HANDLE, PNDIS_MINIPORT_PAUSE_PARAMETERS) { return NDIS_STATUS_FAILURE; }

NDIS_STATUS MiniportRestart(NDIS_HANDLE, PNDIS_MINIPORT_RESTART_PARAMETERS) { return NDIS_STATUS_FAILURE; }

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
