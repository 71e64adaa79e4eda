// The pended OID request's slot.
#include "ethernet/qen1200/windows/ndis6/base/PendedOid.h"

NDIS_STATUS PendOidRequest(AdapterContext* a, NDIS_OID_REQUEST* r) {
    a->pendedOid = r;
    // A cancel mark left from an earlier request would make this one look aborted to its taker.
    ClearFlags(a, FLAG_OID_CANCELLED);
    SetFlags(a, FLAG_OID_PENDING);
    return NDIS_STATUS_PENDING;
}

NDIS_OID_REQUEST* TakePendedOid(AdapterContext* a, bool* cancelled) {
    NdisAcquireSpinLock(&a->adapterLock);
    NDIS_OID_REQUEST* r = a->pendedOid;
    *cancelled = TestFlags(a, FLAG_OID_CANCELLED);
    // Emptied under the same lock hold as the read, so a second taker gets null.
    a->pendedOid = nullptr;
    ClearFlags(a, FLAG_OID_PENDING | FLAG_OID_CANCELLED);
    NdisReleaseSpinLock(&a->adapterLock);
    return r;
}
