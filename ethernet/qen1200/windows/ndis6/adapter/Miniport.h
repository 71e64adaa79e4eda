#pragma once
// The miniport's entry points and handlers (the send, return and OID handlers are their paths':
// tx/TxPath.h, rx/RxPath.h, oid/Oid.h).
#include "platform/wdk/wdk.h"

// Driver-wide: the framework driver (the miniport registration is base/MiniportDriver.h's).
extern WDFDRIVER g_WdfDriver;

extern "C" DRIVER_INITIALIZE DriverEntry;
MINIPORT_UNLOAD MiniportDriverUnload;
MINIPORT_INITIALIZE MiniportInitializeEx;
MINIPORT_HALT MiniportHaltEx;
MINIPORT_PAUSE MiniportPause;
MINIPORT_RESTART MiniportRestart;
MINIPORT_CHECK_FOR_HANG MiniportCheckForHang;
MINIPORT_RESET MiniportReset;
MINIPORT_DEVICE_PNP_EVENT_NOTIFY MiniportDevicePnPEvent;
MINIPORT_SHUTDOWN MiniportShutdown;
