/*
 * Finds the IP and transport headers in an Ethernet frame, and computes the Internet checksums and
 * the frame check sequence. Locate runs first and fills a Layout of offsets, which the checksum
 * functions trust without checking again; an offset of 0 there means not found. Checksums build up
 * as partial sums that are folded and inverted last. The CRC needs no Layout and takes any bytes.
 */
#include "sim/qen12xx/EtherFrame.h"

#include <array>
#include <bit>
#include <cstring>

namespace sim::ether {

uint16_t Get16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
uint32_t Get32(std::span<const uint8_t> b, size_t at) { return uint32_t{Get16(b, at)} << 16 | Get16(b, at + 2); }
void Put16(std::span<uint8_t> b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
void Put32(std::span<uint8_t> b, size_t at, uint32_t v) {
    Put16(b, at, static_cast<uint16_t>(v >> 16));
    Put16(b, at + 2, static_cast<uint16_t>(v));
}

namespace {

void LocateIpv4(std::span<const uint8_t> f, Layout& l) {
    // Returning before ip is set tells Locate that there is no IP header here.
    if (f.size() < l.l3 + 20 || (f[l.l3] >> 4) != 4) return;
    const size_t ihl = (f[l.l3] & 0xF) * 4u;
    if (ihl < 20 || f.size() < l.l3 + ihl) return;
    l.ip = 4;
    l.ipHeaderFits = true;
    const size_t total = Get16(f, l.l3 + 2);
    // Total length 0 is what a large-send frame carries before segmentation: the frame's end counts.
    if (total == 0) {
        l.end = f.size();
    } else if (l.l3 + total > f.size()) {
        l.truncated = true;
        l.end = f.size();
    } else {
        l.end = l.l3 + total;
    }
    // A total length shorter than the header leaves the frame as IPv4 with l4 unset, so the
    // transport checksum is not attempted.
    if (total != 0 && total < ihl) return;
    l.proto = f[l.l3 + 9];
    // The mask takes the more-fragments bit and the offset but not don't-fragment: 0x4000 is a
    // whole datagram, 0x2000 a fragment.
    l.fragment = (Get16(f, l.l3 + 6) & 0x3FFF) != 0;
    l.l4 = l.l3 + ihl;
}

void LocateIpv6(std::span<const uint8_t> f, Layout& l) {
    if (f.size() < l.l3 + 40 || (f[l.l3] >> 4) != 6) return;
    l.ip = 6;
    l.ipHeaderFits = true;
    const size_t payload = Get16(f, l.l3 + 4);
    if (payload == 0) {
        l.end = f.size();
    } else if (l.l3 + 40 + payload > f.size()) {
        l.truncated = true;
        l.end = f.size();
    } else {
        l.end = l.l3 + 40 + payload;
    }
    uint8_t next = f[l.l3 + 6];
    size_t at = l.l3 + 40;
    // The parser follows a bounded number of extension headers, as a hardware walker would.
    for (int hops = 0; hops < 8; ++hops) {
        // Hop-by-hop options, routing, fragment and destination options; any other number ends the
        // walk as the transport protocol.
        if (next != 0 && next != 43 && next != 44 && next != 60) break;
        if (at + 8 > l.end) return;
        if (next == 43) l.routed = true;
        if (next == 44) l.fragment = true;
        // The length byte counts 8-byte units beyond the first, so 1 means 16 bytes; a fragment
        // header is always 8.
        const size_t len = next == 44 ? 8 : (f[at + 1] + 1u) * 8;
        next = f[at];
        at += len;
        if (at > l.end) return;
    }
    // If the hop limit ran out, this may still be an extension header's number, which L4ChecksumAt
    // answers with 0.
    l.proto = next;
    l.l4 = at;
}

}  // namespace

Layout Locate(std::span<const uint8_t> frame) {
    Layout l;
    if (frame.size() < kMacHeader) return l;
    size_t at = 12;
    uint16_t type = Get16(frame, at);
    // Stepping over a tag needs its 4 bytes and the 2-byte type behind it, hence at + 6.
    for (int tags = 0; tags < 2 && (type == kTypeVlan || type == 0x88A8) && frame.size() >= at + 6; ++tags) {
        at += kTag;
        type = Get16(frame, at);
    }
    l.l3 = at + 2;
    if (type == kTypeIpv4) LocateIpv4(frame, l);
    if (type == kTypeIpv6) LocateIpv6(frame, l);
    if (l.ip == 0) l.l3 = 0;
    return l;
}

uint32_t SumWords(std::span<const uint8_t> b, uint32_t sum) {
    // The wide sum collects carries, which are added back in at the low end so that the result
    // fits 32 bits. Word pairing restarts with each call, so when sums are chained every piece but
    // the last must have an even length. A last odd byte counts as the high half of a word padded
    // with zero.
    uint64_t s = sum;
    size_t i = 0;
    for (; i + 1 < b.size(); i += 2) s += static_cast<uint32_t>(b[i] << 8 | b[i + 1]);
    if (i < b.size()) s += static_cast<uint32_t>(b[i] << 8);
    while (s >> 32) s = (s & 0xFFFFFFFF) + (s >> 32);
    return static_cast<uint32_t>(s);
}

// One pass may carry again: 0x2FFFF becomes 0x10001, then 2.
uint16_t Fold(uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

uint32_t PseudoSum(std::span<const uint8_t> f, const Layout& l, size_t length) {
    uint32_t s = 0;
    if (l.ip == 4) {
        // Source and destination addresses lie side by side, 8 bytes in IPv4 and 32 in IPv6, so
        // one sum covers both.
        s = SumWords(f.subspan(l.l3 + 12, 8));
    } else {
        s = SumWords(f.subspan(l.l3 + 8, 32));
        s += static_cast<uint32_t>(length >> 16);
    }
    return s + static_cast<uint32_t>(length & 0xFFFF) + l.proto;
}

size_t L4ChecksumAt(const Layout& l) {
    if (l.l4 == 0) return 0;
    if (l.proto == kProtoTcp && l.l4 + 20 <= l.end) return l.l4 + 16;
    if (l.proto == kProtoUdp && l.l4 + 8 <= l.end) return l.l4 + 6;
    return 0;
}

// The checksum covers the whole segment, so a cut frame or a fragment cannot give it. With a
// routing header, the destination in the IPv6 header may not be the final one that the pudo-header
// uses.
bool L4Offloadable(const Layout& l) { return L4ChecksumAt(l) != 0 && !l.truncated && !l.fragment && !l.routed; }

uint16_t L4Checksum(std::span<const uint8_t> f, const Layout& l) {
    const size_t at = L4ChecksumAt(l);
    // Callers must have a nonzero L4ChecksumAt, or the subtraction of l4 below wraps.
    const auto seg = f.subspan(l.l4, l.end - l.l4);
    uint32_t s = PseudoSum(f, l, seg.size());
    s = SumWords(seg.first(at - l.l4), s);
    s = SumWords(seg.subspan(at - l.l4 + 2), s + 0);
    // The field sits at an even offset of the segment, so summing around it keeps the word pairs.
    uint16_t c = static_cast<uint16_t>(~Fold(s));
    // In UDP a zero field means no checksum; 0xFFFF is the same value in ones' complement.
    if (c == 0 && l.proto == kProtoUdp) c = 0xFFFF;
    return c;
}

uint16_t Ipv4HeaderChecksum(std::span<const uint8_t> f, const Layout& l) {
    const size_t ihl = (f[l.l3] & 0xF) * 4u;
    // Skips the checksum field at bytes 10 and 11: a 20-byte header is summed as 10 bytes and then
    // 8.
    uint32_t s = SumWords(f.subspan(l.l3, 10));
    s = SumWords(f.subspan(l.l3 + 12, ihl - 12), s);
    return static_cast<uint16_t>(~Fold(s));
}

namespace {

// Table k: the register after a byte followed by k zero bytes. Eight tables take the register over
// eight bytes a step (the slicing-by-8 form); table 0 alone takes it over one.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;
const CrcTables& Tables() {
    // Built on the first call and shared afterwards.
    static const auto tables = [] {
        CrcTables t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        // Each table pushes the previous one's entries through one more zero byte.
        for (size_t k = 1; k < t.size(); ++k)
            for (uint32_t i = 0; i < 256; ++i) t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
        return t;
    }();
    return tables;
}

}  // namespace

uint32_t Crc32(std::span<const uint8_t> b) {
    // The register's low byte meets the first of each four bytes: a little-endian load lines them up.
    static_assert(std::endian::native == std::endian::little);
    const auto& t = Tables();
    uint32_t c = 0xFFFFFFFFu;
    size_t i = 0;
    for (; i + 8 <= b.size(); i += 8) {
        uint32_t one, two;
        std::memcpy(&one, b.data() + i, 4);
        std::memcpy(&two, b.data() + i + 4, 4);
        // The register only overlaps the first four bytes; the other four go in as they are.
        one ^= c;
        // The first byte has seven more behind it in this step, so it uses table 7, and the last
        // uses table 0.
        c = t[7][one & 0xFF] ^ t[6][(one >> 8) & 0xFF] ^ t[5][(one >> 16) & 0xFF] ^ t[4][one >> 24] ^ t[3][two & 0xFF] ^
            t[2][(two >> 8) & 0xFF] ^ t[1][(two >> 16) & 0xFF] ^ t[0][two >> 24];
    }
    // The remaining 0 to 7 bytes go one at a time; empty input skips both loops and gives 0.
    for (; i < b.size(); ++i) c = t[0][(c ^ b[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

}  // namespace sim::ether
