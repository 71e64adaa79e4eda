// Status indications, reset completion and OID request completion, recorded per adapter; and NDIS's
// side of the reset and OID handlers: what it has outstanding, so a completion that nothing waits
// for, or a second one, is a violation.
#include <mutex>
#include <string>

#include "platform/wdk/standin.h"

using wdkstandin::K;

namespace {

wdkstandin::AdapterRecord* Adapter(NDIS_HANDLE handle, const char* call) {
    auto* a = wdkstandin::FindAdapter(handle);
    if (!a) K().Violate("handle", std::string(call) + " with a handle that is no adapter");
    return a;
}

bool RequestDone(const NDIS_OID_REQUEST& r, NDIS_STATUS status) {
    // The counts a completion reports must agree with its status.
    if (status == NDIS_STATUS_BUFFER_TOO_SHORT) return r.DATA.QUERY_INFORMATION.BytesNeeded != 0;
    if (status == NDIS_STATUS_SUCCESS && r.RequestType != NdisRequestSetInformation)
        return r.DATA.QUERY_INFORMATION.BytesWritten <= r.DATA.QUERY_INFORMATION.InformationBufferLength;
    return true;
}

}  // namespace

namespace wdkstandin {

NDIS_STATUS IssueReset(size_t adapter, MINIPORT_RESET* handler, NDIS_HANDLE context, BOOLEAN* addressingReset) {
    auto& record = Host().adapters.at(adapter);
    bool again = false;
    {
        // NDIS's own bookkeeping, which tests read from other threads under the kernel's lock.
        std::lock_guard lk(K().Sched().Lock());
        again = record.resetsPending != 0;
        // The driver may complete the reset before its handler returns: the completion is owed
        // from the call on.
        ++record.resetsPending;
    }
    if (again) K().Violate("reset", "NDIS issued a reset while one was still pending");
    const NDIS_STATUS status = handler(context, addressingReset);
    if (status != NDIS_STATUS_PENDING) {
        std::lock_guard lk(K().Sched().Lock());
        --Host().adapters.at(adapter).resetsPending;
    }
    return status;
}

NDIS_STATUS IssueOidRequest(size_t adapter, MINIPORT_OID_REQUEST* handler, NDIS_HANDLE context,
                            NDIS_OID_REQUEST* request) {
    auto& record = Host().adapters.at(adapter);
    if (record.oidPending) {
        K().Violate("oid", "NDIS issued an OID request while another was pending");
        return NDIS_STATUS_FAILURE;
    }
    {
        std::lock_guard lk(K().Sched().Lock());
        record.oidPending = request;
    }
    const NDIS_STATUS status = handler(context, request);
    auto& after = Host().adapters.at(adapter);
    if (status != NDIS_STATUS_PENDING) {
        if (after.oidPending != request)
            K().Violate("oid", "an OID request that did not answer pending was completed as well");
        else if (!RequestDone(*request, status))
            K().Violate("oid", "an OID request's counts disagree with its status");
        std::lock_guard lk(K().Sched().Lock());
        after.oidPending = nullptr;
    }
    return status;
}

}  // namespace wdkstandin

VOID NdisMIndicateStatusEx(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS_INDICATION* StatusIndication) {
    K().Point();
    auto* a = Adapter(MiniportAdapterHandle, "NdisMIndicateStatusEx");
    if (!a) return;
    const auto& s = *StatusIndication;
    if (s.Header.Type != NDIS_OBJECT_TYPE_STATUS_INDICATION ||
        s.Header.Size < NDIS_SIZEOF_STATUS_INDICATION_REVISION_1 || s.SourceHandle != MiniportAdapterHandle) {
        K().Violate("indication", "NdisMIndicateStatusEx with a malformed indication");
        return;
    }
    wdkstandin::StatusRecord r;
    r.indication = s;
    const auto* bytes = static_cast<const UCHAR*>(s.StatusBuffer);
    if (bytes) r.buffer.assign(bytes, bytes + s.StatusBufferSize);
    r.indication.StatusBuffer = nullptr;
    wdkstandin::HandToNdis();  // after its last look at what it is handed
    std::lock_guard lk(K().Sched().Lock());
    a->indications.push_back(std::move(r));
}

VOID NdisMResetComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status, BOOLEAN AddressingReset) {
    K().Point();
    auto* a = Adapter(MiniportAdapterHandle, "NdisMResetComplete");
    if (!a) return;
    if (a->resetsPending == 0) {
        K().Violate("reset", "NdisMResetComplete without a pending reset");
        return;
    }
    if (AddressingReset) K().Violate("reset", "NdisMResetComplete asks for an addressing reset");
    wdkstandin::HandToNdis();  // after its last look at what it is handed
    std::lock_guard lk(K().Sched().Lock());
    --a->resetsPending;
    a->resetCompletions.push_back(Status);
}

VOID NdisMOidRequestComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_OID_REQUEST* OidRequest, NDIS_STATUS Status) {
    K().Point();
    auto* a = Adapter(MiniportAdapterHandle, "NdisMOidRequestComplete");
    if (!a) return;
    if (a->oidPending != OidRequest) {
        K().Violate("oid", "NdisMOidRequestComplete for a request that is not pending");
        return;
    }
    if (Status == NDIS_STATUS_PENDING) K().Violate("oid", "NdisMOidRequestComplete with a pending status");
    if (!RequestDone(*OidRequest, Status)) K().Violate("oid", "an OID request's counts disagree with its status");
    wdkstandin::HandToNdis();  // after its last look at what it is handed
    std::lock_guard lk(K().Sched().Lock());
    a->oidPending = nullptr;
    a->oidCompletions.emplace_back(OidRequest, Status);
}
