// Stand-ins for the transmit, receive and power code, linked only until the real
// definitions come (theirs are strong and replace these): the paths
// start and stop at once, and nothing is waiting.
#include "ethernet/qen1200/windows/ndis6/LinkPeers.h"

#define PEER_FALLBACK __attribute__((weak))

PEER_FALLBACK ULONG SetPhyWakeInterrupts(AdapterContext*, ULONG) { return 0; }
PEER_FALLBACK ULONG StartTransmit(AdapterContext*) { return 0; }
PEER_FALLBACK VOID StopTransmit(AdapterContext*) {}
PEER_FALLBACK VOID AbortQueuedSends(AdapterContext*) {}
PEER_FALLBACK ULONG ResetTxFifo(AdapterContext*) { return 0; }
PEER_FALLBACK ULONG StartReceive(AdapterContext*) { return 0; }
PEER_FALLBACK ULONG StopReceive(AdapterContext*, ULONG) { return 0; }
PEER_FALLBACK ULONG StopAndResetReceive(AdapterContext*) { return 0; }
PEER_FALLBACK VOID ProcessCompletedRcbs(AdapterContext*) {}
PEER_FALLBACK VOID QueueRcbSubmit(AdapterContext*) {}
PEER_FALLBACK VOID QueueReceiveIndicate(AdapterContext*) {}
PEER_FALLBACK bool CompletedRcbsWaiting(AdapterContext*) { return false; }
PEER_FALLBACK VOID ResetReceiveSequence(AdapterContext*) {}
PEER_FALLBACK bool InterruptDrivenReceive(AdapterContext*) { return false; }
PEER_FALLBACK NDIS_STATUS ApplySetPower(AdapterContext*, NDIS_OID_REQUEST*) { return NDIS_STATUS_NOT_SUPPORTED; }
PEER_FALLBACK NDIS_STATUS SetWakePattern(AdapterContext*, NDIS_OID_REQUEST*) { return NDIS_STATUS_NOT_SUPPORTED; }
