#pragma once
// The miniport registration, driver-wide: DriverEntry (adapter/) makes it and unloading drops it;
// the control device (control/) registers with it.
#include "platform/wdk/wdk.h"

inline NDIS_HANDLE g_MiniportDriverHandle = nullptr;
