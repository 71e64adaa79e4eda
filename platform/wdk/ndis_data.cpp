// The protocol's side of the data path for the test-facing NDIS host: lists built from frames and
// sent, received lists returned, and the records of what the driver indicated.
#include <cstring>

#include "platform/wdk/ndis_host.h"
#include "platform/wdk/ndis_run.h"
#include "platform/wdk/standin.h"

using wdkstandin::Host;
using wdkstandin::K;

namespace ndishost {

// A list the host owns: one NET_BUFFER over one MDL per frame.
struct Ndis::HostList {
    // Holds its own copy of a frame with the MDL and NET_BUFFER that describe it. The three point
    // at one another, so a Buffer must not be moved or copied once it is filled.
    struct Buffer {
        Bytes bytes;
        MDL mdl{};
        NET_BUFFER nb{};
    };
    // A deque leaves existing elements in place when it grows at the end; the addresses taken in
    // the constructor depend on that.
    std::deque<Buffer> buffers;
    NET_BUFFER_LIST nbl{};

    explicit HostList(const SendList& wanted) {
        for (const auto& f : wanted.frames) {
            Buffer& b = buffers.emplace_back();
            b.bytes = f;
            b.mdl.StartVa = b.mdl.MappedSystemVa = b.bytes.data();
            b.mdl.ByteCount = static_cast<ULONG>(b.bytes.size());
            b.mdl.MdlFlags = MDL_MAPPED_TO_SYSTEM_VA;
            b.nb.MdlChain = b.nb.CurrentMdl = &b.mdl;
            b.nb.DataLength = static_cast<ULONG>(f.size());
        }
        // Linked once the buffers exist. Frames of 60 and 1514 bytes give two NET_BUFFERs, the
        // first pointing to the second, whose Next stays null. Writing i + 1 < size keeps an empty
        // list from wrapping below zero.
        for (size_t i = 0; i + 1 < buffers.size(); ++i) buffers[i].nb.Next = &buffers[i + 1].nb;
        nbl.FirstNetBuffer = buffers.empty() ? nullptr : &buffers[0].nb;
        // The info slots are pointer-sized, and the number itself is stored in them, not an
        // address.
        for (const auto& [id, value] : wanted.info)
            NET_BUFFER_LIST_INFO(&nbl, id) = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(value));
    }
};

// The lists it sent stay valid until it goes, after the driver's unload.
Ndis::Ndis() {
    wdkstandin::ResetNet();
    // Switched on before an adapter starts, because InitializeAdapter and Restart read the switch
    // when they finish.
    wdkstandin::HangCheckEnabled() = true;
}

Ndis::~Ndis() {
    // The switch is shared by the whole process, so it is put back for hosts that run without this
    // object.
    wdkstandin::HangCheckEnabled() = false;
    wdkstandin::ResetNet();
}

// Returns the sent lists in order, so a test can match them with Completions(). Without a started
// adapter or with no lists, the driver is not called and the result is empty.
std::vector<PNET_BUFFER_LIST> Ndis::Send(const std::vector<SendList>& lists, size_t adapter, bool atDispatch) {
    std::vector<PNET_BUFFER_LIST> sent;
    NDIS_HANDLE context = Context(adapter, "Send");
    if (!context || lists.empty()) return sent;
    // Each list is held through its own pointer, so its address stays the same as lists_ grows.
    for (const auto& wanted : lists) sent.push_back(&lists_.emplace_back(std::make_unique<HostList>(wanted))->nbl);
    for (size_t i = 0; i + 1 < sent.size(); ++i) sent[i]->Next = sent[i + 1];
    RunAt("MiniportSendNetBufferLists", atDispatch ? sim::kernel::Irql::Dispatch : sim::kernel::Irql::Passive, [&] {
        // Noted before the handler runs, since the driver may complete lists inside the call.
        wdkstandin::NetSending(sent[0]);
        Host().characteristics.SendNetBufferListsHandler(context, sent[0], 0,
                                                         atDispatch ? NDIS_SEND_FLAGS_DISPATCH_LEVEL : 0);
    });
    return sent;
}

namespace {

// Hands the lists back to the driver as one chain, from the dispatch-level context it runs in.
void GiveBack(NDIS_HANDLE context, std::vector<PNET_BUFFER_LIST> lists) {
    if (lists.empty() || !context) return;
    // Each Next is rewritten, the last to null, because the lists may still carry links from the
    // chain the driver indicated.
    for (size_t i = 0; i < lists.size(); ++i) lists[i]->Next = i + 1 < lists.size() ? lists[i + 1] : nullptr;
    Host().characteristics.ReturnNetBufferListsHandler(context, lists[0], NDIS_RETURN_FLAGS_DISPATCH_LEVEL);
}

}  // namespace

void Ndis::ReturnAtOnce(bool on) {
    auto& n = wdkstandin::Net();
    // The callback is shared with the code that records indications, so it is swapped under the
    // same lock as the records.
    std::lock_guard lk(n.mu);
    if (!on) {
        n.onIndicate = nullptr;
        return;
    }
    n.onIndicate = [](const wdkstandin::Indication& ind) {
        std::vector<PNET_BUFFER_LIST> lists;
        for (const auto& f : ind.frames)
            if (wdkstandin::Unhold(f.nbl)) lists.push_back(f.nbl);
        if (lists.empty()) return;
        auto* a = wdkstandin::FindAdapter(ind.adapter);
        NDIS_HANDLE context = a ? a->context : nullptr;
        // The lists go back from a context of their own, not from inside the driver's indicate
        // call. Context and lists are captured by value because the callback's locals are gone by
        // the time it runs.
        K().Sched().Spawn("NDIS returns received lists", sim::kernel::ContextKind::Handler, sim::kernel::Irql::Dispatch,
                          [context, lists] { GiveBack(context, lists); });
    };
}

size_t Ndis::ReturnHeld(size_t adapter) {
    NDIS_HANDLE context = Context(adapter, "ReturnHeld");
    // TakeHeld is given no adapter, so the adapter argument only picks the context the lists are
    // returned with. With none held, the handler is not called and the result is 0.
    auto lists = wdkstandin::TakeHeld();
    const size_t count = lists.size();
    if (count) RunAt("MiniportReturnNetBufferLists", sim::kernel::Irql::Dispatch, [&] { GiveBack(context, lists); });
    return count;
}

// Returns a copy made under the lock, so the caller can read it while the driver goes on
// completing sends.
std::vector<wdkstandin::SendCompletion> Ndis::Completions() const {
    auto& n = wdkstandin::Net();
    std::lock_guard lk(n.mu);
    return n.completions;
}

std::vector<wdkstandin::IndicatedFrame> Ndis::Received() const {
    auto& n = wdkstandin::Net();
    std::lock_guard lk(n.mu);
    return n.Frames();
}

std::vector<NDIS_STATUS_INDICATION> Ndis::StatusIndications(size_t adapter) const {
    std::vector<NDIS_STATUS_INDICATION> out;
    // at() throws for an index that has no record, here and in LinkIndications.
    for (const auto& r : Host().adapters.at(adapter).indications) out.push_back(r.indication);
    return out;
}

std::vector<NDIS_LINK_STATE> Ndis::LinkIndications(size_t adapter) const {
    std::vector<NDIS_LINK_STATE> out;
    for (const auto& r : Host().adapters.at(adapter).indications) {
        // Indications of other kinds, or with fewer bytes than a link state, are skipped, so the
        // result may be shorter than StatusIndications.
        if (r.indication.StatusCode != NDIS_STATUS_LINK_STATE || r.buffer.size() < sizeof(NDIS_LINK_STATE)) continue;
        NDIS_LINK_STATE s;
        // Copied out because the saved bytes need not be aligned for the structure.
        std::memcpy(&s, r.buffer.data(), sizeof s);
        out.push_back(s);
    }
    return out;
}

}  // namespace ndishost
