// The deferred OID sets, applied at passive level where the device may be reached.
#include "ethernet/qen1200/windows/ndis6/base/PendedOid.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "ethernet/qen1200/windows/ndis6/oid/Oid.h"
#include "ethernet/qen1200/windows/ndis6/power/WakeUp.h"
#include "ethernet/qen1200/windows/ndis6/usb/DataPathWork.h"

namespace {

constexpr ULONG kFlowControlByPause[] = {0, 2, 3};

// The ThreadSanitizer build compiles this file once more without the list's lock, for the test
// that must see that race reported (tests/driver/stress/test_sees_driver_races.cpp).
#ifdef HF2_PLANTED_RACE_MULTICAST_LIST
constexpr bool kListLocked = false;
#else
constexpr bool kListLocked = true;
#endif

NDIS_STATUS FailureOf(ULONG status) { return status ? NDIS_STATUS_FAILURE : NDIS_STATUS_SUCCESS; }

// The new mode goes in through a reset, which the hardware error makes NDIS start.
NDIS_STATUS ApplyLinkParameters(AdapterContext* a, const NDIS_OID_REQUEST* r) {
    NDIS_LINK_PARAMETERS p;
    NdisMoveMemory(&p, r->DATA.SET_INFORMATION.InformationBuffer, sizeof p);
    const ULONG64 speed = p.XmitLinkSpeed / 1000000;
    const bool full = p.MediaDuplexState == MediaDuplexStateFull;
    ULONG media = 0, speedDuplex = 0;
    if (p.AutoNegotiationFlags) {
        if (speed == 10)
            media = full ? 2 : 1;
        else if (speed == 100)
            media = full ? 4 : 3;
        else
            a->AdvertisedCapabilities = 31;
    } else if (speed == 10) {
        media = full ? 7 : 6;
        speedDuplex = full ? 2 : 1;
    } else if (speed == 100) {
        media = full ? 9 : 8;
        speedDuplex = full ? 4 : 3;
    } else {
        media = full ? 0xA : 0xB;
        speedDuplex = full ? 6 : 5;
    }
    const ULONG flow = p.PauseFunctions < 3 ? kFlowControlByPause[p.PauseFunctions] : 1;
    if (media != a->MediaType || speedDuplex != a->SpeedDuplex || flow != a->FlowControl) {
        a->MediaType = media;
        a->SpeedDuplex = speedDuplex;
        a->FlowControl = flow;
        MarkHardwareError(a);
    }
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS ApplyMulticastList(AdapterContext* a, const NDIS_OID_REQUEST* r) {
    const auto& s = r->DATA.SET_INFORMATION;
    // Under the lock the receive path takes to match a frame against the list.
    if (kListLocked) NdisAcquireSpinLock(&a->rcbLock);
    NdisZeroMemory(a->multicastList, sizeof a->multicastList);
    if (s.InformationBufferLength) NdisMoveMemory(a->multicastList, s.InformationBuffer, s.InformationBufferLength);
    a->multicastCount = s.InformationBufferLength / 6;
    if (kListLocked) NdisReleaseSpinLock(&a->rcbLock);
    return FailureOf(ProgramMulticastHash(a, a->multicastCount, a->multicastList));
}

NDIS_STATUS Apply(AdapterContext* a, NDIS_OID_REQUEST* r) {
    if (r->RequestType != NdisRequestSetInformation) return NDIS_STATUS_SUCCESS;
    switch (r->DATA.SET_INFORMATION.Oid) {
        case OID_GEN_CURRENT_PACKET_FILTER:
            return FailureOf(ApplyPacketFilter(a, SetU32(r)));
        case OID_GEN_LINK_PARAMETERS:
            return ApplyLinkParameters(a, r);
        case OID_GEN_VLAN_ID:
            return FailureOf(ApplyVlanId(a));
        case OID_802_3_MULTICAST_LIST:
            return ApplyMulticastList(a, r);
        case OID_TCP_OFFLOAD_PARAMETERS: {
            const NDIS_STATUS status = FailureOf(ApplyReceiveChecksums(a));
            if (status == NDIS_STATUS_SUCCESS) IndicateCurrentOffload(a, r->RequestId);
            return status;
        }
        case OID_PNP_SET_POWER:
            return ApplySetPower(a, r);
        default:
            return NDIS_STATUS_SUCCESS;
    }
}

// A request that cannot be applied now: a power change is taken as done, anything else fails.
NDIS_STATUS Refused(const NDIS_OID_REQUEST* r) {
    return r->RequestType == NdisRequestSetInformation && r->DATA.SET_INFORMATION.Oid == OID_PNP_SET_POWER
               ? NDIS_STATUS_SUCCESS
               : NDIS_STATUS_FAILURE;
}

NDIS_STATUS Run(AdapterContext* a, NDIS_OID_REQUEST* r) {
    NdisAcquireSpinLock(&a->adapterLock);
    const bool cancelled = TestFlags(a, FLAG_OID_CANCELLED);
    NdisReleaseSpinLock(&a->adapterLock);
    if (cancelled) return NDIS_STATUS_REQUEST_ABORTED;
    for (int round = 0; round < 100 && ReadNoFence(&a->usbRecoveryQueued); ++round) NdisMSleep(10000);
    if (ReadNoFence(&a->usbRecoveryQueued)) return Refused(r);
    NdisAcquireSpinLock(&a->adapterLock);
    const bool resetting = TestFlags(a, FLAG_RESET_IN_PROGRESS) || ReadNoFence(&a->resetQueued);
    if (resetting) ClearFlags(a, FLAG_USB_RECOVERY_DEFERRED);
    NdisReleaseSpinLock(&a->adapterLock);
    if (resetting) return Refused(r);
    return Apply(a, r);
}

}  // namespace

VOID OidSetWorkItem(PVOID WorkItemContext, NDIS_HANDLE) {
    auto* a = static_cast<AdapterContext*>(WorkItemContext);
    NdisAcquireSpinLock(&a->adapterLock);
    NDIS_OID_REQUEST* pended = a->pendedOid;
    NdisReleaseSpinLock(&a->adapterLock);
    NDIS_STATUS status = pended ? Run(a, pended) : NDIS_STATUS_SUCCESS;

    bool cancelled = false;
    NDIS_OID_REQUEST* r = TakePendedOid(a, &cancelled);
    // NDIS may hand over the next request from inside the completion: the item is free again first.
    InterlockedExchange(&a->oidSetQueued, 0);
    if (r) NdisMOidRequestComplete(a->adapterHandle, r, status);
    RunDeferredUsbRecovery(a);
    EndDataPathWork(a, WORK_OID_SET);
}
