// Stand-ins for the power code, linked only until the real definitions come (theirs are strong
// and replace these).
#include "ethernet/qen1200/windows/ndis6/LinkPeers.h"

#define PEER_FALLBACK __attribute__((weak))

PEER_FALLBACK ULONG SetPhyWakeInterrupts(AdapterContext*, ULONG) { return 0; }
PEER_FALLBACK bool InterruptDrivenReceive(AdapterContext*) { return false; }
PEER_FALLBACK NDIS_STATUS ApplySetPower(AdapterContext*, NDIS_OID_REQUEST*) { return NDIS_STATUS_NOT_SUPPORTED; }
PEER_FALLBACK NDIS_STATUS SetWakePattern(AdapterContext*, NDIS_OID_REQUEST*) { return NDIS_STATUS_NOT_SUPPORTED; }
