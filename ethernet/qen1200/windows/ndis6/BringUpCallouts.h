#pragma once
// What the bring-up calls of the link handling, the power handling and the receive filter.
#include "ethernet/qen1200/windows/ndis6/AdapterContext.h"

// Reports the media state after the media-disconnected flag changed.
ULONG UpdateLinkState(AdapterContext* adapter);
// Programs the PHY's interrupt mask for the wake sources (mode 0: none).
ULONG SetPhyWakeInterrupts(AdapterContext* adapter, ULONG mode);
// Writes the wake-pattern slots' configuration and mask words.
ULONG ProgramWakeFilters(AdapterContext* adapter);
// Writes the multicast hash table and applies the current packet filter.
ULONG RestoreReceiveFilter(AdapterContext* adapter);
// Clears the count of corrupted receive transfers.
VOID ClearCorruptReceiveCount(AdapterContext* adapter);
