#pragma once
// What a path may ask of the adapter's life. The rooms stand on floors: base/ (the record, the
// pended OID request's slot) < device/ (registers, data port, EEPROM, OTP, PHY access, statistics)
// < usb/ (the USB binding, the control-block pools, the work items of the data path) < rx/, tx/
// (with the interrupt pipe in rx/) < link/ (the PHY, the link state and the link queries) < power/
// < oid/ and control/ < adapter/ (initialisation, halt, reset, USB recovery, the watchdog). Calls
// go down; rooms of one floor do not call each other. The only ones that go up are declared here:
// power/ stops and starts the watchdog, brings the hardware up again and starts a reset; usb/ hands
// USB recovery's work item to NDIS. Beside them, the owed reset's completion that a link change
// makes (the ground's own). This is the one header of the driver that declares what another room
// defines.
//
// The room pairs that still call each other both ways:
//   - power/ and adapter/: a power transition stops and restarts the watchdog, brings the hardware
//     up again on the return to D0 and, when that fails, starts a reset;
//   - usb/ and adapter/: QueueUsbRecovery (usb/DataPathWork.cpp) hands UsbRecoveryWorkItem to NDIS.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

// adapter/Reset.cpp. Starts a reset: the completion is owed from here on. MiniportReset holds
// adapterLock around it. completionOwed: NDIS waits for the completion (MiniportReset); the power
// code passes false.
NDIS_STATUS StartReset(AdapterContext* adapter, bool completionOwed);

// base/AdapterContext.cpp. Completes an owed reset once: the owed mark is tested and cleared under
// adapterLock, the completion made outside it. Does nothing when none is owed.
VOID CompleteOwedReset(AdapterContext* adapter, NDIS_STATUS status);

// adapter/Watchdog.cpp. The one-second timer: the stop waits up to 1 s for a queued run, and
// answers STATUS_UNSUCCESSFUL when it is still queued.
VOID StartWatchdogTimer(AdapterContext* adapter);
NTSTATUS StopWatchdogTimer(AdapterContext* adapter);

// adapter/InitializeHardware.cpp. The MAC, the PHY and the receive filter set up: 0 on success, 1
// or a register failure otherwise; the address, LTM and PHY settings are loaded only while the
// adapter is initialising.
ULONG InitializeHardware(AdapterContext* adapter);

// adapter/UsbRecovery.cpp. Queued only by QueueUsbRecovery (usb/DataPathWork.h).
NDIS_IO_WORKITEM_FUNCTION UsbRecoveryWorkItem;
