#pragma once
// PHY bring-up and the media mode. Every call blocks and sleeps at passive level; 0 is success.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"

// linkDuplex (linkSpeed: LINK_SPEED_*, 0 unknown).
inline constexpr ULONG LINK_DUPLEX_HALF = 1;
inline constexpr ULONG LINK_DUPLEX_FULL = 2;

// The identifier word assembled from PHY registers 2 and 3.
ULONG PhyIdentifierOf(ULONG register2, ULONG register3);

ULONG ApplyPhyModelSettings(AdapterContext* adapter);
ULONG ApplyVtssFixes(AdapterContext* adapter);
ULONG FinishPhyModel14Setup(AdapterContext* adapter);
// PHY set-up, and the link settings applied after every resolved link (the forced mode, the
// flow-control registers and the EEE timers). Each answers 0 or the failing access's status.
ULONG SetupPhy(AdapterContext* adapter);
ULONG ApplyLinkSettings(AdapterContext* adapter);
// The media mode at run time: 0-5 advertise and restart auto-negotiation, 6-11 force the mode.
ULONG SetMediaMode(AdapterContext* adapter, ULONG mode);
