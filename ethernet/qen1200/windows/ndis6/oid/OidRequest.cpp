// The OID request handler, its cancel, and the pended request's one slot. The slot and its two
// flags are guarded by adapterLock alone; every completion is made after the lock is released.
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "ethernet/qen1200/windows/ndis6/oid/Oid.h"
#include "ethernet/qen1200/windows/ndis6/usb/DataPathWork.h"

NDIS_STATUS PendOidRequest(AdapterContext* a, NDIS_OID_REQUEST* r) {
    a->pendedOid = r;
    ClearFlags(a, FLAG_OID_CANCELLED);
    SetFlags(a, FLAG_OID_PENDING);
    return NDIS_STATUS_PENDING;
}

NDIS_OID_REQUEST* TakePendedOid(AdapterContext* a, bool* cancelled) {
    NdisAcquireSpinLock(&a->adapterLock);
    NDIS_OID_REQUEST* r = a->pendedOid;
    *cancelled = TestFlags(a, FLAG_OID_CANCELLED);
    a->pendedOid = nullptr;
    ClearFlags(a, FLAG_OID_PENDING | FLAG_OID_CANCELLED);
    NdisReleaseSpinLock(&a->adapterLock);
    return r;
}

NDIS_STATUS MiniportOidRequest(NDIS_HANDLE MiniportAdapterContext, PNDIS_OID_REQUEST OidRequest) {
    auto* a = static_cast<AdapterContext*>(MiniportAdapterContext);
    NdisAcquireSpinLock(&a->adapterLock);
    NDIS_STATUS status;
    if (TestFlags(a, FLAG_DEVICE_GONE | FLAG_NET_DETACHED))
        status = NDIS_STATUS_NOT_ACCEPTED;
    else if (TestFlags(a, FLAG_RESET_IN_PROGRESS | FLAG_HALTING))
        status = NDIS_STATUS_REQUEST_ABORTED;
    else if (OidRequest->RequestType == NdisRequestQueryInformation ||
             OidRequest->RequestType == NdisRequestQueryStatistics)
        status = QueryOid(a, OidRequest);
    else if (OidRequest->RequestType == NdisRequestSetInformation)
        status = SetOid(a, OidRequest);
    else
        status = NDIS_STATUS_NOT_SUPPORTED;
    NdisReleaseSpinLock(&a->adapterLock);
    return status;
}

VOID MiniportCancelOidRequest(NDIS_HANDLE MiniportAdapterContext, PVOID RequestId) {
    auto* a = static_cast<AdapterContext*>(MiniportAdapterContext);
    NdisAcquireSpinLock(&a->adapterLock);
    if (a->pendedOid && a->pendedOid->RequestId == RequestId) SetFlags(a, FLAG_OID_CANCELLED);
    NdisReleaseSpinLock(&a->adapterLock);
}

VOID CompletePendedLinkQuery(AdapterContext* a) {
    NdisAcquireSpinLock(&a->adapterLock);
    NDIS_OID_REQUEST* r = a->pendedOid;
    // Only a pended query is this one's: a deferred set belongs to the OID set work item.
    const bool query = r && r->RequestType != NdisRequestSetInformation;
    NdisReleaseSpinLock(&a->adapterLock);
    if (!query) return;
    bool cancelled = false;
    r = TakePendedOid(a, &cancelled);
    if (!r) return;
    NDIS_STATUS status;
    if (cancelled || TestFlags(a, FLAG_HALTING))
        status = NDIS_STATUS_REQUEST_ABORTED;
    else if (TestFlags(a, FLAG_DEVICE_GONE | FLAG_NET_DETACHED))
        status = NDIS_STATUS_FAILURE;
    else
        status = AnswerLinkQuery(a, r);
    NdisMOidRequestComplete(a->adapterHandle, r, status);
    // A recovery deferred behind the query was waiting for this completion as much as for a set's.
    RunDeferredUsbRecovery(a);
}
