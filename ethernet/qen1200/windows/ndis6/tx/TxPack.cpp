// The send work item: lists off the send queue, every NET_BUFFER copied behind its command header
// into a TCB, several frames to a TCB, each list completed as soon as its frames are copied.
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "ethernet/qen1200/windows/ndis6/base/NetInfo.h"
#include "ethernet/qen1200/windows/ndis6/tx/TxCommand.h"
#include "ethernet/qen1200/windows/ndis6/tx/TxPath.h"
#include "ethernet/qen1200/windows/ndis6/usb/DataPathWork.h"

namespace {

constexpr ULONG kPackStepSendWait = 5;
constexpr ULONG kVlanHeadroom = 14;  // *JumboPacket less this is the largest MSS

void PutLe32(PUCHAR at, ULONG v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<UCHAR>(v >> (8 * i));
}

// The head of the partial list, else of the free list; null when neither has one.
TCB* TakeTcb(AdapterContext* a) {
    TCB* tcb = nullptr;
    NdisAcquireSpinLock(&a->tcbLock);
    if (!IsListEmpty(&a->partialTcbs)) {
        tcb = CONTAINING_RECORD(RemoveHeadList(&a->partialTcbs), TCB, listEntry);
        InterlockedDecrement(&a->partialTcbCount);
    } else if (!IsListEmpty(&a->freeTcbs)) {
        tcb = CONTAINING_RECORD(RemoveHeadList(&a->freeTcbs), TCB, listEntry);
    }
    NdisReleaseSpinLock(&a->tcbLock);
    return tcb;
}

// Copies length bytes of the buffer's data (from its data offset into the MDL chain); false when
// an MDL cannot be mapped or the chain holds less than the buffer claims.
bool CopyNetBuffer(PNET_BUFFER nb, PUCHAR to, ULONG length) {
    ULONG skip = NET_BUFFER_DATA_OFFSET(nb);
    for (PMDL mdl = NET_BUFFER_FIRST_MDL(nb); mdl && length; mdl = mdl->Next) {
        ULONG bytes = MmGetMdlByteCount(mdl);
        if (skip >= bytes) {
            skip -= bytes;
            continue;
        }
        const bool mapped = (mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) != 0;
        const auto* from = static_cast<const UCHAR*>(mapped ? mdl->MappedSystemVa
                                                            : MmGetSystemAddressForMdlSafe(mdl, LowPagePriority));
        if (!from) return false;
        bytes -= skip;
        const ULONG n = bytes < length ? bytes : length;
        NdisMoveMemory(to, from + skip, n);
        to += n;
        length -= n;
        skip = 0;
    }
    return length == 0;
}

}  // namespace

VOID SendWorkItem(PVOID context, NDIS_HANDLE) {
    auto* a = static_cast<AdapterContext*>(context);
    if (!NdisWaitEvent(&a->sendEvent, DATA_PATH_EVENT_WAIT_MS))
        WriteEventLog(a->adapterHandle, EVENT_WAIT_EVENT_TIMED_OUT, kPackStepSendWait, AdapterFlags(a),
                      ReadNoFence(&a->workQueuedCount[WORK_SEND]), ReadNoFence(&a->workRunCount[WORK_SEND]));
    NdisResetEvent(&a->sendEvent);
    InterlockedExchange(&a->sendQueued, 0);
    const ULONG flags = AdapterFlags(a);
    if (!(flags & FLAGS_DATA_PATH_BLOCKED) && (flags & FLAG_TX_READY)) {
        if (!TxQueueEmpty(a, &a->partialTcbs) && ReadNoFence(&a->inFlightTcbCount) == 0) SubmitPartialTcb(a);
        if (ReadNoFence(&a->inFlightTcbCount) < static_cast<LONG>(a->MaxTCBs) && !TxQueueEmpty(a, &a->sendQueue))
            PackSendQueue(a);
    }
    NdisSetEvent(&a->sendEvent);
    EndDataPathWork(a, WORK_SEND);
}

VOID PackSendQueue(AdapterContext* a) {
    SendCompletion done{};
    TCB* tcb = nullptr;
    for (;;) {
        NdisAcquireSpinLock(&a->tcbLock);
        if (IsListEmpty(&a->sendQueue)) {
            NdisReleaseSpinLock(&a->tcbLock);
            break;
        }
        PNET_BUFFER_LIST nbl = ListOfSendLink(RemoveHeadList(&a->sendQueue));
        NdisReleaseSpinLock(&a->tcbLock);

        bool outOfTcbs = false;
        bool failedWhole = false;
        for (PNET_BUFFER nb = SendNextBuffer(nbl); nb;) {
            PNET_BUFFER next = NET_BUFFER_NEXT_NB(nb);
            NET_BUFFER_MINIPORT_RESERVED(nb)[2] = &NET_BUFFER_LIST_STATUS(nbl);
            if (!tcb) tcb = TakeTcb(a);
            if (!tcb) {
                NdisAcquireSpinLock(&a->tcbLock);
                InsertHeadList(&a->sendQueue, SendLink(nbl));
                // A completion that gave a TCB back while the list was off the queue saw the queue
                // empty and queued no run: this one queues the next.
                const bool given = !IsListEmpty(&a->freeTcbs) || !IsListEmpty(&a->partialTcbs);
                NdisReleaseSpinLock(&a->tcbLock);
                if (given) QueueSendWork(a);
                outOfTcbs = true;
                break;
            }
            if (NET_BUFFER_DATA_LENGTH(nb) > a->JumboPacket && InfoWord(nbl, TcpLargeSendNetBufferListInfo) == 0) {
                NET_BUFFER_LIST_STATUS(nbl) = NDIS_STATUS_FAILURE;
                failedWhole = true;
                break;
            }
            const PackResult r = PackFrame(a, tcb, nbl, nb);
            if (r == PackResult::NoRoom) {
                // Closed for want of room: the same buffer goes into the next TCB, never split.
                SubmitOrParkTcb(a, tcb);
                tcb = nullptr;
                continue;
            }
            SendNextBuffer(nbl) = next;
            if (r == PackResult::Added) ++tcb->frameCount;
            if (tcb->bytesUsed && (tcb->closed || a->TxOnePktperTcb)) {
                SubmitOrParkTcb(a, tcb);
                tcb = nullptr;
            }
            nb = next;
        }
        if (outOfTcbs) break;
        if (failedWhole || !SendNextBuffer(nbl)) {
            if (NET_BUFFER_LIST_STATUS(nbl) == NDIS_STATUS_SUCCESS) {
                InterlockedIncrement(&a->txListsCompleted);
            } else {
                InterlockedIncrement(&a->txListsFailed);
            }
            FinishSendList(a, &done, nbl, 0);
        }
    }
    if (tcb) SubmitOrParkTcb(a, tcb);
    CompleteSendLists(a, &done, 0);
}

PackResult PackFrame(AdapterContext* a, TCB* tcb, PNET_BUFFER_LIST nbl, PNET_BUFFER nb) {
    const ULONG length = NET_BUFFER_DATA_LENGTH(nb);
    const ULONG before = tcb->bytesUsed;
    const ULONG pad = (0u - before) & 3;
    // Every frame must fit the room that is left, whatever the list asks for: an empty TCB too.
    const ULONG room = a->TxBurstMax - before;
    const bool fits = room >= TX_HEADER_SIZE + pad && length <= room - TX_HEADER_SIZE - pad;
    if (before && !fits) {
        tcb->closed = 1;
        return PackResult::NoRoom;
    }
    if (!before) {
        tcb->referenceCount = 1;
        InitializeListHead(&tcb->listEntry);
    }

    const ULONG lso = InfoWord(nbl, TcpLargeSendNetBufferListInfo);
    const TxCommandWords w = BuildTxCommandWords(a, InfoWord(nbl, TcpIpChecksumNetBufferListInfo), lso,
                                                 InfoWord(nbl, Ieee8021QNetBufferListInfo));
    bool refused = !fits || w.largeSendOff;
    if (w.largeSend) refused = refused || w.mss < TX_MIN_MSS || w.mss > a->JumboPacket - kVlanHeadroom;
    if (!w.largeSend) refused = refused || length > a->JumboPacket;
    PUCHAR header = tcb->dataBuffer + before + pad;
    if (!refused) {
        NdisZeroMemory(tcb->dataBuffer + before, pad);
        PutLe32(header, TxWordA(length, w.offloadBits));
        PutLe32(header + 4, TxWordB(w));
        refused = !CopyNetBuffer(nb, header + TX_HEADER_SIZE, length);
    }
    if (refused) {
        NET_BUFFER_LIST_STATUS(nbl) = NDIS_STATUS_FAILURE;
        tcb->bytesUsed = before;
        if (!before) tcb->referenceCount = 0;
        return PackResult::Failed;
    }
    // The completion form is written once the list's last buffer is in.
    if (lso && !NET_BUFFER_NEXT_NB(nb)) {
        const ULONG offset = (lso >> LSO_OFFSET_SHIFT) & LSO_OFFSET_MASK;
        const int dataOffsetByte = offset + 13 <= length ? header[TX_HEADER_SIZE + offset + 12] : -1;
        SetInfoWord(nbl, TcpLargeSendNetBufferListInfo, LargeSendCompletionInfo(lso, length, dataOffsetByte));
    }
    InterlockedAdd64(&a->txFramesPacked, 1);
    InterlockedAdd64(&a->txBytesPacked, length);
    tcb->bytesUsed = before + pad + TX_HEADER_SIZE + length;
    if (a->TxBurstMax - tcb->bytesUsed < TCB_CLOSE_ROOM) tcb->closed = 1;
    return PackResult::Added;
}
