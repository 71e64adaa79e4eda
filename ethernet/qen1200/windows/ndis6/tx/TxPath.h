#pragma once
// The transmit path: lists from the stack are queued, packed behind command headers into TCBs by
// the send work item, completed once copied, and the TCBs sent on the bulk-out pipe.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"
#include "ethernet/qen1200/windows/ndis6/usb/ControlBlocks.h"

// A TCB closes when less room than this is left after a frame.
inline constexpr ULONG TCB_CLOSE_ROOM = 136;

// Each answers 0 or non-zero.
ULONG StartTransmit(AdapterContext* adapter);
ULONG StopTransmit(AdapterContext* adapter);
ULONG ResetTxFifo(AdapterContext* adapter);
ULONG DrainTransmit(AdapterContext* adapter);
// Whether every TCB is back on the free list and no completion routine is still in the path.
bool TcbsHome(AdapterContext* adapter);
// Completes every queued list with NDIS_STATUS_FAILURE.
VOID AbortQueuedSends(AdapterContext* adapter);

MINIPORT_SEND_NET_BUFFER_LISTS MiniportSendNetBufferLists;
MINIPORT_CANCEL_SEND MiniportCancelSend;

// Internal to the path.
NDIS_IO_WORKITEM_FUNCTION SendWorkItem;
bool QueueSendWork(AdapterContext* adapter);
VOID PackSendQueue(AdapterContext* adapter);
enum class PackResult { Added, NoRoom, Failed };
PackResult PackFrame(AdapterContext* adapter, TCB* tcb, PNET_BUFFER_LIST nbl, PNET_BUFFER nb);
// tcb, just packed: back to the free list when empty, else sent, or parked on the partial list
// for more frames while others are on the wire.
NTSTATUS SubmitOrParkTcb(AdapterContext* adapter, TCB* tcb);
// The oldest parked TCB sent as it is (nothing when none is parked).
NTSTATUS SubmitPartialTcb(AdapterContext* adapter);
NTSTATUS SubmitTcb(AdapterContext* adapter, TCB* tcb);
EVT_WDF_REQUEST_COMPLETION_ROUTINE BulkOutComplete;
VOID RecycleTcb(AdapterContext* adapter, TCB* tcb);
VOID FlushPartialTcbs(AdapterContext* adapter);
// Whether one of the transmit queues is empty, read under the transmit lock.
bool TxQueueEmpty(AdapterContext* adapter, const LIST_ENTRY* queue);

// The send queue is linked through a list's two miniport-reserved pointers.
inline PLIST_ENTRY SendLink(PNET_BUFFER_LIST nbl) {
    return reinterpret_cast<PLIST_ENTRY>(NET_BUFFER_LIST_MINIPORT_RESERVED(nbl));
}
inline PNET_BUFFER_LIST ListOfSendLink(PLIST_ENTRY link) {
    return reinterpret_cast<PNET_BUFFER_LIST>(reinterpret_cast<PUCHAR>(link) -
                                              offsetof(NET_BUFFER_LIST, MiniportReserved));
}
// The first NET_BUFFER's slots: 0 the list's buffer count, 1 the next buffer to pack; every packed
// buffer's slot 2: its list's status.
inline ULONG SendBufferCount(PNET_BUFFER_LIST nbl) {
    return static_cast<ULONG>(
        reinterpret_cast<ULONG_PTR>(NET_BUFFER_MINIPORT_RESERVED(NET_BUFFER_LIST_FIRST_NB(nbl))[0]));
}
inline PNET_BUFFER& SendNextBuffer(PNET_BUFFER_LIST nbl) {
    return reinterpret_cast<PNET_BUFFER&>(NET_BUFFER_MINIPORT_RESERVED(NET_BUFFER_LIST_FIRST_NB(nbl))[1]);
}

// Lists finished by one pass, completed in one call.
struct SendCompletion {
    PNET_BUFFER_LIST head;
    PNET_BUFFER_LIST tail;
    ULONG buffers;
};
VOID ChainSendList(SendCompletion* chain, PNET_BUFFER_LIST nbl);
// Adds a list (its status set) to the chain, or completes it at once with SingleNblPerTxComplete.
VOID FinishSendList(AdapterContext* adapter, SendCompletion* chain, PNET_BUFFER_LIST nbl, ULONG completeFlags);
// Completes the chain (if any) and lowers the transmit queue length by its buffers.
VOID CompleteSendLists(AdapterContext* adapter, SendCompletion* chain, ULONG completeFlags);
