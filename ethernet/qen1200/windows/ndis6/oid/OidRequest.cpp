// The OID request handler and its cancel, which marks the pended request (base/PendedOid.h) for
// abort under adapterLock.
#include "ethernet/qen1200/windows/ndis6/oid/Oid.h"

// Runs queries and sets under adapterLock, so QueryOid and SetOid must not take that lock
// themselves. A missing device is tested before a reset or halt, so it decides the status when
// both apply. A request that was pended is finished later by its completion, and a cancel only
// reaches it in between.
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
    // Nothing is completed here: the set work item reads the flag before it applies the request.
    // An id that does not match the pended request changes nothing.
    if (a->pendedOid && a->pendedOid->RequestId == RequestId) SetFlags(a, FLAG_OID_CANCELLED);
    NdisReleaseSpinLock(&a->adapterLock);
}
