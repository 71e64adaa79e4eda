// The checks of the OID sets; what needs the device goes to the OID set work item.
#include "ethernet/qen1200/windows/ndis6/base/PendedOid.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "ethernet/qen1200/windows/ndis6/oid/Oid.h"
#include "ethernet/qen1200/windows/ndis6/power/WakePatterns.h"
#include "ethernet/qen1200/windows/ndis6/usb/DataPathWork.h"

namespace {

// Checks each OID set under the adapterLock that MiniportOidRequest holds and decides where it
// ends. Settings that live only in the adapter context, such as the lookahead and the wake bits,
// are stored and finished at once. Those that must reach the device go through Defer, which pends
// the request and queues OidSetWorkItem to apply and complete it. Length and value checks come
// before Defer, so most bad requests fail without waiting for the work item.
constexpr ULONG kNoPowerStatusOverride = 0xFFFFFFFF;
constexpr ULONG kMulticastBytesMax = MULTICAST_LIST_MAX * 6;

NDIS_STATUS InvalidLength(NDIS_OID_REQUEST* r, ULONG needed) {
    r->DATA.SET_INFORMATION.BytesNeeded = needed;
    return NDIS_STATUS_INVALID_LENGTH;
}

NDIS_STATUS Defer(AdapterContext* a, NDIS_OID_REQUEST* r) {
    const auto& s = r->DATA.SET_INFORMATION;
    if (TestFlags(a, FLAG_INITIALISING | FLAG_RESET_IN_PROGRESS | FLAG_HALTING | FLAG_DEVICE_GONE | FLAG_NET_DETACHED))
        return NDIS_STATUS_NOT_ACCEPTED;
    // An empty buffer has a meaning only for the multicast list, where it clears the list.
    if (s.InformationBufferLength == 0 && s.Oid != OID_802_3_MULTICAST_LIST) return NDIS_STATUS_NOT_ACCEPTED;
    // Pended before the work is queued, because the work item finds its request through
    // a->pendedOid.
    const NDIS_STATUS status = PendOidRequest(a, r);
    QueueDataPathWork(a, &a->oidSetQueued, a->oidSetWorkItem, OidSetWorkItem, WORK_OID_SET);
    return status;
}

NDIS_STATUS SetPower(AdapterContext* a, NDIS_OID_REQUEST* r) {
    auto& s = r->DATA.SET_INFORMATION;
    // Any value but 0xFFFFFFFF replaces the normal outcome, ahead of the length and
    // PowerManagement checks. NDIS_STATUS_PENDING sends the request to the work item, where
    // ApplySetPower checks the length itself; another value is returned as the status.
    if (a->OidSetPowerRetSts != kNoPowerStatusOverride) {
        if (static_cast<NDIS_STATUS>(a->OidSetPowerRetSts) == NDIS_STATUS_PENDING) return Defer(a, r);
        return static_cast<NDIS_STATUS>(a->OidSetPowerRetSts);
    }
    if (s.InformationBufferLength != sizeof(ULONG)) return InvalidLength(r, sizeof(ULONG));
    s.BytesRead = sizeof(ULONG);
    if (!a->PowerManagement) return NDIS_STATUS_NOT_SUPPORTED;
    return Defer(a, r);
}

NDIS_STATUS EnableWakeUp(AdapterContext* a, NDIS_OID_REQUEST* r) {
    auto& s = r->DATA.SET_INFORMATION;
    if (s.InformationBufferLength != sizeof(ULONG)) return InvalidLength(r, sizeof(ULONG));
    s.BytesRead = sizeof(ULONG);
    if (!a->PowerManagement || !WakeKeywordSet(a)) return NDIS_STATUS_NOT_SUPPORTED;
    // Outside state 0 the request succeeds but the stored wake bits stay as they are.
    if (a->devicePowerState != 0) return NDIS_STATUS_SUCCESS;
    const ULONG asked = SetU32(r);
    // Each requested bit counts only if its own setting is on, and one that is off is dropped
    // without an error. Asking for 5 stores 0x24 with WolMPSettings and WoLCSettings on, but 0x4
    // if WoLCSettings is off.
    a->wakeUpEnable = ((asked & 1) && a->WolMPSettings ? 0x4u : 0) | ((asked & 2) && a->WolPMSettings ? 0x2u : 0) |
                      ((asked & 4) && a->WoLCSettings ? 0x20u : 0);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS SetMulticastList(AdapterContext* a, NDIS_OID_REQUEST* r) {
    auto& s = r->DATA.SET_INFORMATION;
    s.BytesRead = s.InformationBufferLength;
    // The list must be whole 6-byte addresses: 12 bytes pass as two, 13 fail. Length 0 passes both
    // checks and is deferred as an empty list.
    if (s.InformationBufferLength % 6) return NDIS_STATUS_INVALID_LENGTH;
    if (s.InformationBufferLength > kMulticastBytesMax) {
        s.BytesNeeded = kMulticastBytesMax;
        return NDIS_STATUS_MULTICAST_FULL;
    }
    return Defer(a, r);
}

}  // namespace

NDIS_STATUS SetOid(AdapterContext* a, NDIS_OID_REQUEST* r) {
    auto& s = r->DATA.SET_INFORMATION;
    s.BytesRead = s.BytesNeeded = 0;
    // Needed here as well as in Defer, since several sets finish without reaching it.
    if (TestFlags(a, FLAG_DEVICE_GONE | FLAG_NET_DETACHED)) return NDIS_STATUS_NOT_ACCEPTED;
    const ULONG length = s.InformationBufferLength;
    switch (s.Oid) {
        case OID_GEN_CURRENT_PACKET_FILTER: {
            if (length != sizeof(ULONG)) return InvalidLength(r, sizeof(ULONG));
            s.BytesRead = sizeof(ULONG);
            const ULONG filter = SetU32(r);
            // One unsupported bit refuses the whole filter; nothing is masked off.
            if (filter & ~SUPPORTED_PACKET_FILTERS) return NDIS_STATUS_NOT_SUPPORTED;
            // An unchanged filter needs no device access and completes at once.
            if (filter == a->packetFilter) return NDIS_STATUS_SUCCESS;
            return Defer(a, r);
        }
        case OID_GEN_CURRENT_LOOKAHEAD:
            if (length != sizeof(ULONG)) return InvalidLength(r, sizeof(ULONG));
            s.BytesRead = sizeof(ULONG);
            // No range check: 0 makes the next lookahead query fall back to its default.
            a->lookahead = SetU32(r);
            return NDIS_STATUS_SUCCESS;
        case OID_GEN_LINK_PARAMETERS:
            // A longer buffer is accepted, but a shorter one must stop here, because the work item
            // copies the full structure without checking the length again.
            if (length < sizeof(NDIS_LINK_PARAMETERS)) return InvalidLength(r, sizeof(NDIS_LINK_PARAMETERS));
            s.BytesRead = sizeof(NDIS_LINK_PARAMETERS);
            return Defer(a, r);
        case OID_GEN_VLAN_ID: {
            if (!a->PriorityVlanTag) return NDIS_STATUS_NOT_SUPPORTED;
            if (length != sizeof(ULONG)) return InvalidLength(r, sizeof(ULONG));
            s.BytesRead = sizeof(ULONG);
            const ULONG id = SetU32(r);
            // The VLAN table holds ids 0-4095; the words after it are the multicast hash.
            if (id > VLAN_ID_MAX) return NDIS_STATUS_INVALID_DATA;
            // Stored before deferring, because ApplyVlanId is given only the adapter and not the
            // request.
            WriteULongRelease(&a->vlanId, id);
            return Defer(a, r);
        }
        case OID_802_3_MULTICAST_LIST:
            return SetMulticastList(a, r);
        case OID_GEN_INTERRUPT_MODERATION:
            // Refused for any value, as the query reports moderation as not supported.
            return NDIS_STATUS_INVALID_DATA;
        case OID_PNP_SET_POWER:
            return SetPower(a, r);
        case OID_PNP_ADD_WAKE_UP_PATTERN:
        case OID_PNP_REMOVE_WAKE_UP_PATTERN:
            return SetWakePattern(a, r);
        case OID_PNP_ENABLE_WAKE_UP:
            return EnableWakeUp(a, r);
        case OID_OFFLOAD_ENCAPSULATION:
            return SetOffloadEncapsulation(a, r);
        case OID_TCP_OFFLOAD_PARAMETERS: {
            const NDIS_STATUS st = SetTcpOffloadParameters(a, r);
            // Only accepted parameters go on to the work item, which applies the receive checksums
            // and then indicates the new offload state.
            return st == NDIS_STATUS_SUCCESS ? Defer(a, r) : st;
        }
        case OID_TCP_TASK_OFFLOAD:
        case OID_TCP_CONNECTION_OFFLOAD_HARDWARE_CAPABILITIES:
            return NDIS_STATUS_NOT_SUPPORTED;
        default:
            return NDIS_STATUS_INVALID_OID;
    }
}
