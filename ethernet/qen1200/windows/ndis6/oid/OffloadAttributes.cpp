// The offload attributes: what the controller can do, and the current configuration the transmit
// and receive offload words leave of it.
#include <cstring>

#include "ethernet/qen1200/windows/ndis6/oid/Oid.h"

namespace {

constexpr ULONG kEncapsulation = NDIS_ENCAPSULATION_IEEE_802_3 | NDIS_ENCAPSULATION_IEEE_802_3_P_AND_Q_IN_OOB;
constexpr ULONG kLsoHeadroom = 1024, kLsoMinSegments = 2;
// The bits that switch on a whole part of the record: IPv4 checksums 0x1, IPv6 checksums 0x40, and
// for transmit also large send 0x800, 0x4000 and 0x8000.
constexpr ULONG kTxCapable = 0xC841, kRxCapable = 0x41;

// Fills in the full capability whatever the offload words say. Current later cuts a copy of it
// down, so a feature missing here can't appear in the current record either.
void Hardware(const AdapterContext* a, NDIS_OFFLOAD* o) {
    *o = NDIS_OFFLOAD{};
    o->Header = {NDIS_OBJECT_TYPE_OFFLOAD, NDIS_OFFLOAD_REVISION_1, NDIS_SIZEOF_NDIS_OFFLOAD_REVISION_1};
    for (auto* v4 : {&o->Checksum.IPv4Transmit, &o->Checksum.IPv4Receive}) {
        v4->Encapsulation = kEncapsulation;
        v4->IpOptionsSupported = v4->TcpOptionsSupported = v4->TcpChecksum = v4->UdpChecksum = v4->IpChecksum =
            NDIS_OFFLOAD_SUPPORTED;
    }
    for (auto* v6 : {&o->Checksum.IPv6Transmit, &o->Checksum.IPv6Receive}) {
        v6->Encapsulation = kEncapsulation;
        v6->IpExtensionHeadersSupported = v6->TcpOptionsSupported = v6->TcpChecksum = v6->UdpChecksum =
            NDIS_OFFLOAD_SUPPORTED;
    }
    // LsoBurstMax must be at least 1024, because the subtraction is unsigned and would wrap below
    // that. A burst maximum of 65536 is reported as 64512.
    const ULONG size = a->LsoBurstMax - kLsoHeadroom;
    o->LsoV1.IPv4 = {kEncapsulation, size, kLsoMinSegments, NDIS_OFFLOAD_SUPPORTED, NDIS_OFFLOAD_SUPPORTED};
    o->LsoV2.IPv4 = {kEncapsulation, size, kLsoMinSegments};
    o->LsoV2.IPv6 = {kEncapsulation, size, kLsoMinSegments, NDIS_OFFLOAD_SUPPORTED, NDIS_OFFLOAD_SUPPORTED};
}

template <typename Checksums>
void CutIpv4(Checksums& c, ULONG word) {
    // Bit 0x1 governs the whole part: without it even the encapsulation is zeroed and the detail
    // bits count for nothing. With word 0x29 the TCP and IP checksums stay, while both option
    // flags and the UDP checksum are dropped.
    if (!(word & 0x1)) {
        c = Checksums{};
        return;
    }
    if (!(word & 0x2)) c.IpOptionsSupported = 0;
    if (!(word & 0x4)) c.TcpOptionsSupported = 0;
    if (!(word & 0x8)) c.TcpChecksum = 0;
    if (!(word & 0x10)) c.UdpChecksum = 0;
    if (!(word & 0x20)) c.IpChecksum = 0;
}

template <typename Checksums>
void CutIpv6(Checksums& c, ULONG word) {
    // The same scheme as for IPv4, moved up to bits 0x40 to 0x400 and without an IP header
    // checksum. Word 0x240 leaves only the TCP checksum; 0x200 alone leaves nothing.
    if (!(word & 0x40)) {
        c = Checksums{};
        return;
    }
    if (!(word & 0x80)) c.IpExtensionHeadersSupported = 0;
    if (!(word & 0x100)) c.TcpOptionsSupported = 0;
    if (!(word & 0x200)) c.TcpChecksum = 0;
    if (!(word & 0x400)) c.UdpChecksum = 0;
}

void Current(NDIS_OFFLOAD* o, ULONG tx, ULONG rx) {
    CutIpv4(o->Checksum.IPv4Transmit, tx);
    CutIpv4(o->Checksum.IPv4Receive, rx);
    CutIpv6(o->Checksum.IPv6Transmit, tx);
    CutIpv6(o->Checksum.IPv6Receive, rx);
    // Large send depends on the transmit word alone. Clearing an option in a part that was just
    // zeroed changes nothing, so the tests need no nesting. The IPv4 part of version 2 has no
    // option bits of its own.
    auto& v1 = o->LsoV1.IPv4;
    if (!(tx & 0x800)) v1 = {};
    if (!(tx & 0x1000)) v1.TcpOptions = 0;
    if (!(tx & 0x2000)) v1.IpOptions = 0;
    if (!(tx & 0x4000)) o->LsoV2.IPv4 = {};
    auto& v6 = o->LsoV2.IPv6;
    if (!(tx & 0x8000)) v6 = {};
    if (!(tx & 0x10000)) v6.IpExtensionHeadersSupported = 0;
    if (!(tx & 0x20000)) v6.TcpOptionsSupported = 0;
}

}  // namespace

// Only the governing bits count: a transmit word of 0x38 names three checksums but, with no
// receive bits, is still not configured.
bool OffloadConfigured(const AdapterContext* a) { return (a->txOffload & kTxCapable) || (a->rxOffload & kRxCapable); }

// The hardware record must be complete before it is copied, and only the copy is cut. The cuts use
// the configured words, not the enabled masks, so a rebuild discards whatever the Follow functions
// and RecordEncapsulation wrote to the current record.
VOID BuildOffloadRecords(AdapterContext* a) {
    Hardware(a, &a->hardwareOffload);
    a->currentOffload = a->hardwareOffload;
    Current(&a->currentOffload, a->txOffload, a->rxOffload);
}

// Reads the enabled masks, so the caller must store them first. The bit has to be exactly one of
// the five cases; a combination such as 0x18 matches none and leaves the record alone.
VOID FollowChecksumInRecord(AdapterContext* a, ULONG bit) {
    const auto state = [](ULONG detail, ULONG b) { return (detail & b) ? NDIS_OFFLOAD_SET_ON : NDIS_OFFLOAD_SET_OFF; };
    const ULONG tx = a->txOffloadDetail, rx = a->rxOffloadDetail;
    auto& c = a->currentOffload.Checksum;
    switch (bit) {
        case 0x20:
            c.IPv4Transmit.IpChecksum = state(tx, bit), c.IPv4Receive.IpChecksum = state(rx, bit);
            break;
        case 0x8:
            c.IPv4Transmit.TcpChecksum = state(tx, bit), c.IPv4Receive.TcpChecksum = state(rx, bit);
            break;
        case 0x10:
            c.IPv4Transmit.UdpChecksum = state(tx, bit), c.IPv4Receive.UdpChecksum = state(rx, bit);
            break;
        case 0x200:
            c.IPv6Transmit.TcpChecksum = state(tx, bit), c.IPv6Receive.TcpChecksum = state(rx, bit);
            break;
        case 0x400:
            c.IPv6Transmit.UdpChecksum = state(tx, bit), c.IPv6Receive.UdpChecksum = state(rx, bit);
            break;
        default:
            break;
    }
}

namespace {
// The encapsulation type of the stored encapsulation record's IPv4 or IPv6 part.
ULONG StoredEncapsulation(const AdapterContext* a, bool ipv6) {
    ULONG type = 0;
    // The offsets skip the 4-byte header and each family's enabled field: 4 + 4 = 8 for IPv4, and
    // one 12-byte group further, 20, for IPv6. They must stay in step with the Encapsulation
    // struct that SetOffloadEncapsulation copies into this buffer.
    std::memcpy(&type, a->offloadEncapsulation + (ipv6 ? 20 : 8), sizeof type);
    return type;
}
}  // namespace

VOID RecordEncapsulation(AdapterContext* a, bool ipv6) {
    const ULONG type = StoredEncapsulation(a, ipv6);
    const ULONG tx = a->txOffload, rx = a->rxOffload;
    NDIS_OFFLOAD& o = a->currentOffload;
    if (!ipv6) {
        // Each part is written only if its governing bit is configured, so a part that Current
        // zeroed does not end up with an encapsulation but no features.
        if (tx & 0x1) o.Checksum.IPv4Transmit.Encapsulation = type;
        if (rx & 0x1) o.Checksum.IPv4Receive.Encapsulation = type;
        if (tx & 0x800) o.LsoV1.IPv4.Encapsulation = type;
        if (tx & 0x4000) o.LsoV2.IPv4.Encapsulation = type;
    } else {
        if (tx & 0x40) o.Checksum.IPv6Transmit.Encapsulation = type;
        if (rx & 0x40) o.Checksum.IPv6Receive.Encapsulation = type;
        if (tx & 0x8000) o.LsoV2.IPv6.Encapsulation = type;
    }
}

// Rebuilds the part for one large-send bit from the enabled mask, which must already be stored.
// When off, every field becomes zero. When on, the size, segment minimum and stored encapsulation
// return, and the options come from the configured word because the enabled mask is not consulted
// for them. For 0x8000 the IPv6 encapsulation is used and the options follow 0x10000 and 0x20000.
VOID FollowLargeSendInRecord(AdapterContext* a, ULONG bit) {
    const bool on = (a->txOffloadDetail & bit) != 0;
    const ULONG capable = a->txOffload;
    const ULONG size = on ? a->LsoBurstMax - kLsoHeadroom : 0, segments = on ? kLsoMinSegments : 0;
    const ULONG encapsulation = on ? StoredEncapsulation(a, bit == 0x8000) : 0;
    const auto option = [on, capable](ULONG b) { return on && (capable & b) ? NDIS_OFFLOAD_SUPPORTED : 0u; };
    NDIS_OFFLOAD& o = a->currentOffload;
    if (bit == 0x800) o.LsoV1.IPv4 = {encapsulation, size, segments, option(0x1000), option(0x2000)};
    if (bit == 0x4000) o.LsoV2.IPv4 = {encapsulation, size, segments};
    if (bit == 0x8000) o.LsoV2.IPv6 = {encapsulation, size, segments, option(0x10000), option(0x20000)};
}

VOID IndicateCurrentOffload(AdapterContext* a, PVOID requestId) {
    NDIS_STATUS_INDICATION indication{};
    indication.Header = {NDIS_OBJECT_TYPE_STATUS_INDICATION, NDIS_STATUS_INDICATION_REVISION_1,
                         NDIS_SIZEOF_STATUS_INDICATION_REVISION_1};
    indication.SourceHandle = a->adapterHandle;
    indication.StatusCode = NDIS_STATUS_TASK_OFFLOAD_CURRENT_CONFIG;
    indication.RequestId = requestId;
    // The buffer is the adapter's own record rather than a snapshot, so the record must be up to
    // date before this call.
    indication.StatusBuffer = &a->currentOffload;
    indication.StatusBufferSize = sizeof a->currentOffload;
    NdisMIndicateStatusEx(a->adapterHandle, &indication);
}

NDIS_STATUS SetOffloadAttributes(AdapterContext* a) {
    // Both records must be built first, as the attributes only point at them: the cut record is
    // the default configuration and the uncut one the hardware capability.
    BuildOffloadRecords(a);
    NDIS_MINIPORT_ADAPTER_ATTRIBUTES attributes{};
    auto& o = attributes.OffloadAttributes;
    o.Header = {NDIS_OBJECT_TYPE_MINIPORT_ADAPTER_OFFLOAD_ATTRIBUTES,
                NDIS_MINIPORT_ADAPTER_OFFLOAD_ATTRIBUTES_REVISION_1,
                NDIS_SIZEOF_MINIPORT_ADAPTER_OFFLOAD_ATTRIBUTES_REVISION_1};
    o.DefaultOffloadConfiguration = &a->currentOffload;
    o.HardwareOffloadCapabilities = &a->hardwareOffload;
    return NdisMSetMiniportAttributes(a->adapterHandle, &attributes);
}
