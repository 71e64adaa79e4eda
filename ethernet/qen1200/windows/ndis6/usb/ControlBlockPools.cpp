// The TCB, RCB and ICB pools: built once at initialisation, freed at halt.
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "ethernet/qen1200/windows/ndis6/base/Tags.h"
#include "ethernet/qen1200/windows/ndis6/usb/ControlBlocks.h"

namespace {

// Event steps of 0xC0070006 (work items) and 0xC0070003 (allocations).
enum PoolStep : ULONG {
    STEP_TCB_ARRAY = 2,
    STEP_TCB_DATA = 3,
    STEP_TCB_URB_MEMORY = 6,
    STEP_TCB_REQUEST = 7,
    STEP_INT_STATUS_WORK_ITEM = 6,
    STEP_ICB_SUBMIT_WORK_ITEM = 7,
    STEP_RCB_SUBMIT_WORK_ITEM = 8,
    STEP_RX_INDICATE_WORK_ITEM = 9,
    STEP_SEND_WORK_ITEM = 10,
    STEP_ICB_ARRAY = 8,
    STEP_ICB_URB_MEMORY = 9,
    STEP_ICB_REQUEST = 10,
    STEP_RCB_ARRAY = 11,
    STEP_REORDER_TABLE = 12,
    STEP_RCB_DATA = 13,
    STEP_NBL_POOL = 14,
    STEP_RCB_MDL = 15,
    STEP_RCB_NBL = 16,
    STEP_RCB_REQUEST = 17,
    STEP_RCB_URB_MEMORY = 18,
    STEP_RCB_URB_BINDING = 19,
    STEP_PACKET_AREA = 22,
    STEP_PACKET_MDL = 23,
    STEP_PACKET_NBL = 24,
    STEP_TCB_URB_BINDING = 33,
    STEP_ICB_URB_BINDING = 34,
};

// Only the URBs bound while the pools are built carry this length; each submission formats the URB
// again with the buffer and length it needs.
constexpr ULONG kPlaceholderLength = 1;

// Logs the step and yields the status to return, so callers can fail in one statement. A failed
// URB binding is reported through it too, although no allocation was refused there.
NTSTATUS NoMemory(AdapterContext* a, ULONG step) {
    WriteEventLog(a->adapterHandle, EVENT_NO_MEMORY, step);
    return STATUS_INSUFFICIENT_RESOURCES;
}

// Non-paged pool at normal priority, zeroed; null when it failed or the size does not fit.
PVOID AllocateZeroed(AdapterContext* a, ULONGLONG bytes, ULONG tag) {
    // Callers multiply in 64 bits because the NDIS call takes a 32-bit length. 65536 blocks of
    // 65536 bytes come to 0x100000000 and are refused here, where a cast would have turned them
    // into 0. A count of zero also fails, so a pool configured with no blocks is reported as out
    // of memory.
    if (bytes == 0 || bytes > 0xFFFFFFFFull) return nullptr;
    PVOID p = NdisAllocateMemoryWithTagPriority(a->adapterHandle, static_cast<UINT>(bytes), tag, NormalPoolPriority);
    // The pool builders set only some fields of each block; reference counts, byte counts and the
    // closed and marked bytes get their starting zero from here.
    if (p) NdisZeroMemory(p, static_cast<SIZE_T>(bytes));
    return p;
}

// Takes the pointer by reference and clears it, so a second free of the same field does nothing.
void FreeIfAllocated(PVOID& p) {
    if (p) NdisFreeMemory(p, 0, 0);
    p = nullptr;
}
// A typed pointer cannot bind to a PVOID reference, so the value goes through a local copy.
// Clearing that copy does not reach the caller's field, hence the separate assignment at the end.
template <typename T>
void FreeIfAllocated(T*& p) {
    PVOID v = p;
    FreeIfAllocated(v);
    p = nullptr;
}

// A work item with its queued word cleared; false when the allocation failed.
bool AllocateWorkItem(AdapterContext* a, NDIS_HANDLE* item, LONG volatile* queued, ULONG step) {
    *queued = 0;
    *item = NdisAllocateIoWorkItem(a->adapterHandle);
    if (*item) return true;
    WriteEventLog(a->adapterHandle, EVENT_NO_WORK_ITEM, step);
    return false;
}

// Accepts a null item, which is what a failed allocation leaves. If an earlier step of the pool
// failed, a later item was not assigned at all, so the adapter record must start with these fields
// null.
void FreeWorkItem(NDIS_HANDLE* item) {
    if (*item) NdisFreeIoWorkItem(*item);
    *item = nullptr;
}

// The request and URB memory of one block. 0, or the step code of what failed: a request whose
// URB memory failed is deleted at once, so a half-built block holds nothing.
ULONG CreateBlockTransfer(WDFIOTARGET target, WDFREQUEST* request, WDFMEMORY* urbMemory, PURB* urb, ULONG requestStep,
                          ULONG memoryStep) {
    *request = nullptr;
    *urbMemory = nullptr;
    *urb = nullptr;
    if (!NT_SUCCESS(WdfRequestCreate(WDF_NO_OBJECT_ATTRIBUTES, target, request))) {
        *request = nullptr;
        return requestStep;
    }
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);  // execution level and synchronisation scope inherited
    // With the request as parent, deleting the request also deletes the memory, so the URB storage
    // cannot outlive the request it is bound to.
    attributes.ParentObject = reinterpret_cast<WDFOBJECT>(*request);
    PVOID buffer = nullptr;
    if (!NT_SUCCESS(WdfMemoryCreate(&attributes, NonPagedPool, 0, URB_MEMORY_BYTES, urbMemory, &buffer))) {
        WdfObjectDelete(reinterpret_cast<WDFOBJECT>(*request));
        *request = nullptr;
        *urbMemory = nullptr;
        return memoryStep;
    }
    *urb = static_cast<PURB>(buffer);
    return 0;
}

// The memory goes first because it is a child of the request. In the other order the request would
// take the memory with it, and the second delete would use a dead handle.
void DeleteBlockTransfer(WDFREQUEST* request, WDFMEMORY* urbMemory, PURB* urb) {
    if (*urbMemory) WdfObjectDelete(reinterpret_cast<WDFOBJECT>(*urbMemory));
    if (*request) WdfObjectDelete(reinterpret_cast<WDFOBJECT>(*request));
    *urbMemory = nullptr;
    *request = nullptr;
    *urb = nullptr;
}

// The list is freed before the MDL its NET_BUFFER refers to. The NET_BUFFER was allocated together
// with the list, so its pointer is only cleared.
void FreeBufferList(PNET_BUFFER_LIST* list, PNET_BUFFER* netBuffer, PMDL* mdl) {
    if (*list) NdisFreeNetBufferList(*list);
    if (*mdl) NdisFreeMdl(*mdl);
    *list = nullptr;
    *netBuffer = nullptr;
    *mdl = nullptr;
}

// An MDL over length bytes at va and a list with one NET_BUFFER over it. 0, or the step code of
// what failed (the MDL of a failed list is freed at once).
ULONG CreateBufferList(AdapterContext* a, RCB* r, PVOID va, ULONG length, ULONG mdlStep, ULONG listStep) {
    r->mdl = NdisAllocateMdl(a->adapterHandle, va, length);
    if (!r->mdl) return mdlStep;
    r->netBufferList = NdisAllocateNetBufferAndNetBufferList(a->netBufferListPool, 0, 0, r->mdl, 0, length);
    if (!r->netBufferList) {
        NdisFreeMdl(r->mdl);
        r->mdl = nullptr;
        return listStep;
    }
    // NDIS requires the miniport's own handle here on lists it indicates, so that they come back
    // to this adapter.
    r->netBufferList->SourceHandle = a->adapterHandle;
    r->netBuffer = NET_BUFFER_LIST_FIRST_NB(r->netBufferList);
    return 0;
}

}  // namespace

NTSTATUS FormatControlBlockUrb(WDFUSBPIPE pipe, WDFREQUEST request, WDFMEMORY urbMemory, PURB urb,
                               USBD_PIPE_HANDLE pipeHandle, ULONG transferFlags, PVOID buffer, ULONG length) {
    _URB_BULK_OR_INTERRUPT_TRANSFER& u = BulkUrb(urb);
    // Clears whatever the previous transfer left in the URB, including its status, before the
    // fields are filled in.
    NdisZeroMemory(&u, sizeof u);
    u.Hdr.Length = URB_TRANSFER_LENGTH;
    u.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    u.PipeHandle = pipeHandle;
    u.TransferFlags = transferFlags;
    u.TransferBufferLength = length;
    u.TransferBuffer = buffer;
    // The data is described by address alone, so the buffer has to be non-paged; the pools' data
    // areas and the ICB array are.
    u.TransferBufferMDL = nullptr;
    u.UrbLink = nullptr;
    return WdfUsbTargetPipeFormatRequestForUrb(pipe, request, urbMemory, nullptr);
}

NTSTATUS ReuseControlBlockRequest(WDFREQUEST request) {
    WDF_REQUEST_REUSE_PARAMS params;
    WDF_REQUEST_REUSE_PARAMS_INIT(&params, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
    return WdfRequestReuse(request, &params);
}

// Needs the pipe and I/O target handles that InitializeUsbTarget stores. It builds lists, lock and
// work item first, then the block array and one shared data area, then each block.
NTSTATUS AllocateTcbPool(AdapterContext* a) {
    a->bulkOutPipeHandle = WdfUsbTargetPipeWdmGetPipeHandle(a->bulkOutPipe);
    WDF_REQUEST_SEND_OPTIONS_INIT(&a->txSendOptions, WDF_REQUEST_SEND_OPTION_TIMEOUT);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&a->txSendOptions, TCB_SEND_TIMEOUT);

    InitializeListHead(&a->sendQueue);
    InitializeListHead(&a->freeTcbs);
    InitializeListHead(&a->partialTcbs);
    InitializeListHead(&a->inFlightTcbs);
    NdisAllocateSpinLock(&a->tcbLock);
    // Set once the lists and the lock exist but before the first step that can fail. FreeTcbPool
    // returns early while the flag is clear, so setting it later would leak whatever a failed
    // build had obtained.
    SetFlags(a, FLAG_TX_POOL_READY);
    a->partialTcbCount = 0;
    a->inFlightTcbCount = 0;

    if (!AllocateWorkItem(a, &a->sendWorkItem, &a->sendQueued, STEP_SEND_WORK_ITEM))
        return STATUS_INSUFFICIENT_RESOURCES;
    NdisInitializeEvent(&a->sendEvent);
    // The event starts signalled, so a wait made before any send work has been queued returns at
    // once.
    NdisSetEvent(&a->sendEvent);

    const ULONG count = a->MaxTCBs;
    a->tcbArray = static_cast<TCB*>(AllocateZeroed(a, ULONGLONG{count} * sizeof(TCB), TAG_TCB_ARRAY));
    if (!a->tcbArray) return NoMemory(a, STEP_TCB_ARRAY);
    a->tcbData = static_cast<PUCHAR>(AllocateZeroed(a, ULONGLONG{count} * a->TxBurstMax, TAG_TCB_DATA));
    if (!a->tcbData) return NoMemory(a, STEP_TCB_DATA);

    NTSTATUS result = STATUS_SUCCESS;
    // The loop starts at 1 because the stored index does; the array slot and data offset subtract
    // it again. With a TxBurstMax of 16384, block 3 is tcbArray[2] and its buffer starts at byte
    // 32768 of the data area.
    for (ULONG i = 1; i <= count; ++i) {
        TCB* t = &a->tcbArray[i - 1];
        t->index = static_cast<LONG>(i);
        t->adapter = a;
        t->dataBuffer = a->tcbData + static_cast<size_t>(i - 1) * a->TxBurstMax;
        InitializeListHead(&t->listEntry);
        // A block that fails here was undone by CreateBlockTransfer and is not yet on a list. The
        // earlier blocks are on freeTcbs, where FreeTcbPool finds them.
        if (const ULONG step = CreateBlockTransfer(a->bulkOutTarget, &t->request, &t->urbMemory, &t->urb,
                                                   STEP_TCB_REQUEST, STEP_TCB_URB_MEMORY))
            return NoMemory(a, step);
        // A failed binding does not end the loop. The block already owns a request and memory and
        // must reach the free list to be released later; the failure is kept in result and
        // returned at the end.
        if (!NT_SUCCESS(FormatControlBlockUrb(a->bulkOutPipe, t->request, t->urbMemory, t->urb, a->bulkOutPipeHandle,
                                              TCB_TRANSFER_FLAGS, t->dataBuffer, kPlaceholderLength)))
            result = NoMemory(a, STEP_TCB_URB_BINDING);
        InsertTailList(&a->freeTcbs, &t->listEntry);
    }
    return result;
}

NTSTATUS AllocateIcbPool(AdapterContext* a) {
    // Without interrupt transfers there is no pool: the call succeeds with FLAG_INT_POOL_READY
    // clear, and FreeIcbPool then does nothing.
    if (a->OperationalMode == 0 && !a->AlwaysSubmitInts) return STATUS_SUCCESS;
    a->interruptPipeHandle = WdfUsbTargetPipeWdmGetPipeHandle(a->interruptPipe);
    InitializeListHead(&a->freeIcbs);
    InitializeListHead(&a->inFlightIcbs);
    InitializeListHead(&a->doneIcbs);
    NdisAllocateSpinLock(&a->icbLock);
    SetFlags(a, FLAG_INT_POOL_READY);
    a->inFlightIcbCount = 0;
    a->doneIcbCount = 0;

    if (!AllocateWorkItem(a, &a->intStatusWorkItem, &a->intStatusQueued, STEP_INT_STATUS_WORK_ITEM) ||
        !AllocateWorkItem(a, &a->icbSubmitWorkItem, &a->icbSubmitQueued, STEP_ICB_SUBMIT_WORK_ITEM))
        return STATUS_INSUFFICIENT_RESOURCES;

    const ULONG count = a->MaxICBs;
    a->icbArray = static_cast<ICB*>(AllocateZeroed(a, ULONGLONG{count} * sizeof(ICB), TAG_ICB_ARRAY));
    if (!a->icbArray) return NoMemory(a, STEP_ICB_ARRAY);

    NTSTATUS result = STATUS_SUCCESS;
    for (ULONG i = 0; i < count; ++i) {
        ICB* c = &a->icbArray[i];
        c->adapter = a;
        // The buffer lies inside the ICB, so this pool needs no data area, and the array must stay
        // allocated while an interrupt transfer is in flight.
        c->data = c->statusBuffer;
        InitializeListHead(&c->listEntry);
        if (const ULONG step = CreateBlockTransfer(a->interruptTarget, &c->request, &c->urbMemory, &c->urb,
                                                   STEP_ICB_REQUEST, STEP_ICB_URB_MEMORY))
            return NoMemory(a, step);
        if (!NT_SUCCESS(FormatControlBlockUrb(a->interruptPipe, c->request, c->urbMemory, c->urb,
                                              a->interruptPipeHandle, ICB_TRANSFER_FLAGS, c->data, kPlaceholderLength)))
            result = NoMemory(a, STEP_ICB_URB_BINDING);
        InsertTailList(&a->freeIcbs, &c->listEntry);
    }
    return result;
}

NTSTATUS AllocateRcbPool(AdapterContext* a) {
    a->bulkInPipeHandle = WdfUsbTargetPipeWdmGetPipeHandle(a->bulkInPipe);
    InitializeListHead(&a->freeRcbs);
    InitializeListHead(&a->inFlightRcbs);
    InitializeListHead(&a->completedRcbs);
    InitializeListHead(&a->heldRcbs);
    NdisAllocateSpinLock(&a->rcbLock);
    SetFlags(a, FLAG_RX_POOL_READY);
    a->freeRcbCount = 0;
    a->inFlightRcbCount = 0;
    a->completedRcbCount = 0;
    a->heldRcbCount = 0;
    a->nextSubmitSequence = 0;
    a->nextCompleteSequence = 0;

    if (!AllocateWorkItem(a, &a->rcbSubmitWorkItem, &a->rcbSubmitQueued, STEP_RCB_SUBMIT_WORK_ITEM))
        return STATUS_INSUFFICIENT_RESOURCES;
    NdisInitializeEvent(&a->rcbSubmitEvent);
    NdisSetEvent(&a->rcbSubmitEvent);
    if (!AllocateWorkItem(a, &a->rxIndicateWorkItem, &a->rxIndicateQueued, STEP_RX_INDICATE_WORK_ITEM))
        return STATUS_INSUFFICIENT_RESOURCES;
    NdisInitializeEvent(&a->rxIndicateEvent);
    // The event starts signalled only when RxIndFromCompletion is zero; otherwise it stays
    // unsignalled.
    if (!a->RxIndFromCompletion) NdisSetEvent(&a->rxIndicateEvent);

    const ULONG rcbs = a->MaxRCBs;
    // RCBs and packet entries share one array, RCBs first. With 10 RCBs and 100 packets it has 110
    // records, and the first packet entry is rcbArray[10]. One packet per RCB needs no entries, so
    // the count is then 0.
    const ULONG packets = a->RxOnePktperRcb ? 0 : a->MaxRxPkts;
    a->rcbArray = static_cast<RCB*>(AllocateZeroed(a, (ULONGLONG{rcbs} + packets) * sizeof(RCB), TAG_RCB_ARRAY));
    if (!a->rcbArray) return NoMemory(a, STEP_RCB_ARRAY);
    a->reorderTable = static_cast<RCB**>(AllocateZeroed(a, ULONGLONG{rcbs} * sizeof(RCB*), TAG_REORDER_TABLE));
    if (!a->reorderTable) return NoMemory(a, STEP_REORDER_TABLE);
    a->rcbData = static_cast<PUCHAR>(AllocateZeroed(a, ULONGLONG{rcbs} * a->RxBurstMax, TAG_RCB_DATA));
    if (!a->rcbData) return NoMemory(a, STEP_RCB_DATA);

    NET_BUFFER_LIST_POOL_PARAMETERS poolParameters{};
    poolParameters.Header = {NDIS_OBJECT_TYPE_DEFAULT, NET_BUFFER_LIST_POOL_PARAMETERS_REVISION_1,
                             NDIS_SIZEOF_NET_BUFFER_LIST_POOL_PARAMETERS_REVISION_1};
    poolParameters.ProtocolId = NDIS_PROTOCOL_ID_DEFAULT;
    // NdisAllocateNetBufferAndNetBufferList needs a pool created with this flag and a DataSize of
    // 0; the data comes from the MDLs instead.
    poolParameters.fAllocateNetBuffer = TRUE;
    poolParameters.ContextSize = 0;
    poolParameters.PoolTag = TAG_NBL_POOL;
    poolParameters.DataSize = 0;
    a->netBufferListPool = NdisAllocateNetBufferListPool(a->adapterHandle, &poolParameters);
    if (!a->netBufferListPool) return NoMemory(a, STEP_NBL_POOL);

    // RxBurstMax must exceed the 10 header bytes, since the subtraction is unsigned. A burst of
    // 16384 leaves 16374 bytes for the MDL.
    const ULONG rxLength = a->RxBurstMax - RX_HEADER_BYTES;
    NTSTATUS result = STATUS_SUCCESS;
    for (ULONG i = 0; i < rcbs; ++i) {
        RCB* r = &a->rcbArray[i];
        r->adapter = a;
        r->dataBuffer = a->rcbData + static_cast<size_t>(i) * a->RxBurstMax;
        InitializeListHead(&r->listEntry);
        ULONG step = CreateBufferList(a, r, r->dataBuffer + RX_HEADER_BYTES, rxLength, STEP_RCB_MDL, STEP_RCB_NBL);
        if (!step) {
            step = CreateBlockTransfer(a->bulkInTarget, &r->request, &r->urbMemory, &r->urb, STEP_RCB_REQUEST,
                                       STEP_RCB_URB_MEMORY);
            // The RCB is not on freeRcbs yet, so FreeRcbPool would not find this list and MDL.
            if (step) FreeBufferList(&r->netBufferList, &r->netBuffer, &r->mdl);  // undone at once
        }
        if (step) return NoMemory(a, step);
        // The transfer targets the start of the buffer, not the MDL's start, so the receive header
        // lands in the 10 bytes the MDL skips.
        if (!NT_SUCCESS(FormatControlBlockUrb(a->bulkInPipe, r->request, r->urbMemory, r->urb, a->bulkInPipeHandle,
                                              RCB_TRANSFER_FLAGS, r->dataBuffer, kPlaceholderLength)))
            result = NoMemory(a, STEP_RCB_URB_BINDING);
        InterlockedIncrement(&a->freeRcbCount);
        InsertTailList(&a->freeRcbs, &r->listEntry);
    }
    if (packets == 0) return result;

    // The receive packet entries: the records after the RCBs, each over one slot of the packet area.
    InitializeListHead(&a->freePackets);
    InitializeListHead(&a->usedPackets);
    NdisAllocateSpinLock(&a->packetLock);
    // Set before the packet area is allocated, so that FreeRcbPool also releases the packet lock
    // when that allocation or a later one fails.
    a->packetEntriesBuilt = TRUE;
    a->freePacketCount = 0;
    a->packetsLent = 0;
    ULONG largest = a->JumboPacket;
    if (a->RxBadPkts && a->RxBurstMax > largest) largest = a->RxBurstMax;
    // Rounds up to a multiple of 8 and adds the margin. A JumboPacket of 1514 gives 1520 + 512 =
    // 2032 bytes per slot. The MDL starts at byte 10 and covers 1514 + 502 = 2016, ending at 2026,
    // inside the slot.
    a->packetSlotSize = ((largest + 7) & ~7u) + RX_PACKET_SLOT_MARGIN;
    a->packetArea = static_cast<PUCHAR>(AllocateZeroed(a, ULONGLONG{packets} * a->packetSlotSize, TAG_PACKET_AREA));
    if (!a->packetArea) return NoMemory(a, STEP_PACKET_AREA);
    const ULONG packetLength = a->JumboPacket + RX_PACKET_MDL_MARGIN;
    for (ULONG i = 0; i < packets; ++i) {
        RCB* p = &a->rcbArray[rcbs + i];
        p->adapter = a;
        p->urb = nullptr;
        p->dataBuffer = a->packetArea + static_cast<size_t>(i) * a->packetSlotSize;
        InitializeListHead(&p->listEntry);
        if (const ULONG step =
                CreateBufferList(a, p, p->dataBuffer + RX_HEADER_BYTES, packetLength, STEP_PACKET_MDL, STEP_PACKET_NBL))
            return NoMemory(a, step);
        // Leads from the list back to its packet entry when only the list is at hand.
        NET_BUFFER_LIST_MINIPORT_RESERVED(p->netBufferList)[0] = p;
        InterlockedIncrement(&a->freePacketCount);
        InsertTailList(&a->freePackets, &p->listEntry);
    }
    return result;
}

// Also cleans up after a partial build: it walks the free list rather than the array, so it meets
// only blocks that were completed. The list links lie inside tcbArray, so the array is freed after
// the walk.
VOID FreeTcbPool(AdapterContext* a) {
    if (!TestFlags(a, FLAG_TX_POOL_READY)) return;
    FreeWorkItem(&a->sendWorkItem);
    while (!IsListEmpty(&a->freeTcbs)) {
        TCB* t = CONTAINING_RECORD(RemoveHeadList(&a->freeTcbs), TCB, listEntry);
        DeleteBlockTransfer(&t->request, &t->urbMemory, &t->urb);
    }
    FreeIfAllocated(a->tcbData);
    FreeIfAllocated(a->tcbArray);
    NdisFreeSpinLock(&a->tcbLock);
    ClearFlags(a, FLAG_TX_POOL_READY);
}

VOID FreeIcbPool(AdapterContext* a) {
    if (!TestFlags(a, FLAG_INT_POOL_READY)) return;
    FreeWorkItem(&a->intStatusWorkItem);
    FreeWorkItem(&a->icbSubmitWorkItem);
    while (!IsListEmpty(&a->freeIcbs)) {
        ICB* c = CONTAINING_RECORD(RemoveHeadList(&a->freeIcbs), ICB, listEntry);
        DeleteBlockTransfer(&c->request, &c->urbMemory, &c->urb);
    }
    FreeIfAllocated(a->icbArray);
    NdisFreeSpinLock(&a->icbLock);
    ClearFlags(a, FLAG_INT_POOL_READY);
}

// Releases in dependency order: work items, the blocks with their lists, the data areas, the list
// pool, and finally the array holding both kinds of record.
VOID FreeRcbPool(AdapterContext* a) {
    if (!TestFlags(a, FLAG_RX_POOL_READY)) return;
    FreeWorkItem(&a->rcbSubmitWorkItem);
    FreeWorkItem(&a->rxIndicateWorkItem);
    while (!IsListEmpty(&a->freeRcbs)) {
        RCB* r = CONTAINING_RECORD(RemoveHeadList(&a->freeRcbs), RCB, listEntry);
        FreeBufferList(&r->netBufferList, &r->netBuffer, &r->mdl);
        DeleteBlockTransfer(&r->request, &r->urbMemory, &r->urb);
        InterlockedDecrement(&a->freeRcbCount);
    }
    FreeIfAllocated(a->rcbData);
    FreeIfAllocated(a->reorderTable);
    // In one-packet mode, or after an early failure, the freePackets head and the packet lock were
    // not initialised and must not be touched.
    if (a->packetEntriesBuilt) {
        while (!IsListEmpty(&a->freePackets)) {
            RCB* p = CONTAINING_RECORD(RemoveHeadList(&a->freePackets), RCB, listEntry);
            // Packet entries have no request or URB memory, so the buffer list and MDL are all
            // they own.
            FreeBufferList(&p->netBufferList, &p->netBuffer, &p->mdl);
            InterlockedDecrement(&a->freePacketCount);
        }
        FreeIfAllocated(a->packetArea);
        NdisFreeSpinLock(&a->packetLock);
        a->packetEntriesBuilt = FALSE;
    }
    // The pool may go only after every list allocated from it has been freed, which the two loops
    // above have done.
    if (a->netBufferListPool) NdisFreeNetBufferListPool(a->netBufferListPool);
    a->netBufferListPool = nullptr;
    FreeIfAllocated(a->rcbArray);
    NdisFreeSpinLock(&a->rcbLock);
    ClearFlags(a, FLAG_RX_POOL_READY);
}
