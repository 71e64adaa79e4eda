#pragma once
// The receive path: every free RCB stays posted on the bulk-in pipe; completions are put back in
// the order of submission, their frames checked, filtered and indicated, straight from the RCB's
// own list when the transfer holds one frame, else copied into packet entries.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"
#include "ethernet/qen1200/windows/ndis6/rx/RxFrame.h"
#include "ethernet/qen1200/windows/ndis6/usb/ControlBlocks.h"

// Each answers 0 or non-zero.
ULONG StartReceive(AdapterContext* adapter);
ULONG StopReceive(AdapterContext* adapter);
ULONG StopAndResetReceive(AdapterContext* adapter);
ULONG ResetRxFifo(AdapterContext* adapter);
ULONG DrainReceive(AdapterContext* adapter);
// RCBs that completed since are held (their submission's reference dropped); answers whether none
// is out and no completion routine is still in the path.
bool RcbsHome(AdapterContext* adapter);
VOID QueueRcbSubmit(AdapterContext* adapter);
VOID ProcessCompletedRcbs(AdapterContext* adapter);

VOID ClearCorruptReceiveCount(AdapterContext* adapter);
MINIPORT_RETURN_NET_BUFFER_LISTS MiniportReturnNetBufferLists;

// The interrupt pipe (InterruptPipe.cpp), kept posted for interrupt-driven reception or with
// AlwaysSubmitInts; each answers 0 or 1.
ULONG StartInterruptPipe(AdapterContext* adapter);
ULONG StopInterruptPipe(AdapterContext* adapter);
// Whether every ICB is back on the free list and no completion routine is still in the path
// (true without the ICB pool).
bool IcbsHome(AdapterContext* adapter);

// Internal to the path.
NDIS_IO_WORKITEM_FUNCTION RcbSubmitWorkItem;
NDIS_IO_WORKITEM_FUNCTION RxIndicateWorkItem;
EVT_WDF_REQUEST_COMPLETION_ROUTINE BulkInComplete;
bool QueueRxIndicate(AdapterContext* adapter);
// The ordering of a completed (or failed) RCB: into its reorder slot, and every RCB whose turn it
// is on to the completed or held queue.
VOID OrderCompletedRcb(AdapterContext* adapter, RCB* rcb);
// Both sequence numbers back to 0 for a new round of submissions. An RCB of an older round still
// out (its completion outlived the drain) is settled as failed when it comes, taking no newer RCB's
// reorder slot and leaving the path's flags alone; one already waiting in a slot is settled now.
VOID RestartRcbSequence(AdapterContext* adapter);
VOID IndicateSingleFrameRcb(AdapterContext* adapter, RCB* rcb, ULONG receivedLength);
// False when it ran out of packet entries (the RCB waits at the head of the completed queue).
bool IndicateMultiFrameRcb(AdapterContext* adapter, RCB* rcb, ULONG bytesToParse);
VOID SetRxFrameInfo(AdapterContext* adapter, PNET_BUFFER_LIST nbl, ULONG wordA, ULONG wordB);
VOID MoveRcbToHeld(AdapterContext* adapter, RCB* rcb);
// Drops one reference of an RCB or packet entry; at zero it is released.
VOID DropRxReference(AdapterContext* adapter, RCB* block);
VOID ReleaseRxBuffer(AdapterContext* adapter, RCB* block);
// With the RCB lock held: an RCB whose last reference went moves from the held to the free queue.
VOID ReleaseRcbLocked(AdapterContext* adapter, RCB* rcb);
// Queues the submit work item while receive runs and the low watermark allows it.
VOID QueueRcbSubmitIfRoom(AdapterContext* adapter);
// A list the stack returned, or one taken back at once after a resources indication.
VOID TakeBackRxList(AdapterContext* adapter, PNET_BUFFER_LIST nbl);
// A corrupt transfer or frame: counted; past ResetOnCorruptedRx the adapter reports a hardware error.
VOID CountCorruptReceive(AdapterContext* adapter);
// The position of a block in the RCB array, for the event log (never its address).
ULONG RxBlockIndex(const AdapterContext* adapter, const RCB* block);
