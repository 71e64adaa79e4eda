#pragma once
// The adapter's view of the link: the negotiated settings, the reset hand-over and the NDIS indication.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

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
