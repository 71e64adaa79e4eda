#pragma once
// What link, reset, recovery and the watchdog call of the bring-up, PHY, transmit, receive and
// power code. Each answers 0 for success and 1 (or a platform status) for failure.
#include "ethernet/qen1200/windows/ndis6/AdapterContext.h"
#include "ethernet/qen1200/windows/ndis6/MacBringUp.h"
#include "ethernet/qen1200/windows/ndis6/PhySetup.h"

// Power management.
ULONG SetPhyWakeInterrupts(AdapterContext* adapter, ULONG mode);

// Transmit path.
ULONG StartTransmit(AdapterContext* adapter);
VOID StopTransmit(AdapterContext* adapter);
VOID AbortQueuedSends(AdapterContext* adapter);
ULONG ResetTxFifo(AdapterContext* adapter);

// Receive path. QueueRcbSubmit and QueueReceiveIndicate take their item's queued word by exchange
// and count the outstanding work themselves.
ULONG StartReceive(AdapterContext* adapter);
ULONG StopReceive(AdapterContext* adapter, ULONG flags);
ULONG StopAndResetReceive(AdapterContext* adapter);
VOID ProcessCompletedRcbs(AdapterContext* adapter);
VOID QueueRcbSubmit(AdapterContext* adapter);
VOID QueueReceiveIndicate(AdapterContext* adapter);
bool CompletedRcbsWaiting(AdapterContext* adapter);
VOID ResetReceiveSequence(AdapterContext* adapter);
bool InterruptDrivenReceive(AdapterContext* adapter);

// Power management: the deferred OID_PNP_SET_POWER and the wake-pattern sets.
NDIS_STATUS ApplySetPower(AdapterContext* adapter, NDIS_OID_REQUEST* request);
NDIS_STATUS SetWakePattern(AdapterContext* adapter, NDIS_OID_REQUEST* request);
