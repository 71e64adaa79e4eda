// The receive header and the decisions taken from it.
#include "ethernet/qen1200/windows/ndis6/rx/RxFrame.h"

#include "ethernet/qen1200/windows/ndis6/base/NetInfo.h"

namespace {

// Bytes are joined one by one, so the header may sit at any alignment; each is widened first,
// which keeps p[3] << 24 out of a signed int.
ULONG Le32(const UCHAR* p) { return ULONG{p[0]} | ULONG{p[1]} << 8 | ULONG{p[2]} << 16 | ULONG{p[3]} << 24; }

constexpr ULONG kPrecheckSlack = 36;    // above *JumboPacket
constexpr ULONG kPrecheckMinimum = 74;  // a 64-byte frame with its header and word C
constexpr ULONG kDiagnosisSlack = 512;

// Receive offload bits of the enabled mask.
constexpr ULONG kRxIpv4 = 0x1, kRxTcpIpv4 = 0x8, kRxUdpIpv4 = 0x10, kRxIpHeader = 0x20, kRxIpv6 = 0x40,
                kRxTcpIpv6 = 0x200, kRxUdpIpv6 = 0x400;

}  // namespace

RxHeader ReadRxHeader(const UCHAR* at) {
    return RxHeader{Le32(at), Le32(at + 4), static_cast<USHORT>(at[8] | at[9] << 8)};
}

// Only the low byte of revisionWord decides. Revision 0 and everything above 26 use the layout
// whose length leaves word C out.
bool RxLengthCountsWordC(const AdapterContext* a) {
    const ULONG revision = a->revisionWord & 0xFF;
    return revision >= 1 && revision <= 26;
}

// Both layouts give the same size for the same frame: with 64 bytes, L is 66 and 66 + 8 = 74, or L
// is 64 and 64 + 10 = 74. A length of 0 or 1 can give 8 or 9, less than a header, so callers must
// test for that.
ULONG RxOccupiedSize(const AdapterContext* a, ULONG wordA) {
    return (wordA & RX_A_LENGTH) + (RxLengthCountsWordC(a) ? 8 : 10);
}

// Walks from header to header without changing anything. Two 74-byte blocks lie at 0 and 76 and
// end at 150, so 150 received bytes pass, while 152 fail because a pad behind the last frame
// counts as trailing data. An empty transfer is not corrupt.
bool RxTransferCorrupt(const AdapterContext* a, const UCHAR* data, ULONG received) {
    ULONG at = 0;
    while (received - at > RX_HEADER_SIZE) {
        const ULONG aligned = RxAlign(at);
        // The pad can carry the offset past the end, so this comparison has to come before the
        // unsigned subtraction.
        if (aligned > received || received - aligned < RX_HEADER_SIZE) return true;
        at = aligned;
        const RxHeader h = ReadRxHeader(data + at);
        const ULONG size = RxOccupiedSize(a, h.a);
        // Keeps at within received, so received - at cannot wrap, and makes every round advance by
        // at least a header.
        if (size < RX_HEADER_SIZE || size > received - at) return true;
        // With RxBadPkts set, size limits and error bits are ignored; the structure of the
        // transfer is still checked.
        if (!a->RxBadPkts &&
            (size > a->JumboPacket + kPrecheckSlack || size < kPrecheckMinimum || (h.a & RX_A_PRECHECK_ERRORS)))
            return true;
        // The low half of word B holds the VLAN tag and must be zero when no tag was stripped.
        if (!(h.a & RX_A_TAG_STRIPPED) && (h.b & 0xFFFF)) return true;
        at += size;
    }
    // Sizes and pads must add up to the transfer: nothing may trail the last frame.
    return at != received;
}

// Findings are collected rather than ending at the first, so one event log entry shows all that
// could be established.
ULONG DiagnoseRxFrame(const AdapterContext* a, const UCHAR* data, const RxParsePoint& p, ULONG* occupied) {
    *occupied = 0;
    ULONG bits = 0;
    const ULONG aligned = RxAlign(p.parseOffset);
    // The caller's unsigned subtraction wraps to a huge count when the offset lies beyond the
    // transfer, which shows here.
    if (p.bytesToParse > p.receivedLength) bits |= RX_DIAG_PARSE_EXCEEDS_RECEIVED;
    if (p.parseOffset > p.receivedLength) bits |= RX_DIAG_OFFSET_BEYOND;
    // Tested first so that the subtraction in the other branch cannot wrap. Exactly ten bytes left
    // is a finding too: a header with no frame behind it.
    if (aligned > p.receivedLength)
        bits |= RX_DIAG_ALIGNED_BEYOND;
    else if (p.receivedLength - aligned <= RX_HEADER_SIZE)
        bits |= RX_DIAG_NO_HEADER_LEFT;
    if (p.entryBytes != 0) bits |= RX_DIAG_ENTRY_NOT_EMPTY;
    // The count includes this entry, so reaching MaxRxPkts is still allowed.
    if (p.lent > static_cast<LONG>(a->MaxRxPkts)) bits |= RX_DIAG_TOO_MANY_LENT;
    // Without a whole header in the transfer there is nothing more to read.
    if (bits & (RX_DIAG_OFFSET_BEYOND | RX_DIAG_ALIGNED_BEYOND | RX_DIAG_NO_HEADER_LEFT)) return bits;

    const ULONG size = RxOccupiedSize(a, ReadRxHeader(data + aligned).a);
    *occupied = size;
    const ULONG left = p.receivedLength - aligned;
    const ULONG largest = (a->RxBadPkts ? a->RxBurstMax : a->JumboPacket) + kDiagnosisSlack;
    if (size > largest) bits |= RX_DIAG_OCCUPIED_TOO_LARGE;
    if (size > left) bits |= RX_DIAG_OCCUPIED_BEYOND_LEFT | RX_DIAG_END_BEYOND_RECEIVED;
    // This limit stays at JumboPacket + 512 even when RxBadPkts raises the one above to the burst
    // size.
    if (p.entryBytes + size > a->JumboPacket + kDiagnosisSlack) bits |= RX_DIAG_ENTRY_OVERFLOW;
    if (size < RX_HEADER_SIZE) bits |= RX_DIAG_OCCUPIED_TOO_SMALL;
    return bits;
}

bool AcceptRxFrame(AdapterContext* a, const UCHAR* block) {
    const RxHeader h = ReadRxHeader(block);
    if ((h.a & RX_A_ERROR_SUMMARY) && (h.a & RX_A_ERROR_BITS)) return a->RxBadPkts != 0;
    // Read once, so every test below sees the same filter even if it is being changed.
    const ULONG filter = ReadULongAcquire(&a->packetFilter);
    if (filter & NDIS_PACKET_TYPE_PROMISCUOUS) return true;
    // Both bits must be set; one alone does not drop the frame.
    if ((h.c & RX_C_DROP) == RX_C_DROP) return false;
    if (!(h.a & (RX_A_MULTICAST | RX_A_BROADCAST))) return (filter & NDIS_PACKET_TYPE_DIRECTED) != 0;
    if (h.a & RX_A_BROADCAST) return true;
    if (filter & NDIS_PACKET_TYPE_ALL_MULTICAST) return true;
    if (!(filter & NDIS_PACKET_TYPE_MULTICAST)) return false;
    const UCHAR* destination = block + RX_HEADER_SIZE;
    const ULONG slots = sizeof a->multicastList / 6;
    bool listed = false;
    // The list is rewritten under the same lock by a multicast-list set.
    NdisAcquireSpinLock(&a->rcbLock);
    // Limits the walk to whole addresses inside the array, whatever the count says.
    const ULONG count = a->multicastCount < slots ? a->multicastCount : slots;
    for (ULONG i = 0; i < count && !listed; ++i) {
        const UCHAR* m = a->multicastList + 6 * i;
        // The last four bytes are compared first, since multicast addresses often share their
        // leading ones.
        listed = __builtin_memcmp(m + 2, destination + 2, 4) == 0 && m[0] == destination[0] && m[1] == destination[1];
    }
    NdisReleaseSpinLock(&a->rcbLock);
    return listed;
}

RxFrameInfo ComputeRxFrameInfo(const AdapterContext* a, ULONG wordA, ULONG wordB) {
    RxFrameInfo info{0, 0, a->PriorityVlanTag != 0};
    // An untagged frame clears what the list carried from its last use.
    if (info.setVlan && (wordA & RX_A_TAG_STRIPPED))
        info.ieee8021q = Ieee8021QInfo((wordB >> 13) & 7, (wordB >> 12) & 1, wordB & 0xFFF);

    const ULONG mask = ReadULongAcquire(&a->rxOffloadDetail);
    const ULONG protocol = (wordA >> RX_A_PROTOCOL_SHIFT) & 3;
    const bool verified = !(wordA & RX_A_NOT_VERIFIED);
    const bool l4Bad = (wordA & RX_A_L4_BAD) != 0;
    // Without the offload bit or the hardware's verification no verdict is set, neither good nor
    // bad, and the stack has to check the frame itself.
    const auto l4 = [&](ULONG tcpBit, ULONG udpBit) {
        if (protocol == RX_PROTOCOL_TCP && (mask & tcpBit) && verified)
            info.checksum |= l4Bad ? RX_CHECKSUM_TCP_FAILED : RX_CHECKSUM_TCP_SUCCEEDED;
        if (protocol == RX_PROTOCOL_UDP && (mask & udpBit) && verified)
            info.checksum |= l4Bad ? RX_CHECKSUM_UDP_FAILED : RX_CHECKSUM_UDP_SUCCEEDED;
    };
    if (wordA & RX_A_IPV6) {
        if (mask & kRxIpv6) l4(kRxTcpIpv6, kRxUdpIpv6);
    } else if (mask & kRxIpv4) {
        l4(kRxTcpIpv4, kRxUdpIpv4);
        // Only IPv4 has a header checksum, so the IPv6 branch has no counterpart.
        if (protocol != 0 && (mask & kRxIpHeader))
            info.checksum |= (wordA & RX_A_IP_BAD) ? RX_CHECKSUM_IP_FAILED : RX_CHECKSUM_IP_SUCCEEDED;
    }
    return info;
}
