// NDIS calling the miniport's pause, restart, reset, OID, device-event and shutdown handlers for a
// test, each from a context of the simulated kernel, waiting for what the driver answered pending.
#include "platform/wdk/ndis_host.h"

#include <string>

#include "platform/wdk/ndis_run.h"
#include "platform/wdk/standin.h"
#include "sim/Machine.h"

using wdkstandin::Host;
using wdkstandin::K;

namespace ndishost {

// Acts as NDIS towards a started miniport: an operation fetches the adapter's context, runs the
// matching handler in a context of the simulated kernel and, if the answer is pending, waits for
// the driver's completion. Completions arrive through other calls and show only in the adapter's
// record, so pending marks are set and counts noted before the handler runs. An adapter that is
// not started is reported here and its handler is not called. Pause stops the hang checks and a
// successful Restart may start them again; RunFor and RunUntil let simulated time pass in between.
NDIS_HANDLE Ndis::Context(size_t adapter, const char* call) const {
    const auto& h = Host();
    if (adapter < h.adapters.size() && h.adapters[adapter].context) return h.adapters[adapter].context;
    K().Violate("host", std::string(call) + " for an adapter that is not started");
    return nullptr;
}

NDIS_STATUS Ndis::Pause(size_t adapter) {
    NDIS_HANDLE context = Context(adapter, "Pause");
    if (!context) return NDIS_STATUS_FAILURE;
    // NDIS asks no more whether a pausing or paused adapter hangs.
    wdkstandin::StopHangCheck(adapter);
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    K().RunHandler("MiniportPause", [&] {
        NDIS_MINIPORT_PAUSE_PARAMETERS params{};
        params.Header = {NDIS_OBJECT_TYPE_MINIPORT_PAUSE_PARAMETERS, NDIS_MINIPORT_PAUSE_PARAMETERS_REVISION_1,
                         sizeof params};
        params.PauseReason = NDIS_PAUSE_NDIS_INTERNAL;
        auto& r = Host().adapters.at(adapter);
        // Compared after the handler to tell a completion made during this pause from earlier
        // ones.
        const int before = r.pauseCompletions;
        // Set before the call because the driver may complete the pause before the handler
        // returns. Set afterwards, the mark would wipe out that completion and the wait would find
        // nothing.
        r.pausePending = true;
        status = Host().characteristics.PauseHandler(context, &params);
        if (status == NDIS_STATUS_PENDING) {
            // The record is looked up afresh at each check rather than through r, so the wait does
            // not depend on the record staying where it was.
            if (WaitOwed([adapter] { return !Host().adapters.at(adapter).pausePending; }))
                status = NDIS_STATUS_SUCCESS;
            else
                K().Violate("pause", "a pending pause was never completed");
            return;
        }
        auto& after = Host().adapters.at(adapter);
        // An answer other than pending ends the pause, so the host clears the mark itself. If the
        // count was 2 and is now 3, the driver both answered and completed, which is a violation.
        after.pausePending = false;
        if (after.pauseCompletions != before)
            K().Violate("pause", "a pause that did not answer pending was completed as well");
        if (status != NDIS_STATUS_SUCCESS) K().Violate("pause", "MiniportPause answered neither success nor pending");
    });
    // Checked once a pending pause has been waited for, because a miniport may finish its sends
    // right up to the completion.
    const size_t left = wdkstandin::SendsOutstanding();
    if (left) K().Violate("pause", "the pause ended with " + std::to_string(left) + " sent list(s) not completed");
    return status;
}

NDIS_STATUS Ndis::Restart(size_t adapter, PNDIS_RESTART_ATTRIBUTES attributes) {
    NDIS_HANDLE context = Context(adapter, "Restart");
    if (!context) return NDIS_STATUS_FAILURE;
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    K().RunHandler("MiniportRestart", [&] {
        NDIS_MINIPORT_RESTART_PARAMETERS params{};
        params.Header = {NDIS_OBJECT_TYPE_MINIPORT_RESTART_PARAMETERS, NDIS_MINIPORT_RESTART_PARAMETERS_REVISION_1,
                         sizeof params};
        // Passed on by pointer, so the caller's attributes must live until the restart has ended.
        params.RestartAttributes = attributes;
        auto& r = Host().adapters.at(adapter);
        const size_t before = r.restartCompletions.size();
        r.restartPending = true;
        status = Host().characteristics.RestartHandler(context, &params);
        if (status == NDIS_STATUS_PENDING) {
            if (WaitOwed([adapter] { return !Host().adapters.at(adapter).restartPending; }))
                status = Host().adapters.at(adapter).restartCompletions.back();
            else
                K().Violate("restart", "a pending restart was never completed");
            return;
        }
        auto& after = Host().adapters.at(adapter);
        after.restartPending = false;
        if (after.restartCompletions.size() != before)
            K().Violate("restart", "a restart that did not answer pending was completed as well");
    });
    // Only a successful restart brings the checks back; after a failed or unfinished one the
    // adapter is treated as still paused.
    if (status == NDIS_STATUS_SUCCESS && wdkstandin::HangCheckEnabled()) wdkstandin::StartHangCheck(adapter);
    return status;
}

NDIS_STATUS Ndis::Reset(size_t adapter) {
    NDIS_HANDLE context = Context(adapter, "Reset");
    if (!context) return NDIS_STATUS_FAILURE;
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    size_t before = 0;
    // The handler runs at dispatch level, where blocking is not allowed, so the wait for a pending
    // reset has a handler context of its own below.
    RunAt("MiniportResetEx", sim::kernel::Irql::Dispatch, [&] {
        before = Host().adapters.at(adapter).resetCompletions.size();
        BOOLEAN addressing = FALSE;
        status = wdkstandin::IssueReset(adapter, Host().characteristics.ResetHandlerEx, context, &addressing);
        if (addressing) K().Violate("reset", "MiniportResetEx asks for an addressing reset");
    });
    if (status != NDIS_STATUS_PENDING) return status;
    K().RunHandler("NDIS waits for the reset", [&] {
        // resetsPending is a count, not a flag, so the wait lasts until no reset of this adapter
        // is outstanding.
        if (!WaitOwed([adapter] { return Host().adapters.at(adapter).resetsPending == 0; }))
            K().Violate("reset", "a pending reset was never completed");
    });
    const auto& done = Host().adapters.at(adapter).resetCompletions;
    // The list grows only when a reset completes. With one entry before and two now, the last is
    // the result; still one means the wait ran out, and pending is returned.
    return done.size() > before ? done.back() : NDIS_STATUS_PENDING;
}

OidResult Ndis::Request(NDIS_REQUEST_TYPE type, NDIS_OID oid, void* buffer, UINT length, size_t adapter) {
    OidResult result;
    NDIS_HANDLE context = Context(adapter, "an OID request");
    if (!context) return result;
    // The request is kept after this call returns, as a driver that never completed it may still
    // hold the pointer. Keeping it also stops its address from being reused, so an old completion
    // cannot match a new request.
    auto& req = *requests_.emplace_back(std::make_unique<NDIS_OID_REQUEST>());
    req.Header = {NDIS_OBJECT_TYPE_OID_REQUEST, 1, sizeof(NDIS_OID_REQUEST)};
    req.RequestType = type;
    req.RequestId = &req;
    // The query member serves sets too: both forms start with the same fields in the same order,
    // so BytesWritten below is the bytes read when the request is a set.
    req.DATA.QUERY_INFORMATION.Oid = oid;
    req.DATA.QUERY_INFORMATION.InformationBuffer = buffer;
    req.DATA.QUERY_INFORMATION.InformationBufferLength = length;
    K().RunHandler("MiniportOidRequest", [&] {
        result.status = wdkstandin::IssueOidRequest(adapter, Host().characteristics.OidRequestHandler, context, &req);
        if (result.status != NDIS_STATUS_PENDING) return;
        result.pended = true;
        // The record holds the pending request's address, so the wait ends once it no longer names
        // this one. If it runs out, the status stays pending.
        if (!WaitOwed([adapter, &req] { return Host().adapters.at(adapter).oidPending != &req; })) {
            K().Violate("oid", "a pending OID request was never completed");
            return;
        }
        // Completions of earlier requests are in the list as well, so they are matched by address.
        for (const auto& [r, st] : Host().adapters.at(adapter).oidCompletions)
            if (r == &req) result.status = st;
    });
    result.bytesDone = req.DATA.QUERY_INFORMATION.BytesWritten;
    result.bytesNeeded = req.DATA.QUERY_INFORMATION.BytesNeeded;
    return result;
}

OidResult Ndis::Query(NDIS_OID oid, void* buffer, UINT length, size_t adapter) {
    return Request(NdisRequestQueryInformation, oid, buffer, length, adapter);
}

OidResult Ndis::Set(NDIS_OID oid, const void* buffer, UINT length, size_t adapter) {
    // The request structure has only a writable pointer; for a set the driver is expected to read
    // the buffer and leave it unchanged.
    return Request(NdisRequestSetInformation, oid, const_cast<void*>(buffer), length, adapter);
}

void Ndis::PnPEvent(NDIS_DEVICE_PNP_EVENT event, const void* buffer, ULONG length, size_t adapter) {
    NDIS_HANDLE context = Context(adapter, "a device event");
    if (!context) return;
    // The event handler returns nothing and cannot pend, so there is no completion to wait for.
    K().RunHandler("MiniportDevicePnPEventNotify", [&] {
        NET_DEVICE_PNP_EVENT e{};
        e.Header = {NDIS_OBJECT_TYPE_NET_DEVICE_PNP_EVENT, NET_DEVICE_PNP_EVENT_REVISION_1, sizeof e};
        e.DevicePnPEvent = event;
        e.InformationBuffer = const_cast<void*>(buffer);
        e.InformationBufferLength = length;
        Host().characteristics.DevicePnPEventNotifyHandler(context, &e);
    });
}

void Ndis::SurpriseRemove(size_t adapter) {
    if (adapter < Host().adapters.size()) {
        auto& r = Host().adapters[adapter];
        // Read later by HaltAdapter, which then gives the surprise-removed reason instead of the
        // disabled one.
        r.surpriseRemoved = true;
        auto& usb = K().GetMachine().usb;
        const auto node = r.description.usbNode;
        // Without a node, or with one already gone, there is nothing to unplug, so a repeated
        // removal only sends the event again.
        if (node && usb.Exists(node)) {
            // The lock covers only the unplugging and is released before the event below, whose
            // handler may need the device model itself.
            std::lock_guard lk(wdkstandin::ModelMutex());
            usb.Unplug(node);
        }
    }
    // Sent after the device is gone, so transfers the driver tries from its event handler meet a
    // missing device.
    PnPEvent(NdisDevicePnPEventSurpriseRemoved, nullptr, 0, adapter);
}

void Ndis::PowerProfile(ULONG profile, size_t adapter) {
    // The address of the parameter is enough because the handler has finished with it when
    // PnPEvent returns.
    PnPEvent(NdisDevicePnPEventPowerProfileChanged, &profile, sizeof profile, adapter);
}

void Ndis::Shutdown(size_t adapter, NDIS_SHUTDOWN_ACTION action) {
    NDIS_HANDLE context = Context(adapter, "Shutdown");
    if (!context) return;
    K().RunHandler("MiniportShutdownEx", [&] { Host().characteristics.ShutdownHandlerEx(context, action); });
}

void Ndis::RunFor(uint64_t ms) {
    K().RunHandler("NDIS waits", [ms] {
        // Sleeps in steps of at most a second: 2500 ms becomes 1000, 1000 and 500. Sleep takes a
        // 32-bit number a thousand times larger, which a single wait of over about 4,294,967 ms
        // would overflow. Zero does not sleep at all.
        for (uint64_t left = ms; left;) {
            const uint64_t step = left < 1000 ? left : 1000;
            K().Sleep(static_cast<uint32_t>(step * 1000));
            left -= step;
        }
    });
}

// Returns true if the condition came to hold within the given time, and false if the time ran out
// first.
bool Ndis::RunUntil(const std::function<bool()>& done, uint64_t ms) {
    bool held = false;
    K().RunHandler("NDIS waits", [&] { held = WaitOwed(done, ms); });
    return held;
}

int Ndis::HangChecks(size_t adapter) const { return Host().adapters.at(adapter).hangChecks; }
int Ndis::HangResets(size_t adapter) const { return Host().adapters.at(adapter).hangResets; }
// Returns a copy in order of completion, so later resets do not change what the test holds.
std::vector<NDIS_STATUS> Ndis::ResetCompletions(size_t adapter) const {
    return Host().adapters.at(adapter).resetCompletions;
}

}  // namespace ndishost
