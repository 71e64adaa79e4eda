// The send completion and the receive indication, checked and recorded as the stack sees them.
#include "platform/wdk/netdata.h"

#include <algorithm>
#include <optional>

#include "platform/wdk/standin.h"

using wdkstandin::K;

namespace wdkstandin {

NetData& Net() {
    static NetData data;
    return data;
}

void ResetNet() {
    auto& n = Net();
    std::lock_guard lk(n.mu);
    n.completions.clear();
    n.completionCalls = 0;
    n.indications.clear();
    n.held.clear();
    n.outstanding.clear();
    n.spareNodes.clear();
    n.onIndicate = nullptr;
}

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
    return std::move(n.held);
}

bool Unhold(PNET_BUFFER_LIST list) {
    auto& n = Net();
    std::lock_guard lk(n.mu);
    const auto it = std::find(n.held.begin(), n.held.end(), list);
    if (it == n.held.end()) return false;
    n.held.erase(it);
    return true;
}

bool ReadNetBuffer(PNET_BUFFER nb, std::vector<UCHAR>& out) {
    out.clear();
    ULONG skip = NET_BUFFER_DATA_OFFSET(nb), left = NET_BUFFER_DATA_LENGTH(nb);
    for (PMDL m = NET_BUFFER_FIRST_MDL(nb); m && left; m = m->Next) {
        ULONG bytes = MmGetMdlByteCount(m);
        if (skip >= bytes) {
            skip -= bytes;
            continue;
        }
        const auto* va = static_cast<const UCHAR*>(MmGetMdlVirtualAddress(m)) + skip;
        const ULONG n = std::min(bytes - skip, left);
        out.insert(out.end(), va, va + n);
        left -= n;
        skip = 0;
    }
    return left == 0;
}

}  // namespace wdkstandin

namespace {

ULONG Word(PNET_BUFFER_LIST l, NDIS_NET_BUFFER_LIST_INFO id) {
    return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(NET_BUFFER_LIST_INFO(l, id)));
}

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
    auto& n = wdkstandin::Net();
    std::lock_guard lk(n.mu);
    const size_t call = ++n.completionCalls;
    for (PNET_BUFFER_LIST l = NetBufferLists; l; l = NET_BUFFER_LIST_NEXT_NBL(l)) {
        auto node = n.outstanding.extract(l);
        if (node.empty()) {
            K().Violate("send-complete", "a list completed that the driver does not hold");
        } else if (n.spareNodes.size() < wdkstandin::NetData::kSpareNodes) {
            n.spareNodes.push_back(std::move(node));
        }
        n.completions.push_back({l, NET_BUFFER_LIST_STATUS(l), SendCompleteFlags,
                                 wdkstandin::ToKirql(K().CurrentIrql()), Word(l, TcpLargeSendNetBufferListInfo), call});
    }
}

VOID NdisMIndicateReceiveNetBufferLists(NDIS_HANDLE MiniportAdapterHandle, PNET_BUFFER_LIST NetBufferLists, NDIS_PORT_NUMBER PortNumber,
                                        ULONG NumberOfNetBufferLists, ULONG ReceiveFlags) {
    K().Point();
    CheckLevelFlag(ReceiveFlags & NDIS_RECEIVE_FLAGS_DISPATCH_LEVEL, "NdisMIndicateReceiveNetBufferLists");
    wdkstandin::Indication ind;
    ind.adapter = MiniportAdapterHandle;
    ind.count = NumberOfNetBufferLists;
    ind.flags = ReceiveFlags;
    ind.port = PortNumber;
    ind.irql = wdkstandin::ToKirql(K().CurrentIrql());
    ULONG lists = 0;
    for (PNET_BUFFER_LIST l = NetBufferLists; l; l = NET_BUFFER_LIST_NEXT_NBL(l), ++lists) {
        wdkstandin::IndicatedFrame f;
        f.nbl = l;
        f.checksumInfo = Word(l, TcpIpChecksumNetBufferListInfo);
        f.ieee8021qInfo = Word(l, Ieee8021QNetBufferListInfo);
        for (PNET_BUFFER nb = NET_BUFFER_LIST_FIRST_NB(l); nb; nb = NET_BUFFER_NEXT_NB(nb)) {
            // The first buffer's data straight into the frame, the others after it.
            std::vector<UCHAR> more;
            std::vector<UCHAR>& bytes = f.bytes.empty() ? f.bytes : more;
            if (!wdkstandin::ReadNetBuffer(nb, bytes))
                K().Violate("read-past", "an indicated NET_BUFFER claims more data than its MDLs hold");
            if (&bytes == &more) f.bytes.insert(f.bytes.end(), more.begin(), more.end());
        }
        ind.frames.push_back(std::move(f));
    }
    if (lists != NumberOfNetBufferLists) K().Violate("indicate-count", "the list count does not match the chain");
    auto& n = wdkstandin::Net();
    std::function<void(const wdkstandin::Indication&)> hook;
    std::optional<wdkstandin::Indication> forHook;
    {
        std::lock_guard lk(n.mu);
        if (!(ReceiveFlags & NDIS_RECEIVE_FLAGS_RESOURCES))
            for (PNET_BUFFER_LIST l = NetBufferLists; l; l = NET_BUFFER_LIST_NEXT_NBL(l)) n.held.push_back(l);
        hook = n.onIndicate;
        // Kept for the hook only when there is one; the record takes the indication itself.
        if (hook) forHook = ind;
        n.indications.push_back(std::move(ind));
    }
    if (hook) hook(*forHook);
}
