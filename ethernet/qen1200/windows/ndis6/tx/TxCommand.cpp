// The transmit command header words.
#include "ethernet/qen1200/windows/ndis6/tx/TxCommand.h"

#include "ethernet/qen1200/windows/ndis6/tx/NetInfo.h"

namespace {

// Transmit offload bits of the enabled mask.
constexpr ULONG kTxIpv4 = 0x1, kTxTcpIpv4 = 0x8, kTxUdpIpv4 = 0x10, kTxIpHeader = 0x20, kTxIpv6 = 0x40,
                kTxTcpIpv6 = 0x200, kTxUdpIpv6 = 0x400, kLsoV1 = 0x800, kLsoV2Ipv4 = 0x4000, kLsoV2Ipv6 = 0x8000;
constexpr ULONG kDefaultTcpHeader = 20;

bool LargeSendAsked(const AdapterContext* a, ULONG info) {
    const ULONG mask = ReadULongAcquire(&a->txOffloadDetail);
    if (!(info & LSO_VERSION_2)) return (mask & kLsoV1) != 0;
    return (mask & ((info & LSO_V2_IPV6) ? kLsoV2Ipv6 : kLsoV2Ipv4)) != 0;
}

}  // namespace

TxCommandWords BuildTxCommandWords(const AdapterContext* a, ULONG checksum, ULONG lso, ULONG vlan) {
    TxCommandWords w{0, 0, 0, false, false};
    if (a->PriorityVlanTag) {
        w.wordB = VlanPriorityOf(vlan) << 13 | VlanCfiOf(vlan) << 12 | VlanIdOf(vlan);
        // The adapter's VLAN id in force, the one its receive filter passes: the protocol's set
        // replaces the keyword for both.
        if (VlanIdOf(vlan) == 0) w.wordB |= ReadULongAcquire(&a->vlanId) & 0xFFF;
        // A priority without a VLAN id travels in word B but inserts no tag.
        if (w.wordB & 0xFFF) w.offloadBits |= TX_A_INSERT_TAG;
    }
    if (lso) {
        w.largeSend = true;
        w.largeSendOff = !LargeSendAsked(a, lso);
        w.offloadBits |= TX_A_LARGE_SEND;
        w.mss = lso & LSO_MSS_MASK;
        return w;
    }
    const ULONG mask = ReadULongAcquire(&a->txOffloadDetail);
    const bool ipv4 = (checksum & TX_CHECKSUM_IPV4) != 0, ipv6 = (checksum & TX_CHECKSUM_IPV6) != 0;
    const bool tcp = (checksum & TX_CHECKSUM_TCP) != 0, udp = (checksum & TX_CHECKSUM_UDP) != 0;
    if (ipv4 && (mask & kTxIpv4)) {
        if ((checksum & TX_CHECKSUM_IP_HEADER) && (mask & kTxIpHeader)) w.offloadBits |= TX_A_IP_CHECKSUM;
        if ((tcp && (mask & kTxTcpIpv4)) || (udp && (mask & kTxUdpIpv4))) w.offloadBits |= TX_A_L4_CHECKSUM;
    } else if (ipv6 && (mask & kTxIpv6)) {
        if ((tcp && (mask & kTxTcpIpv6)) || (udp && (mask & kTxUdpIpv6))) w.offloadBits |= TX_A_L4_CHECKSUM;
    }
    return w;
}

ULONG LargeSendCompletionInfo(ULONG info, ULONG dataLength, int tcpDataOffsetByte) {
    if (info & LSO_VERSION_2) return LSO_VERSION_2;
    const ULONG offset = (info >> LSO_OFFSET_SHIFT) & LSO_OFFSET_MASK;
    const ULONG header = tcpDataOffsetByte < 0 ? kDefaultTcpHeader : ((tcpDataOffsetByte >> 4) & 0xF) * 4u;
    // Offsets from the protocol are not trusted to lie inside the frame.
    if (offset > dataLength || header > dataLength - offset) return 0;
    return (dataLength - offset - header) & 0x3FFFFFFF;
}
