#pragma once
// The USB binding of the adapter and the two USB services of the run-time paths.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

NTSTATUS InitializeUsbTarget(AdapterContext* adapter);
// Abort, then up to three resets 10 ms apart.
NTSTATUS ResetUsbPipe(AdapterContext* adapter, WDFUSBPIPE pipe);
// Success only while the port reports the device connected.
inline constexpr ULONG USB_PORT_ENABLED = 0x1, USB_PORT_CONNECTED = 0x2, USB_PORT_USABLE = 0x3;
NTSTATUS GetUsbPortStatus(AdapterContext* adapter, ULONG* portStatus);
