#pragma once
// NDIS's side of the loaded driver module, for tests: a test acts as NDIS and the protocol stack
// on an adapter the kernel started. Every call runs the driver's handler as a context of the
// simulated kernel at the level NDIS calls it at, waits for what it answered pending, and
// records what the driver told NDIS; misuse (a second completion, a completion nothing waits for,
// a send never completed) is a violation of the kernel. Not for driver code.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/wdk/netdata.h"
#include "platform/wdk/wdk.h"

namespace ndishost {

using Bytes = std::vector<uint8_t>;

// One list to send: a NET_BUFFER per frame, and the information words the protocol sets.
struct SendList {
    std::vector<Bytes> frames;
    std::vector<std::pair<NDIS_NET_BUFFER_LIST_INFO, ULONG>> info;
};

// How an OID request ended.
struct OidResult {
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    bool pended = false;
    UINT bytesDone = 0;  // written (query) or read (set)
    UINT bytesNeeded = 0;
};

// Construct before the kernel starts the adapters and keep it until the driver is unloaded: it
// owns the lists it sends, and the adapters initialised meanwhile get NDIS's hang check.
class Ndis {
public:
    Ndis();
    ~Ndis();
    Ndis(const Ndis&) = delete;
    Ndis& operator=(const Ndis&) = delete;

    // Pause waits for NdisMPauseComplete when pending; NDIS requires every send completed by then.
    NDIS_STATUS Pause(size_t adapter = 0);
    NDIS_STATUS Restart(size_t adapter = 0, PNDIS_RESTART_ATTRIBUTES attributes = nullptr);
    // The reset's final status: its answer, or what NdisMResetComplete reported.
    NDIS_STATUS Reset(size_t adapter = 0);
    OidResult Query(NDIS_OID oid, void* buffer, UINT length, size_t adapter = 0);
    OidResult Set(NDIS_OID oid, const void* buffer, UINT length, size_t adapter = 0);
    // Surprise removal first takes the controller off the machine's bus.
    void SurpriseRemove(size_t adapter = 0);
    void PowerProfile(ULONG profile, size_t adapter = 0);
    void PnPEvent(NDIS_DEVICE_PNP_EVENT event, const void* buffer, ULONG length, size_t adapter = 0);
    void Shutdown(size_t adapter = 0, NDIS_SHUTDOWN_ACTION action = NdisShutdownPowerOff);

    // Builds the lists and hands them to the send handler as one chain, at dispatch level unless
    // atDispatch is false. Answers the lists, in order.
    std::vector<PNET_BUFFER_LIST> Send(const std::vector<SendList>& lists, size_t adapter = 0, bool atDispatch = true);
    // Received lists go back to the driver when the test returns them, or at once (from a context
    // of their own, after each indication) once ReturnAtOnce is set.
    void ReturnAtOnce(bool on);
    size_t ReturnHeld(size_t adapter = 0);

    // Lets the kernel's clock run for ms, contexts running meanwhile; and until done holds (true)
    // or ms have passed (false). done is read between the contexts' steps.
    void RunFor(uint64_t ms);
    bool RunUntil(const std::function<bool()>& done, uint64_t ms);

    // What the driver told NDIS and the stack.
    std::vector<wdkstandin::SendCompletion> Completions() const;
    size_t SendsOutstanding() const { return wdkstandin::SendsOutstanding(); }
    std::vector<wdkstandin::IndicatedFrame> Received() const;
    std::vector<NDIS_STATUS_INDICATION> StatusIndications(size_t adapter = 0) const;
    // The NDIS_LINK_STATE of each link-state indication, in order.
    std::vector<NDIS_LINK_STATE> LinkIndications(size_t adapter = 0) const;
    int HangChecks(size_t adapter = 0) const;
    int HangResets(size_t adapter = 0) const;
    std::vector<NDIS_STATUS> ResetCompletions(size_t adapter = 0) const;

private:
    struct HostList;
    NDIS_HANDLE Context(size_t adapter, const char* call) const;
    OidResult Request(NDIS_REQUEST_TYPE type, NDIS_OID oid, void* buffer, UINT length, size_t adapter);

    std::deque<std::unique_ptr<HostList>> lists_;
    std::deque<std::unique_ptr<NDIS_OID_REQUEST>> requests_;  // a request never completed stays valid
};

}  // namespace ndishost
