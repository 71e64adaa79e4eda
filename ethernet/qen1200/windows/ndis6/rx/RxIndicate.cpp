// Indication: completed RCBs in order, one frame straight from the RCB's own list, several frames
// copied into packet entries; every frame checked, filtered and given its checksum and VLAN data.
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "ethernet/qen1200/windows/ndis6/base/NetInfo.h"
#include "ethernet/qen1200/windows/ndis6/rx/RxPath.h"
#include "ethernet/qen1200/windows/ndis6/usb/DataPathWork.h"

namespace {

constexpr ULONG kStepIndicateWait = 1;
constexpr ULONG kSingleFlags = NDIS_RECEIVE_FLAGS_PERFECT_FILTERED | NDIS_RECEIVE_FLAGS_SINGLE_ETHER_TYPE;
// How long one pass over the completed queue may indicate before it yields: a second of interrupt
// time, in its 100-nanosecond units.
constexpr ULONGLONG kIndicateBudget = 10000000;

// While this is false, RCBs go to the held queue with their frames unread.
bool Receiving(const AdapterContext* a) {
    return a->pauseState == PAUSE_STATE_RUNNING && !TestFlags(a, FLAG_RX_STOPPED);
}

// From a completion routine, or under the indication lock, the stack is told it runs at dispatch level.
ULONG LevelFlags() { return KeGetCurrentIrql() >= DISPATCH_LEVEL ? NDIS_RECEIVE_FLAGS_DISPATCH_LEVEL : 0; }

// With the resources flag the lists belong to the driver again when the call returns, and are
// taken back here. Without it they may return on another processor before the call ends, so the
// chain must not be touched afterwards.
void Indicate(AdapterContext* a, PNET_BUFFER_LIST chain, ULONG count, ULONG flags) {
    InterlockedAdd64(&a->rxFramesIndicated, count);
    NdisMIndicateReceiveNetBufferLists(a->adapterHandle, chain, 0, count, flags | LevelFlags());
    if (!(flags & NDIS_RECEIVE_FLAGS_RESOURCES)) return;
    // The stack did not keep them: they are the driver's again at once.
    for (PNET_BUFFER_LIST nbl = chain, next = nullptr; nbl; nbl = next) {
        // Read first, because taking the list back clears its link and can free its owner for
        // reuse.
        next = NET_BUFFER_LIST_NEXT_NBL(nbl);
        TakeBackRxList(a, nbl);
    }
}

// Moves an entry from the free to the used queue, or answers null when none is free. The caller
// raises packetsLent itself, and ReleaseRxBuffer lowers it again.
RCB* TakePacketEntry(AdapterContext* a) {
    RCB* entry = nullptr;
    NdisAcquireSpinLock(&a->packetLock);
    if (!IsListEmpty(&a->freePackets)) {
        entry = CONTAINING_RECORD(RemoveHeadList(&a->freePackets), RCB, listEntry);
        InterlockedDecrement(&a->freePacketCount);
        InsertTailList(&a->usedPackets, &entry->listEntry);
    }
    NdisReleaseSpinLock(&a->packetLock);
    return entry;
}

// An entry taken and not lent after all.
void GiveBackPacketEntry(AdapterContext* a, RCB* entry) {
    // No list reference was taken, so the entry is released directly. That lowers packetsLent,
    // which must have been raised before.
    entry->referenceCount = 0;
    ReleaseRxBuffer(a, entry);
}

// Hands a frame's list up with the block that owns its data.
void PrepareList(AdapterContext* a, RCB* owner, const RxHeader& h, ULONG dataLength) {
    SetRxFrameInfo(a, owner->netBufferList, h.a, h.b);
    NET_BUFFER_DATA_LENGTH(owner->netBuffer) = dataLength;
    // TakeBackRxList finds the block to release through this slot.
    NET_BUFFER_LIST_MINIPORT_RESERVED(owner->netBufferList)[0] = owner;
    NET_BUFFER_LIST_NEXT_NBL(owner->netBufferList) = nullptr;
    // This reference stands for the list while it is with the stack. An RCB also holds its
    // submission's reference, so neither the stack nor the parser can release it while the other
    // still uses it.
    InterlockedIncrement(&owner->referenceCount);
}

void CountRunt(AdapterContext* a) {
    InterlockedIncrement(&a->rxRuntFrames);
    CountCorruptReceive(a);
}

}  // namespace

ULONG RxBlockIndex(const AdapterContext* a, const RCB* block) { return static_cast<ULONG>(block - a->rcbArray); }

VOID CountCorruptReceive(AdapterContext* a) {
    const ULONG count = static_cast<ULONG>(InterlockedIncrement(&a->rxCorruptCount));
    // The limit itself is tolerated: with ResetOnCorruptedRx at 3, the fourth corrupt receive
    // since the last clearing raises the error.
    if (count > a->ResetOnCorruptedRx && !TestFlags(a, FLAG_HALTING | FLAG_DEVICE_GONE | FLAG_NET_DETACHED))
        SetFlags(a, FLAG_HARDWARE_ERROR);
}

VOID ClearCorruptReceiveCount(AdapterContext* a) { InterlockedExchange(&a->rxCorruptCount, 0); }

VOID RxIndicateWorkItem(PVOID context, NDIS_HANDLE) {
    auto* a = static_cast<AdapterContext*>(context);
    if (!a->RxIndFromCompletion) {
        // Outside completion mode the event takes the place of rxIndicateLock: it is cleared while
        // a run works through the queue and set when it ends.
        if (!NdisWaitEvent(&a->rxIndicateEvent, DATA_PATH_EVENT_WAIT_MS))
            WriteEventLog(a->adapterHandle, EVENT_WAIT_EVENT_TIMED_OUT, kStepIndicateWait, AdapterFlags(a),
                          ReadNoFence(&a->workQueuedCount[WORK_RX_INDICATE]),
                          ReadNoFence(&a->workRunCount[WORK_RX_INDICATE]));
        // The event has not been reset yet, so this exit need not set it. The queued mark and the
        // work accounting still have to be settled.
        if (TestFlags(a, FLAG_RX_STOPPED)) {
            InterlockedExchange(&a->rxIndicateQueued, 0);
            EndDataPathWork(a, WORK_RX_INDICATE);
            return;
        }
        NdisResetEvent(&a->rxIndicateEvent);
    }
    // Cleared before the pass, so an RCB completing while it runs can queue another run and is not
    // left behind.
    InterlockedExchange(&a->rxIndicateQueued, 0);
    ProcessCompletedRcbs(a);
    if (!a->RxIndFromCompletion) NdisSetEvent(&a->rxIndicateEvent);
    EndDataPathWork(a, WORK_RX_INDICATE);
}

// Takes RCBs off the completed queue one at a time, without holding rcbLock while frames are
// indicated. Each is handed to the single-frame or the multi-frame path, which puts it on the held
// queue or back at the head of the completed one before its reference is dropped.
VOID ProcessCompletedRcbs(AdapterContext* a) {
    // Several completions can arrive here at once; the lock keeps their frames in order.
    if (a->RxIndFromCompletion) NdisAcquireSpinLock(&a->rxIndicateLock);
    const ULONGLONG start = KeQueryInterruptTime();
    bool yielded = false;
    for (;;) {
        // Checked before an RCB is taken, so a yield leaves the rest queued in order.
        if (KeQueryInterruptTime() - start >= kIndicateBudget) {
            yielded = true;
            break;
        }
        NdisAcquireSpinLock(&a->rcbLock);
        if (IsListEmpty(&a->completedRcbs)) {
            NdisReleaseSpinLock(&a->rcbLock);
            break;
        }
        RCB* rcb = CONTAINING_RECORD(RemoveHeadList(&a->completedRcbs), RCB, listEntry);
        InitializeListHead(&rcb->listEntry);
        InterlockedDecrement(&a->completedRcbCount);
        NdisReleaseSpinLock(&a->rcbLock);
        const ULONG received = rcb->receivedLength;
        // A lone frame fills the transfer exactly, such as 74 received bytes with a header that
        // gives 74. A non-zero parseOffset means that parsing has already begun, so the rest must
        // go the copying way. Unless RxOnePktperRcb is set, a sole RCB is not lent either, as none
        // would be left to post until the stack returned it.
        const bool single =
            a->RxOnePktperRcb || (a->MaxRCBs > 1 && received >= RX_HEADER_SIZE && rcb->parseOffset == 0 &&
                                  received == RxOccupiedSize(a, ReadRxHeader(rcb->dataBuffer).a));
        bool outOfEntries = false;
        if (single) {
            IndicateSingleFrameRcb(a, rcb, received);
        } else {
            outOfEntries = !IndicateMultiFrameRcb(a, rcb, received - rcb->parseOffset);
        }
        // Drops the submission's reference. An RCB whose list is still with the stack stays held,
        // and one waiting for packet entries has been given an extra reference, so neither is
        // released here.
        DropRxReference(a, rcb);
        // If an entry came back meanwhile, the loop takes the same RCB again from the head.
        // Otherwise the next entry released queues a new run.
        if (outOfEntries && ReadNoFence(&a->freePacketCount) == 0) break;
    }
    if (a->RxIndFromCompletion) NdisReleaseSpinLock(&a->rxIndicateLock);
    // What the pass left waits for the next run of the indicate work item, not for a completion
    // that may never come.
    if (yielded && ReadNoFence(&a->completedRcbCount) != 0) QueueRxIndicate(a);
}

VOID IndicateSingleFrameRcb(AdapterContext* a, RCB* rcb, ULONG received) {
    if (!Receiving(a)) return MoveRcbToHeld(a, rcb);
    const RxHeader h = received >= RX_HEADER_SIZE ? ReadRxHeader(rcb->dataBuffer) : RxHeader{0, 0, 0};
    const ULONG length = h.a & RX_A_LENGTH;
    // The frame with its check sequence but without word C: L = 66 gives 64. A length below 2
    // becomes 0 instead of wrapping.
    const ULONG frame = RxLengthCountsWordC(a) ? (length >= 2 ? length - 2 : 0) : length;
    // With RxOnePktperRcb nothing has compared header and transfer yet, so the sizes must match
    // here: 64 + 10 = 74.
    if (received < RX_HEADER_SIZE || frame + RX_HEADER_SIZE != received || frame > a->RxBurstMax - RX_HEADER_SIZE) {
        WriteEventLog(a->adapterHandle, EVENT_RECEIVE_ERROR_SINGLE, RxBlockIndex(a, rcb), frame, received);
        CountCorruptReceive(a);
        return MoveRcbToHeld(a, rcb);
    }
    // A frame shorter than its MAC header and check sequence would hand up a wrapped length.
    if (frame < RX_MIN_FRAME_BYTES) {
        CountRunt(a);
        return MoveRcbToHeld(a, rcb);
    }
    if (!AcceptRxFrame(a, rcb->dataBuffer)) return MoveRcbToHeld(a, rcb);
    PrepareList(a, rcb, h, frame - RX_FCS_BYTES);
    // The RCB must be on the held queue before it is indicated, because its release unlinks it
    // from there and the stack may return the list at once.
    NdisAcquireSpinLock(&a->rcbLock);
    InsertTailList(&a->heldRcbs, &rcb->listEntry);
    const LONG held = InterlockedIncrement(&a->heldRcbCount);
    NdisReleaseSpinLock(&a->rcbLock);
    ULONG flags = kSingleFlags;
    // The count includes this RCB. From the watermark on, the stack has to copy the frame, so the
    // RCB comes back right after the call; 0 turns this off.
    if (a->LowWatermarkRCBs && static_cast<ULONG>(held) >= a->LowWatermarkRCBs) flags |= NDIS_RECEIVE_FLAGS_RESOURCES;
    Indicate(a, rcb->netBufferList, 1, flags);
}

// The parse position lives in the RCB, so a later call goes on where this one ran out of entries.
// Frames are copied out, and the RCB itself is never lent to the stack here.
bool IndicateMultiFrameRcb(AdapterContext* a, RCB* rcb, ULONG bytesToParse) {
    if (!Receiving(a)) {
        MoveRcbToHeld(a, rcb);
        return true;
    }
    PNET_BUFFER_LIST head = nullptr, tail = nullptr;
    ULONG count = 0;
    bool outOfEntries = false;
    const ULONG received = rcb->receivedLength;
    while (rcb->parseOffset < received) {
        const ULONG aligned = RxAlign(rcb->parseOffset);
        if (aligned >= received) {
            rcb->parseOffset = received;  // only the pad was left
            break;
        }
        RCB* entry = TakePacketEntry(a);
        if (!entry) {
            outOfEntries = true;
            break;
        }
        // Raised before the checks, because giving the entry back lowers it on every path.
        const LONG lent = InterlockedIncrement(&a->packetsLent);
        ULONG occupied = 0;
        const RxParsePoint at{received, bytesToParse, rcb->parseOffset, entry->receivedLength, lent};
        const ULONG findings = DiagnoseRxFrame(a, rcb->dataBuffer, at, &occupied);
        // One bad frame ends the parse, but frames already gathered from this transfer are still
        // indicated below.
        if (findings) {
            WriteEventLog(a->adapterHandle, EVENT_RECEIVE_ERROR_MULTI, findings, RxBlockIndex(a, rcb),
                          rcb->parseOffset);
            GiveBackPacketEntry(a, entry);
            CountCorruptReceive(a);
            rcb->parseOffset = received;  // the rest of the transfer cannot be trusted
            break;
        }
        rcb->parseOffset = aligned;
        const UCHAR* block = rcb->dataBuffer + aligned;
        const RxHeader h = ReadRxHeader(block);
        // Moved on before the filter, so a refused frame is skipped and not parsed again. The
        // diagnosis has ensured that occupied covers a header, so the subtractions below cannot
        // wrap.
        rcb->parseOffset += occupied;
        if (occupied - RX_HEADER_SIZE < RX_MIN_FRAME_BYTES || !AcceptRxFrame(a, block)) {
            if (occupied - RX_HEADER_SIZE < RX_MIN_FRAME_BYTES) CountRunt(a);
            GiveBackPacketEntry(a, entry);
            continue;
        }
        // The receive header is copied too, which gives the entry the same layout as an RCB's
        // buffer.
        NdisMoveMemory(entry->dataBuffer, block, occupied);
        entry->receivedLength += occupied;
        // The 14 bytes taken off are the 10-byte receive header and the 4-byte check sequence: 74
        // leaves 60.
        PrepareList(a, entry, h, occupied - ETHERNET_HEADER_BYTES);
        // This was the last entry that may be lent, so it is wanted back at once.
        const bool full = static_cast<ULONG>(lent) == a->MaxRxPkts;
        if (a->SingleNblPerRxIndicate) {
            Indicate(a, entry->netBufferList, 1, kSingleFlags | (full ? NDIS_RECEIVE_FLAGS_RESOURCES : 0));
            continue;
        }
        if (tail) {
            NET_BUFFER_LIST_NEXT_NBL(tail) = entry->netBufferList;
        } else {
            head = entry->netBufferList;
        }
        tail = entry->netBufferList;
        ++count;
    }
    if (head) {
        const bool full = static_cast<ULONG>(ReadNoFence(&a->packetsLent)) >= a->MaxRxPkts;
        // A chain can mix protocols, so the single-ether-type flag is left out. The resources flag
        // covers the whole chain.
        Indicate(a, head, count, NDIS_RECEIVE_FLAGS_PERFECT_FILTERED | (full ? NDIS_RECEIVE_FLAGS_RESOURCES : 0));
    }
    if (outOfEntries) {
        // Parsed on from here once the stack gives entries back.
        InterlockedIncrement(&rcb->referenceCount);
        NdisAcquireSpinLock(&a->rcbLock);
        // At the head, so its remaining frames go up before those of later RCBs.
        InsertHeadList(&a->completedRcbs, &rcb->listEntry);
        InterlockedIncrement(&a->completedRcbCount);
        NdisReleaseSpinLock(&a->rcbLock);
        return false;
    }
    MoveRcbToHeld(a, rcb);
    return true;
}

VOID SetRxFrameInfo(AdapterContext* a, PNET_BUFFER_LIST nbl, ULONG wordA, ULONG wordB) {
    const RxFrameInfo info = ComputeRxFrameInfo(a, wordA, wordB);
    if (info.setVlan) SetInfoWord(nbl, Ieee8021QNetBufferListInfo, info.ieee8021q);
    // Written even when 0, so the verdict of the list's previous frame does not survive.
    SetInfoWord(nbl, TcpIpChecksumNetBufferListInfo, info.checksum);
    nbl->NblFlags = 0;
}
