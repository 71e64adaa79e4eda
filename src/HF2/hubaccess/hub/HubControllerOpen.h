#pragma once
#include "src/HF2/hubaccess/base/HubTypes.h"

// Opens the hub controller on a port of the record's hub and initialises WinUSB on it: the WinUSB
// handle (0 when WinUSB could not be initialised), or INVALID_HANDLE_VALUE when the controller could
// not be opened. Retries a failed driver-key request every 500 ms until g_HubOpenTimeout has passed;
// a port device without a driver fails at once.
WINUSB_INTERFACE_HANDLE OpenHceWinUsb(ULONG port, HubRecord* record);
