// The offload sets: the encapsulation that switches IPv4 and IPv6 offloads on, and the checksum
// and large-send parameters that narrow them.
#include <cstring>

#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/oid/Oid.h"

namespace {

constexpr ULONG kEncapsulationBytes = 28, kParametersBytes = 20;
constexpr ULONG kEncapsulation8023 = 0x2, kEncapsulationLlcSnap = 0x10;

// Mirrors the request buffer byte for byte, since it is filled by memcpy and stored raw.
// StoredEncapsulation later reads the two type fields at offsets 8 and 20, so the field order must
// not change.
struct Encapsulation {
    NDIS_OBJECT_HEADER Header;
    ULONG ipv4Enabled, ipv4Type, ipv4HeaderSize;
    ULONG ipv6Enabled, ipv6Type, ipv6HeaderSize;
};
static_assert(sizeof(Encapsulation) == 28);

// The header takes 4 bytes and the one-byte fields 11, so one byte of padding puts Flags at offset
// 16 and makes the size 20.
struct Parameters {
    NDIS_OBJECT_HEADER Header;
    UCHAR ipv4Checksum, tcpIpv4Checksum, udpIpv4Checksum, tcpIpv6Checksum, udpIpv6Checksum;
    UCHAR lsoV1, ipsecV1, lsoV2Ipv4, lsoV2Ipv6, tcpConnectionIpv4, tcpConnectionIpv6;
    ULONG Flags;
};
static_assert(sizeof(Parameters) == 20);

// One of the two bits is enough, and other bits in the type don't matter.
bool Names8023(ULONG type) { return type & (kEncapsulation8023 | kEncapsulationLlcSnap); }

// The data paths read the enabled masks as they go: each is stored whole.
void SetMasks(AdapterContext* a, ULONG tx, ULONG rx) {
    WriteULongRelease(&a->txOffloadDetail, tx);
    WriteULongRelease(&a->rxOffloadDetail, rx);
}

// Adds bits and never clears them. What the adapter is not configured for is masked out first:
// asking for 0x4801 with a transmit word of 0x801 enables 0x801.
void EnableFor(AdapterContext* a, ULONG txBits, ULONG rxBits) {
    SetMasks(a, a->txOffloadDetail | (a->txOffload & txBits), a->rxOffloadDetail | (a->rxOffload & rxBits));
}

// A checksum field: 1 off both ways, 2 transmit only, 3 receive only, 4 both, 0 unchanged. The
// enabled bits never go beyond what the adapter can do.
void Checksum(AdapterContext* a, UCHAR value, ULONG bit) {
    if (value == 0 || value > 4) return;
    // Each direction is set or cleared on its own. Value 2 with bit 0x8 adds 0x8 to the transmit
    // mask if configured and removes it from the receive mask.
    const bool tx = value == 2 || value == 4, rx = value == 3 || value == 4;
    SetMasks(a, tx ? a->txOffloadDetail | (a->txOffload & bit) : a->txOffloadDetail & ~bit,
             rx ? a->rxOffloadDetail | (a->rxOffload & bit) : a->rxOffloadDetail & ~bit);
    // Must come after SetMasks, because the record is derived from the stored masks.
    FollowChecksumInRecord(a, bit);
}

void LargeSend(AdapterContext* a, UCHAR value, ULONG bit) {
    // 1 turns large send off and 2 turns it on; other values leave both the mask and the record
    // unchanged. The receive mask is passed through as it is.
    if (value != 1 && value != 2) return;
    const ULONG tx = value == 1 ? a->txOffloadDetail & ~bit : a->txOffloadDetail | (a->txOffload & bit);
    SetMasks(a, tx, a->rxOffloadDetail);
    FollowLargeSendInRecord(a, bit);
}

}  // namespace

NDIS_STATUS SetOffloadEncapsulation(AdapterContext* a, NDIS_OID_REQUEST* r) {
    auto& s = r->DATA.SET_INFORMATION;
    if (!OffloadConfigured(a)) return NDIS_STATUS_NOT_SUPPORTED;
    if (s.InformationBufferLength < kEncapsulationBytes) {
        s.BytesNeeded = kEncapsulationBytes;
        return NDIS_STATUS_INVALID_LENGTH;
    }
    Encapsulation e;
    std::memcpy(&e, s.InformationBuffer, sizeof e);
    // A family counts only when it is enabled with a supported type. One valid family is enough
    // for the request, and the other is then skipped.
    const bool v4 = e.ipv4Enabled == 1 && Names8023(e.ipv4Type), v6 = e.ipv6Enabled == 1 && Names8023(e.ipv6Type);
    if (e.Header.Type != NDIS_OBJECT_TYPE_OFFLOAD_ENCAPSULATION || e.Header.Revision < 1 ||
        e.Header.Size < kEncapsulationBytes || !(v4 || v6))
        return NDIS_STATUS_INVALID_DATA;
    s.BytesRead = kEncapsulationBytes;
    r->SupportedRevision = 1;
    // Stored before RecordEncapsulation runs, which takes the type from this copy and not from the
    // request.
    std::memcpy(a->offloadEncapsulation, &e, sizeof a->offloadEncapsulation);
    if (v4) {
        // Switches on the IPv4 checksum part and both IPv4 large sends, as far as configured. The
        // single checksum bits, such as 0x8 for TCP, are not touched here.
        EnableFor(a, 0x1 | 0x800 | 0x4000, 0x1);
        RecordEncapsulation(a, false);
    }
    if (v6) {
        EnableFor(a, 0x40 | 0x8000, 0x40);
        RecordEncapsulation(a, true);
    }
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS SetTcpOffloadParameters(AdapterContext* a, NDIS_OID_REQUEST* r) {
    auto& s = r->DATA.SET_INFORMATION;
    if (!OffloadConfigured(a)) return NDIS_STATUS_NOT_SUPPORTED;
    if (s.InformationBufferLength < kParametersBytes) {
        s.BytesNeeded = kParametersBytes;
        return NDIS_STATUS_INVALID_LENGTH;
    }
    Parameters p;
    std::memcpy(&p, s.InformationBuffer, sizeof p);
    // A larger size or a newer revision is accepted, but only the first 20 bytes are used and
    // revision 1 is reported back.
    if (p.Header.Type != NDIS_OBJECT_TYPE_DEFAULT || p.Header.Revision < 1 || p.Header.Size < kParametersBytes)
        return NDIS_STATUS_INVALID_DATA;
    s.BytesRead = kParametersBytes;
    r->SupportedRevision = 1;
    // Each field updates the masks and then its part of the current record, independently of the
    // others, so a zero field keeps its earlier setting. Nothing here writes to the device.
    Checksum(a, p.ipv4Checksum, 0x20);
    Checksum(a, p.tcpIpv4Checksum, 0x8);
    Checksum(a, p.udpIpv4Checksum, 0x10);
    Checksum(a, p.tcpIpv6Checksum, 0x200);
    Checksum(a, p.udpIpv6Checksum, 0x400);
    LargeSend(a, p.lsoV1, 0x800);
    LargeSend(a, p.lsoV2Ipv4, 0x4000);
    LargeSend(a, p.lsoV2Ipv6, 0x8000);
    return NDIS_STATUS_SUCCESS;
}

// Brings the receive filter register in line with the enabled receive mask, keeping its other
// bits; if the read fails nothing is written. TCP and UDP of both IP versions share one enable, so
// any of the four bits turns it on. A mask of 0x220 sets both enables, while 0x8 sets the TCP/UDP
// one and clears the IP one.
ULONG ApplyReceiveChecksums(AdapterContext* a) {
    ULONG control = 0;
    if (ULONG st = ReadRegister(a, REG_RX_FILTER_CONTROL, &control); st) return st;
    const ULONG rx = a->rxOffloadDetail;
    control = (rx & (0x8 | 0x10 | 0x200 | 0x400)) ? control | RX_FILTER_TCP_UDP_CHECKSUM
                                                  : control & ~RX_FILTER_TCP_UDP_CHECKSUM;
    control = (rx & 0x20) ? control | RX_FILTER_IP_CHECKSUM : control & ~RX_FILTER_IP_CHECKSUM;
    return WriteRegister(a, REG_RX_FILTER_CONTROL, control);
}
