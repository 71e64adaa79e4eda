#pragma once
// The adapter's view of the link, the NDIS reset, USB recovery and the one-second watchdog.
#include "ethernet/qen1200/windows/ndis6/adapter/AdapterContext.h"

inline constexpr ULONG LINK_SPEED_10 = 1, LINK_SPEED_100 = 2, LINK_SPEED_1000_MASTER = 4, LINK_SPEED_1000_SLAVE = 8;
inline constexpr ULONG RESET_STATE_IDLE = 0, RESET_STATE_REQUESTED = 2, RESET_STATE_FAILED = 4;

// Speed, duplex, pause and EEE from a completed negotiation; media flag changes follow.
ULONG ResolveLinkUp(AdapterContext* adapter);
// Side effects of the media flag just changed, the reset hand-over and the NDIS indication.
ULONG UpdateLinkState(AdapterContext* adapter);
VOID IndicateLinkState(AdapterContext* adapter, ULONG state);
// In units of 100 bit/s.
ULONG GetLinkSpeed(AdapterContext* adapter);
// The link-state record as NDIS sees it (indications and the link-state query).
NDIS_LINK_STATE BuildLinkState(AdapterContext* adapter, ULONG state);
ULONG PauseFunctions(const AdapterContext* adapter);
ULONG AutoNegotiationFlags(const AdapterContext* adapter);

// The interrupt pipe (InterruptPipe.cpp); each answers 0 or 1.
ULONG StartInterruptPipe(AdapterContext* adapter);
ULONG StopInterruptPipe(AdapterContext* adapter);
// Whether every ICB is back on the free list and no completion routine is still in the path
// (true without the ICB pool).
bool IcbsHome(AdapterContext* adapter);

// Starts a reset: the completion is owed from here on. MiniportReset holds adapterLock around it.
// completionOwed: NDIS waits for the completion (MiniportReset); the power code passes false.
NDIS_STATUS StartReset(AdapterContext* adapter, bool completionOwed);
// Completes an owed reset once: the owed mark is tested and cleared under adapterLock, the
// completion made outside it. Does nothing when none is owed.
VOID CompleteOwedReset(AdapterContext* adapter, NDIS_STATUS status);
NDIS_IO_WORKITEM_FUNCTION ResetWorkItem;

NDIS_IO_WORKITEM_FUNCTION UsbRecoveryWorkItem;

VOID StartWatchdogTimer(AdapterContext* adapter);
NTSTATUS StopWatchdogTimer(AdapterContext* adapter);
NDIS_IO_WORKITEM_FUNCTION WatchdogWorkItem;

// Completes a link query pended while negotiation or a reset ran (OidRequest.cpp).
VOID CompletePendedLinkQuery(AdapterContext* adapter);
