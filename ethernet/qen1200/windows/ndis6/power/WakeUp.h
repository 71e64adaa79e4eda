#pragma once
// Power transitions and the wake logic: what the controller and its PHY are set to before the
// device sleeps, and what is found and restored when it comes back.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

// wakeUpEnable bits (OID_PNP_ENABLE_WAKE_UP as the driver keeps it).
inline constexpr ULONG WAKE_ENABLE_PATTERN = 0x2;
inline constexpr ULONG WAKE_ENABLE_MAGIC = 0x4;
inline constexpr ULONG WAKE_ENABLE_LINK_CHANGE = 0x20;

ULONG ConfigureWakeUp(AdapterContext* adapter);
// state 0 (D0) to 3 (D3); 0 for success.
ULONG SetDevicePowerState(AdapterContext* adapter, ULONG state);
// A sleeping PHY woken and marked awake (no access for PHYs the driver does not know).
ULONG WakeSleepingPhy(AdapterContext* adapter);
// The deferred OID_PNP_SET_POWER, run by the OID set work item.
NDIS_STATUS ApplySetPower(AdapterContext* adapter, NDIS_OID_REQUEST* request);
