// The answers of the OID queries.
#include "ethernet/qen1200/windows/ndis6/base/PendedOid.h"
#include "ethernet/qen1200/windows/ndis6/base/QueryAnswer.h"
#include "ethernet/qen1200/windows/ndis6/device/Statistics.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkQuery.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "ethernet/qen1200/windows/ndis6/oid/Oid.h"

namespace {

// Answers the OID queries that MiniportOidRequest hands over with adapterLock held. QueryOid
// clears the byte counts, turns the request away when the device is gone or detached, and then
// either answers a link query or pends it while negotiation or a requested reset is outstanding.
// The other answers are built at once from the adapter context. Power and wake queries pass
// through PowerQuery, and an OID without a case of its own ends in StatisticsQuery, whose lookup
// decides whether it is known.
constexpr char kVendorDescription[] = "Telvane Technology Inc.";
constexpr ULONG kVendorDriverVersion = 0x00030005;
constexpr USHORT kDriverVersion = 0x0600;
constexpr ULONG kPhysicalMedium8023 = 14;
constexpr ULONG kVendorFamily = 0x12000000, kVendorIdDefault = 0x12003B5C;

// A buffer of 8 bytes or more gets the whole counter, one of 4 to 7 bytes its low 32 bits:
// 0x100000005 is then answered as 5. BytesNeeded is set before the choice, so the too-short return
// already carries the full size.
NDIS_STATUS AnswerCounter(NDIS_OID_REQUEST* r, ULONG64 value) {
    auto& q = r->DATA.QUERY_INFORMATION;
    q.BytesNeeded = sizeof value;
    if (q.InformationBufferLength >= sizeof value) return Answer(r, &value, sizeof value);
    if (q.InformationBufferLength >= sizeof(ULONG)) return AnswerU32(r, static_cast<ULONG>(value));
    return NDIS_STATUS_BUFFER_TOO_SHORT;
}

// Packs the first four address bytes with the lowest first and ORs the family bits into the top
// byte: 00 0A 0B 4C gives 0x4C0B0A00, then 0x5E0B0A00. Four zero bytes select the default,
// whatever the last two bytes hold.
ULONG VendorId(const AdapterContext* a) {
    const UCHAR* p = a->permanentAddress;
    const ULONG first = p[0] | ULONG{p[1]} << 8 | ULONG{p[2]} << 16 | ULONG{p[3]} << 24;
    return first == 0 ? kVendorIdDefault : first | kVendorFamily;
}

ULONG Lookahead(AdapterContext* a) {
    // Zero means no value yet: the first query stores JumboPacket - 14, for example 1500 for 1514,
    // and later queries return what is stored. A set request writes the same field, so setting 0
    // brings this default back.
    if (a->lookahead == 0) a->lookahead = a->JumboPacket - 14;
    return a->lookahead;
}

NDIS_STATUS PowerQuery(AdapterContext* a, NDIS_OID_REQUEST* r, NDIS_OID oid) {
    auto& q = r->DATA.QUERY_INFORMATION;
    switch (oid) {
        case OID_PNP_CAPABILITIES: {
            if (!a->PowerManagement) return NDIS_STATUS_NOT_SUPPORTED;
            NDIS_PNP_CAPABILITIES c{};
            c.WakeUpCapabilities = WakeUpCapabilities(a);
            return Answer(r, &c, sizeof c);
        }
        case OID_PNP_QUERY_POWER:
            // Tested before PowerManagement, so an empty buffer gets the length error even when
            // power management is off.
            if (q.InformationBufferLength == 0) {
                q.BytesNeeded = sizeof(ULONG);
                return NDIS_STATUS_INVALID_LENGTH;
            }
            if (!a->PowerManagement) return NDIS_STATUS_NOT_SUPPORTED;
            return AnswerU32(r, 0);
        default: {
            // QueryOid sends three OIDs here, so this branch is OID_PNP_ENABLE_WAKE_UP.
            if (!WakeKeywordSet(a)) return NDIS_STATUS_NOT_SUPPORTED;
            const ULONG w = a->wakeUpEnable;
            // Turns the driver's wake bits back into the request's bits, the reverse of
            // EnableWakeUp in OidSet.cpp: a stored 0x24 is answered as 1 | 4 = 5. The two mappings
            // must change together.
            return AnswerU32(r, ((w & 0x4) ? 1u : 0) | ((w & 0x2) ? 2u : 0) | ((w & 0x20) ? 4u : 0));
        }
    }
}

NDIS_STATUS StatisticsQuery(AdapterContext* a, NDIS_OID_REQUEST* r, NDIS_OID oid) {
    if (oid == OID_GEN_STATISTICS) {
        NDIS_STATISTICS_INFO info;
        FillStatisticsInfo(a, &info);
        return Answer(r, &info, sizeof info);
    }
    ULONG64 value = 0;
    const NDIS_STATUS st = StatisticsOid(a, oid, &value);
    // The lookup's own failure status goes back unchanged, which is also how an unknown OID gets
    // its answer.
    return st == NDIS_STATUS_SUCCESS ? AnswerCounter(r, value) : st;
}

}  // namespace

NDIS_PM_WAKE_UP_CAPABILITIES WakeUpCapabilities(const AdapterContext* a) {
    // A wake method that is switched off reports state 0, unspecified; one that is on reports the
    // lowest state the device can wake from. The initialiser below follows the structure's order:
    // magic packet, pattern, link change.
    const auto state = [a](bool on) { return static_cast<NDIS_DEVICE_POWER_STATE>(on ? a->LowestDxWakeState : 0); };
    return {state(a->WolMPSettings), state(a->WolPMSettings), state(a->WoLCSettings)};
}

NDIS_STATUS QueryOid(AdapterContext* a, NDIS_OID_REQUEST* r) {
    auto& q = r->DATA.QUERY_INFORMATION;
    // Cleared before the first return, so a refused request carries no stale counts.
    q.BytesWritten = q.BytesNeeded = 0;
    if (TestFlags(a, FLAG_DEVICE_GONE | FLAG_NET_DETACHED)) return NDIS_STATUS_NOT_ACCEPTED;
    const NDIS_OID oid = q.Oid;
    if (IsLinkQuery(oid)) {
        if (a->negotiationWait || a->resetState == RESET_STATE_REQUESTED) {
            const ULONG needed = oid == OID_GEN_LINK_STATE ? sizeof(NDIS_LINK_STATE) : sizeof(ULONG);
            // The size is checked before pending, so a buffer that could not hold the answer fails
            // now and does not wait for the link first.
            if (q.InformationBufferLength < needed) {
                q.BytesNeeded = needed;
                return NDIS_STATUS_BUFFER_TOO_SHORT;
            }
            return PendOidRequest(a, r);
        }
        return AnswerLinkQuery(a, r);
    }
    const ULONG jumbo = a->JumboPacket;
    switch (oid) {
        case OID_GEN_SUPPORTED_LIST:
            // supportedOidsLength counts entries, while Answer takes bytes.
            return Answer(r, a->supportedOids, a->supportedOidsLength * sizeof(ULONG));
        case OID_GEN_HARDWARE_STATUS:
        case OID_GEN_MEDIA_SUPPORTED:
        case OID_GEN_MEDIA_IN_USE:
            // Zero is the right value for all three: hardware ready, and the 802.3 medium.
            return AnswerU32(r, 0);
        case OID_GEN_MAXIMUM_LOOKAHEAD:
        case OID_GEN_CURRENT_LOOKAHEAD:
            return AnswerU32(r, Lookahead(a));
        case OID_GEN_MAXIMUM_FRAME_SIZE:
            return AnswerU32(r, jumbo - 14);
        case OID_GEN_TRANSMIT_BUFFER_SPACE:
            return AnswerU32(r, a->TxBurstMax * a->MaxTCBs);
        case OID_GEN_RECEIVE_BUFFER_SPACE:
            return AnswerU32(r, a->RxBurstMax * a->MaxRCBs);
        case OID_GEN_TRANSMIT_BLOCK_SIZE:
        case OID_GEN_RECEIVE_BLOCK_SIZE:
        case OID_GEN_MAXIMUM_TOTAL_SIZE:
            return AnswerU32(r, jumbo);
        case OID_GEN_VENDOR_ID:
            return AnswerU32(r, VendorId(a));
        case OID_GEN_VENDOR_DESCRIPTION:
            // The size includes the terminating zero.
            return Answer(r, kVendorDescription, sizeof kVendorDescription);
        case OID_GEN_CURRENT_PACKET_FILTER:
            return AnswerU32(r, a->packetFilter);
        case OID_GEN_DRIVER_VERSION:
            // This answer is two bytes wide, so it does not go through AnswerU32.
            return Answer(r, &kDriverVersion, sizeof kDriverVersion);
        case OID_GEN_MAC_OPTIONS:
            // PriorityVlanTag adds the bits 0x240; the others are the same in both values.
            return AnswerU32(r, a->PriorityVlanTag ? 0x2CD : 0x8D);
        case OID_GEN_MAXIMUM_SEND_PACKETS:
            // Whole frames that fit the transmit space: 65536 / 1514 gives 43. The test keeps a
            // zero JumboPacket from dividing by zero.
            return AnswerU32(r, jumbo ? a->TxBurstMax * a->MaxTCBs / jumbo : 0);
        case OID_GEN_VENDOR_DRIVER_VERSION:
            return AnswerU32(r, kVendorDriverVersion);
        case OID_GEN_PHYSICAL_MEDIUM:
            return AnswerU32(r, kPhysicalMedium8023);
        case OID_GEN_LINK_PARAMETERS: {
            NDIS_LINK_PARAMETERS p{};
            // Only duplex, speeds and pause are copied from this state, so the connect state
            // passed in does not show in the answer.
            const NDIS_LINK_STATE s = BuildLinkState(a, MediaConnectStateUnknown);
            p.Header = {NDIS_OBJECT_TYPE_DEFAULT, 1, sizeof p};
            p.MediaDuplexState = s.MediaDuplexState;
            p.XmitLinkSpeed = s.XmitLinkSpeed;
            p.RcvLinkSpeed = s.RcvLinkSpeed;
            p.PauseFunctions = s.PauseFunctions;
            p.AutoNegotiationFlags = 0xF;
            return Answer(r, &p, sizeof p);
        }
        case OID_GEN_INTERRUPT_MODERATION: {
            NDIS_INTERRUPT_MODERATION_PARAMETERS m{};
            m.Header = {NDIS_OBJECT_TYPE_DEFAULT, 1, sizeof m};
            // Agrees with SetOid, which refuses every set of this OID.
            m.InterruptModeration = NdisInterruptModerationNotSupported;
            return Answer(r, &m, sizeof m);
        }
        case OID_GEN_VLAN_ID:
            return a->PriorityVlanTag ? AnswerU32(r, a->vlanId) : NDIS_STATUS_NOT_SUPPORTED;
        case OID_802_3_PERMANENT_ADDRESS:
            return Answer(r, a->permanentAddress, 6);
        case OID_802_3_CURRENT_ADDRESS:
            return Answer(r, a->currentAddress, 6);
        case OID_802_3_MULTICAST_LIST:
            // The count is in addresses of 6 bytes; an empty list is answered with length 0.
            return Answer(r, a->multicastList, a->multicastCount * 6);
        case OID_802_3_MAXIMUM_LIST_SIZE:
            return AnswerU32(r, MULTICAST_LIST_MAX);
        case OID_OFFLOAD_ENCAPSULATION:
            return AnswerU32(r, 0);
        case OID_PNP_CAPABILITIES:
        case OID_PNP_QUERY_POWER:
        case OID_PNP_ENABLE_WAKE_UP:
            return PowerQuery(a, r, oid);
        default:
            return StatisticsQuery(a, r, oid);
    }
}
