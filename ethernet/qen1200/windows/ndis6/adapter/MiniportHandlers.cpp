// The handlers NDIS calls on a running adapter that have no file of their own: the data path's
// are in Tx*.cpp and Rx*.cpp, reset and OID requests in Reset.cpp and Oid*.cpp, pause, restart and
// the device events in Pause.cpp, Restart.cpp and DevicePnp.cpp.
#include "ethernet/qen1200/windows/ndis6/adapter/Miniport.h"
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

BOOLEAN MiniportCheckForHang(NDIS_HANDLE MiniportAdapterContext) {
    const ULONG flags = AdapterFlags(static_cast<AdapterContext*>(MiniportAdapterContext));
    return (flags & FLAG_HARDWARE_ERROR) && !(flags & FLAG_INITIALISING) ? TRUE : FALSE;
}

// No device access: the system may be going down with the device in any state.
VOID MiniportShutdown(NDIS_HANDLE MiniportAdapterContext, NDIS_SHUTDOWN_ACTION) {
    auto* a = static_cast<AdapterContext*>(MiniportAdapterContext);
    ClearFlags(a, FLAG_INT_PIPE_RUNNING | FLAG_RX_RUNNING | FLAG_TX_READY | FLAG_TIMER_ARMED);
    SetFlags(a, FLAG_RX_STOPPED);
}
