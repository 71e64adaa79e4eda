#pragma once
// The three pools of prebuilt USB transfers the data plane reuses for the adapter's whole life:
// transmit control blocks (bulk out), receive control blocks with their network buffer lists
// (bulk in) and the receive packet entries, and interrupt control blocks (interrupt in).
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

// Every control block owns one request and one 128-byte URB memory object (a child of the
// request) holding its URB, bound to the request at creation and again before each submission.
inline constexpr size_t URB_MEMORY_BYTES = 128;
inline constexpr USHORT URB_TRANSFER_LENGTH = 128;
inline constexpr ULONG TCB_TRANSFER_FLAGS = USBD_TRANSFER_DIRECTION_OUT;                          // 0
inline constexpr ULONG RCB_TRANSFER_FLAGS = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;  // 3
inline constexpr ULONG ICB_TRANSFER_FLAGS = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;  // 3
inline constexpr ULONG ICB_STATUS_BYTES = 4;
// Every receive MDL starts after the 10-byte receive header (the receive path).
inline constexpr ULONG RX_HEADER_BYTES = 10;
// A packet entry's MDL covers *JumboPacket + 502 bytes of a slot of S bytes (S >= *JumboPacket + 512).
inline constexpr ULONG RX_PACKET_SLOT_MARGIN = 512;
inline constexpr ULONG RX_PACKET_MDL_MARGIN = 502;
// The sequence number of an RCB after a failed or corrupt transfer.
inline constexpr ULONG RCB_SEQUENCE_INVALID = 0xDEADBEEF;
// The send time-out of every TCB request: 30 s, relative, in 100-ns units.
inline constexpr LONGLONG TCB_SEND_TIMEOUT = -300000000LL;

// Transmit control block.
struct TCB {
    LIST_ENTRY listEntry;          // on exactly one transmit queue, or linked to itself while filled
    LONG volatile referenceCount;  // 1 while it holds data not yet completed
    LONG index;                    // 1 for the first TCB
    AdapterContext* adapter;
    PURB urb;  // inside urbMemory
    WDFREQUEST request;
    WDFMEMORY urbMemory;
    PUCHAR dataBuffer;  // its slice of the TCB data area, TxBurstMax bytes
    ULONG bytesUsed;    // the packed frames with their headers
    UCHAR closed;       // 1 when no further frame may be added
    ULONG frameCount;   // frames packed into it
};

// Receive control block; also the layout of a receive packet entry (which has no request and a
// null URB pointer: that is how the release path tells them apart).
struct RCB {
    LIST_ENTRY listEntry;
    LONG volatile referenceCount;
    AdapterContext* adapter;
    PURB urb;
    WDFREQUEST request;
    WDFMEMORY urbMemory;
    ULONG sequenceNumber;            // its place in the order of submission, or RCB_SEQUENCE_INVALID
    ULONG round;                     // the adapter's rcbRound when its sequence number was given
    UCHAR marked;                    // a failed or corrupt transfer; the sequence number stays its reorder key
    PMDL mdl;                        // the data buffer from byte RX_HEADER_BYTES on
    PNET_BUFFER netBuffer;           // the first NET_BUFFER of its list
    PNET_BUFFER_LIST netBufferList;  // source handle: the adapter's NDIS handle
    PUCHAR dataBuffer;               // RxBurstMax bytes of the RCB data area (a packet entry: its slot)
    ULONG receivedLength;            // bytes the last transfer delivered (a packet entry: bytes copied)
    ULONG parseOffset;               // bytes the multi-frame parser has consumed
};

// Interrupt control block.
struct ICB {
    LIST_ENTRY listEntry;
    LONG volatile referenceCount;
    AdapterContext* adapter;
    PURB urb;
    WDFREQUEST request;
    WDFMEMORY urbMemory;
    PUCHAR data;                           // its own status buffer
    UCHAR statusBuffer[ICB_STATUS_BYTES];  // the 4-byte interrupt status word
};

inline _URB_BULK_OR_INTERRUPT_TRANSFER& BulkUrb(PURB urb) { return urb->UrbBulkOrInterruptTransfer; }

// Each answers STATUS_SUCCESS or STATUS_INSUFFICIENT_RESOURCES. A failed pool keeps its pool flag
// and what it built (every half-built block is undone at once); the matching free releases it.
NTSTATUS AllocateIcbPool(AdapterContext* adapter);
NTSTATUS AllocateTcbPool(AdapterContext* adapter);
NTSTATUS AllocateRcbPool(AdapterContext* adapter);
// Each does nothing while its pool flag is clear. Only blocks on the free lists are released:
// halt stops the paths first, which returns every block to its free list.
VOID FreeTcbPool(AdapterContext* adapter);
VOID FreeIcbPool(AdapterContext* adapter);
VOID FreeRcbPool(AdapterContext* adapter);

// Fills a control block's URB as a bulk-or-interrupt transfer for the pipe and binds it to the
// block's request; the run-time paths call it again (after WdfRequestReuse) before each submission.
NTSTATUS FormatControlBlockUrb(WDFUSBPIPE pipe, WDFREQUEST request, WDFMEMORY urbMemory, PURB urb,
                               USBD_PIPE_HANDLE pipeHandle, ULONG transferFlags, PVOID buffer, ULONG length);
// Returns a completed request to service: status success, no flags.
NTSTATUS ReuseControlBlockRequest(WDFREQUEST request);
