// The link queries and the pended one's completion.
#include "ethernet/qen1200/windows/ndis6/link/LinkQuery.h"

#include "ethernet/qen1200/windows/ndis6/base/PendedOid.h"
#include "ethernet/qen1200/windows/ndis6/base/QueryAnswer.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "ethernet/qen1200/windows/ndis6/usb/DataPathWork.h"

bool IsLinkQuery(NDIS_OID oid) {
    return oid == OID_GEN_LINK_SPEED || oid == OID_GEN_MEDIA_CONNECT_STATUS || oid == OID_GEN_MEDIA_CONNECT_STATUS_EX ||
           oid == OID_GEN_LINK_STATE;
}

NDIS_STATUS AnswerLinkQuery(AdapterContext* a, NDIS_OID_REQUEST* r) {
    const bool down = TestFlags(a, FLAG_MEDIA_DISCONNECTED);
    switch (r->DATA.QUERY_INFORMATION.Oid) {
        case OID_GEN_LINK_SPEED:
            return AnswerU32(r, GetLinkSpeed(a));
        case OID_GEN_MEDIA_CONNECT_STATUS:
            return AnswerU32(r, down ? 1 : 0);
        case OID_GEN_MEDIA_CONNECT_STATUS_EX:
            return AnswerU32(r, down ? MediaConnectStateDisconnected : MediaConnectStateConnected);
        case OID_GEN_LINK_STATE: {
            const NDIS_LINK_STATE s =
                BuildLinkState(a, down ? MediaConnectStateDisconnected : MediaConnectStateConnected);
            return Answer(r, &s, sizeof s);
        }
        default:
            r->DATA.QUERY_INFORMATION.BytesWritten = 0;
            return NDIS_STATUS_FAILURE;
    }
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
