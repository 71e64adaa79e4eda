// The send completion and the receive indication, checked and recorded as the stack sees them.
#include "platform/wdk/netdata.h"

#include <algorithm>
#include <optional>

#include "platform/wdk/standin.h"

using wdkstandin::K;

namespace wdkstandin {

// One record for the whole process, made at first use; everything here reaches it through this
// call and takes mu itself.
NetData& Net() {
    static NetData data;
    return data;
}

// Forgets outstanding and held lists without reporting them, so a check for sends never completed
// has to come before this. Call numbers start again from 1.
void ResetNet() {
    auto& n = Net();
    std::lock_guard lk(n.mu);
    n.completions.clear();
    n.completionCalls = 0;
    n.indicationRecords.clear();
    n.frameRecords.clear();
    n.frameBytes.Clear();
    n.held.clear();
    n.outstanding.clear();
    n.spareNodes.clear();
    n.onIndicate = nullptr;
    n.record = true;
}

// A list already outstanding stays in the set once, so sending it twice still leaves a single
// completion to wait for.
void NetSending(PNET_BUFFER_LIST chain) {
    auto& n = Net();
    std::lock_guard lk(n.mu);
    for (PNET_BUFFER_LIST l = chain; l; l = NET_BUFFER_LIST_NEXT_NBL(l)) {
        if (n.spareNodes.empty()) {
            n.outstanding.insert(l);
            continue;
        }
        auto node = std::move(n.spareNodes.back());
        n.spareNodes.pop_back();
        // The value of a node may be changed only while the node is outside a set; the insert then
        // places it by the new pointer.
        node.value() = l;
        n.outstanding.insert(std::move(node));
    }
}

size_t SendsOutstanding() {
    auto& n = Net();
    std::lock_guard lk(n.mu);
    return n.outstanding.size();
}

std::vector<PNET_BUFFER_LIST> TakeHeld() {
    auto& n = Net();
    std::lock_guard lk(n.mu);
    NdisTakes();  // the lists as the driver indicated them
    // The move leaves held empty, so a second call answers nothing until the driver indicates
    // again.
    return std::move(n.held);
}

// Takes off the first match only: a list indicated twice without being returned needs two calls.
bool Unhold(PNET_BUFFER_LIST list) {
    auto& n = Net();
    std::lock_guard lk(n.mu);
    const auto it = std::find(n.held.begin(), n.held.end(), list);
    if (it == n.held.end()) return false;
    n.held.erase(it);
    return true;
}

// Walks the MDL chain past the data offset, then copies until the data length is met or the chain
// ends. With offset 20, length 100 and MDLs of 16 and 60 bytes, the first MDL leaves skip at 4,
// the second gives 56 bytes, and 56 is returned.
ULONG CopyNetBuffer(PNET_BUFFER nb, UCHAR* out) {
    ULONG skip = NET_BUFFER_DATA_OFFSET(nb), left = NET_BUFFER_DATA_LENGTH(nb), copied = 0;
    // Without out, only counted.
    for (PMDL m = NET_BUFFER_FIRST_MDL(nb); m && left; m = m->Next) {
        ULONG bytes = MmGetMdlByteCount(m);
        if (skip >= bytes) {
            skip -= bytes;
            continue;
        }
        const auto* va = static_cast<const UCHAR*>(MmGetMdlVirtualAddress(m)) + skip;
        // skip is below bytes here, so the subtraction cannot wrap.
        const ULONG n = std::min(bytes - skip, left);
        if (out) std::copy(va, va + n, out + copied);
        copied += n;
        left -= n;
        // The offset counts from the start of the chain, so once data has been found the later
        // MDLs are read from their first byte.
        skip = 0;
    }
    return copied;
}

namespace {

// Copies the bytes out of the block record, so the result stays good after the record is cleared.
IndicatedFrame FrameOf(const NetData& n, const NetData::FrameRecord& r) {
    const auto bytes = n.frameBytes.Bytes(r.bytes);
    return {r.nbl, std::vector<UCHAR>(bytes.begin(), bytes.end()), r.checksumInfo, r.ieee8021qInfo};
}

}  // namespace

// An indication owns a run of frameRecords: if the first had 3 frames, the second starts at
// firstFrame 3. The index must be below the number of indications recorded.
Indication NetData::IndicationAt(size_t i) const {
    const IndicationRecord& r = indicationRecords[i];
    Indication ind{r.adapter, r.count, r.flags, r.port, r.irql, {}};
    ind.frames.reserve(r.frames);
    for (size_t f = r.firstFrame; f < r.firstFrame + r.frames; ++f)
        ind.frames.push_back(FrameOf(*this, frameRecords[f]));
    return ind;
}

std::vector<Indication> NetData::Indications() const {
    std::vector<Indication> out;
    out.reserve(indicationRecords.size());
    for (size_t i = 0; i < indicationRecords.size(); ++i) out.push_back(IndicationAt(i));
    return out;
}

std::vector<IndicatedFrame> NetData::Frames() const {
    std::vector<IndicatedFrame> out;
    out.reserve(frameRecords.size());
    for (const auto& r : frameRecords) out.push_back(FrameOf(*this, r));
    return out;
}

}  // namespace wdkstandin

namespace {

// The slot is as wide as a pointer; only its low 32 bits are kept.
ULONG Word(PNET_BUFFER_LIST l, NDIS_NET_BUFFER_LIST_INFO id) {
    return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(NET_BUFFER_LIST_INFO(l, id)));
}

// The flag has to match the level both ways: missing at dispatch level and set below it are each a
// violation.
void CheckLevelFlag(bool flagged, const char* call) {
    const bool dispatch = K().CurrentIrql() >= sim::kernel::Irql::Dispatch;
    if (dispatch && !flagged) K().Violate("irql-flag", std::string(call) + " at dispatch level without its flag");
    if (!dispatch && flagged)
        K().Violate("irql-flag", std::string(call) + " with the dispatch-level flag at passive level");
}

}  // namespace

VOID NdisMSendNetBufferListsComplete(NDIS_HANDLE, PNET_BUFFER_LIST NetBufferLists, ULONG SendCompleteFlags) {
    K().Point();
    CheckLevelFlag(SendCompleteFlags & NDIS_SEND_COMPLETE_FLAGS_DISPATCH_LEVEL, "NdisMSendNetBufferListsComplete");
    wdkstandin::HandToNdis();
    auto& n = wdkstandin::Net();
    std::lock_guard lk(n.mu);
    // Counted once for each call, so all lists of one chain carry the same number.
    const size_t call = ++n.completionCalls;
    for (PNET_BUFFER_LIST l = NetBufferLists; l; l = NET_BUFFER_LIST_NEXT_NBL(l)) {
        // Takes the node out without freeing it. An empty node means the list was never sent or
        // has already been completed.
        auto node = n.outstanding.extract(l);
        if (node.empty()) {
            K().Violate("send-complete", "a list completed that the driver does not hold");
        } else if (n.spareNodes.size() < wdkstandin::NetData::kSpareNodes) {
            n.spareNodes.push_back(std::move(node));
        }
        if (n.record)
            n.completions.push_back({l, NET_BUFFER_LIST_STATUS(l), SendCompleteFlags,
                                     wdkstandin::ToKirql(K().CurrentIrql()), Word(l, TcpLargeSendNetBufferListInfo),
                                     call});
    }
}

VOID NdisMIndicateReceiveNetBufferLists(NDIS_HANDLE MiniportAdapterHandle, PNET_BUFFER_LIST NetBufferLists,
                                        NDIS_PORT_NUMBER PortNumber, ULONG NumberOfNetBufferLists, ULONG ReceiveFlags) {
    K().Point();
    CheckLevelFlag(ReceiveFlags & NDIS_RECEIVE_FLAGS_DISPATCH_LEVEL, "NdisMIndicateReceiveNetBufferLists");
    wdkstandin::HandToNdis();
    const KIRQL irql = wdkstandin::ToKirql(K().CurrentIrql());
    auto& n = wdkstandin::Net();
    // The hook and its argument are taken under the lock but used after it, so a hook can call
    // TakeHeld or Unhold, which lock mu themselves.
    std::function<void(const wdkstandin::Indication&)> hook;
    std::optional<wdkstandin::Indication> forHook;
    {
        std::lock_guard lk(n.mu);
        // The frames go straight into the record, each list's buffers one after another.
        const size_t firstFrame = n.frameRecords.size();
        ULONG lists = 0;
        for (PNET_BUFFER_LIST l = NetBufferLists; l; l = NET_BUFFER_LIST_NEXT_NBL(l), ++lists) {
            // Room for what the buffers claim while that is a block's worth; past it, for what their
            // MDLs hold, so that a wild claim takes no memory.
            size_t most = 0;
            for (PNET_BUFFER nb = NET_BUFFER_LIST_FIRST_NB(l); nb; nb = NET_BUFFER_NEXT_NB(nb))
                most += NET_BUFFER_DATA_LENGTH(nb);
            if (most > sim::wire::ByteRecord::kBlock) {
                most = 0;
                for (PNET_BUFFER nb = NET_BUFFER_LIST_FIRST_NB(l); nb; nb = NET_BUFFER_NEXT_NB(nb))
                    most += wdkstandin::CopyNetBuffer(nb, nullptr);
            }
            // Room is asked for the most the list may need, and Keep below holds on to what was
            // really copied: a claim of 1500 bytes over MDLs of 1000 keeps 1000.
            UCHAR* const room = n.frameBytes.Room(most);
            size_t copied = 0;
            for (PNET_BUFFER nb = NET_BUFFER_LIST_FIRST_NB(l); nb; nb = NET_BUFFER_NEXT_NB(nb)) {
                const ULONG got = wdkstandin::CopyNetBuffer(nb, room + copied);
                if (got != NET_BUFFER_DATA_LENGTH(nb))
                    K().Violate("read-past", "an indicated NET_BUFFER claims more data than its MDLs hold");
                copied += got;
            }
            n.frameRecords.push_back({l, Word(l, TcpIpChecksumNetBufferListInfo), Word(l, Ieee8021QNetBufferListInfo),
                                      n.frameBytes.Keep(copied)});
        }
        // A wrong count is still recorded as the driver gave it, while the frames are those found
        // by walking the chain.
        if (lists != NumberOfNetBufferLists) K().Violate("indicate-count", "the list count does not match the chain");
        n.indicationRecords.push_back({MiniportAdapterHandle, NumberOfNetBufferLists, ReceiveFlags, PortNumber, irql,
                                       firstFrame, n.frameRecords.size() - firstFrame});
        // With the resources flag the driver has its lists back as soon as this call returns, so
        // the stack never holds them.
        if (!(ReceiveFlags & NDIS_RECEIVE_FLAGS_RESOURCES))
            for (PNET_BUFFER_LIST l = NetBufferLists; l; l = NET_BUFFER_LIST_NEXT_NBL(l)) n.held.push_back(l);
        hook = n.onIndicate;
        // Made for the hook only when there is one.
        if (hook) forHook = n.IndicationAt(n.indicationRecords.size() - 1);
        // Comes after forHook is made, as that reads the records cleared here. The held lists
        // stay, since they must still be returned.
        if (!n.record) {
            n.indicationRecords.clear();
            n.frameRecords.clear();
            n.frameBytes.Clear();
        }
    }
    if (hook) hook(*forHook);
}
