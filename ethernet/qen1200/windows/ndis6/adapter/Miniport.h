#pragma once
// The miniport's entry points and handlers.
#include "platform/wdk/wdk.h"

// Driver-wide: the miniport registration (the control device registers with it later).
extern NDIS_HANDLE g_MiniportDriverHandle;
extern WDFDRIVER g_WdfDriver;

extern "C" DRIVER_INITIALIZE DriverEntry;
MINIPORT_UNLOAD MiniportDriverUnload;
MINIPORT_INITIALIZE MiniportInitializeEx;
MINIPORT_HALT MiniportHaltEx;
MINIPORT_PAUSE MiniportPause;
MINIPORT_RESTART MiniportRestart;
MINIPORT_OID_REQUEST MiniportOidRequest;
MINIPORT_SEND_NET_BUFFER_LISTS MiniportSendNetBufferLists;
MINIPORT_RETURN_NET_BUFFER_LISTS MiniportReturnNetBufferLists;
MINIPORT_CANCEL_SEND MiniportCancelSend;
MINIPORT_CHECK_FOR_HANG MiniportCheckForHang;
MINIPORT_RESET MiniportReset;
MINIPORT_DEVICE_PNP_EVENT_NOTIFY MiniportDevicePnPEvent;
MINIPORT_SHUTDOWN MiniportShutdown;
MINIPORT_CANCEL_OID_REQUEST MiniportCancelOidRequest;
