// The offload attributes: what the controller can do, and the current configuration the transmit
// and receive offload words leave of it.
#include "ethernet/qen1200/windows/ndis6/MiniportSteps.h"

namespace {

// Builds two offload records in the adapter and hands both to NDIS. Hardware() fills one with the
// full capability set; the other starts as a copy, from which Current() strikes whatever the
// txOffload and rxOffload words leave off. In each word, group bits drop a whole structure and the
// bits that follow drop single fields. Since records are rebuilt from the full set, a bit turned
// on again brings its field back.
constexpr ULONG kEncapsulation = NDIS_ENCAPSULATION_IEEE_802_3 | NDIS_ENCAPSULATION_IEEE_802_3_P_AND_Q_IN_OOB;
constexpr ULONG kLsoHeadroom = 1024, kLsoMinSegments = 2;
// The group bits alone: 0xC841 is 0x1 and 0x40 (IPv4 and IPv6 checksums) plus 0x800, 0x4000 and
// 0x8000 (the three LSO structures); 0x41 is the checksum pair.
constexpr ULONG kTxCapable = 0xC841, kRxCapable = 0x41;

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
    // The subtraction is unsigned, so LsoBurstMax must be at least 1024; 16384 would give a size
    // of 15360.
    const ULONG size = a->LsoBurstMax - kLsoHeadroom;
    o->LsoV1.IPv4 = {kEncapsulation, size, kLsoMinSegments, NDIS_OFFLOAD_SUPPORTED, NDIS_OFFLOAD_SUPPORTED};
    o->LsoV2.IPv4 = {kEncapsulation, size, kLsoMinSegments};
    o->LsoV2.IPv6 = {kEncapsulation, size, kLsoMinSegments, NDIS_OFFLOAD_SUPPORTED, NDIS_OFFLOAD_SUPPORTED};
}

template <typename Checksums>
void CutIpv4(Checksums& c, ULONG word) {
    // Without the group bit the encapsulation goes too, and the field bits no longer count. A word
    // of 0x9 keeps the structure with TcpChecksum alone, while 0x8 clears it all.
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
    auto& v1 = o->LsoV1.IPv4;
    if (!(tx & 0x800)) v1 = {};
    // The field bits may be tested after the structure was cleared, because they only ever write
    // zeros.
    if (!(tx & 0x1000)) v1.TcpOptions = 0;
    if (!(tx & 0x2000)) v1.IpOptions = 0;
    if (!(tx & 0x4000)) o->LsoV2.IPv4 = {};
    auto& v6 = o->LsoV2.IPv6;
    if (!(tx & 0x8000)) v6 = {};
    if (!(tx & 0x10000)) v6.IpExtensionHeadersSupported = 0;
    if (!(tx & 0x20000)) v6.TcpOptionsSupported = 0;
}

}  // namespace

// Field bits without their group bit do not count: a transmit word of 0x3E and a receive word of 0
// give false.
bool OffloadConfigured(const AdapterContext* a) { return (a->txOffload & kTxCapable) || (a->rxOffload & kRxCapable); }

VOID BuildOffloadRecords(AdapterContext* a) {
    Hardware(a, &a->hardwareOffload);
    // The copy has to come before the cut, as Current() only removes; the hardware record stays
    // whole.
    a->currentOffload = a->hardwareOffload;
    Current(&a->currentOffload, a->txOffload, a->rxOffload);
}

NDIS_STATUS SetOffloadAttributes(AdapterContext* a) {
    BuildOffloadRecords(a);
    NDIS_MINIPORT_ADAPTER_ATTRIBUTES attributes{};
    auto& o = attributes.OffloadAttributes;
    o.Header = {NDIS_OBJECT_TYPE_MINIPORT_ADAPTER_OFFLOAD_ATTRIBUTES, NDIS_MINIPORT_ADAPTER_OFFLOAD_ATTRIBUTES_REVISION_1,
                NDIS_SIZEOF_MINIPORT_ADAPTER_OFFLOAD_ATTRIBUTES_REVISION_1};
    o.DefaultOffloadConfiguration = &a->currentOffload;
    o.HardwareOffloadCapabilities = &a->hardwareOffload;
    return NdisMSetMiniportAttributes(a->adapterHandle, &attributes);
}
