#include "sim/qen12xx/EtherFrame.h"

#include <array>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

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
    if (total != 0 && total < ihl) return;
    l.proto = f[l.l3 + 9];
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
        if (next != 0 && next != 43 && next != 44 && next != 60) break;
        if (at + 8 > l.end) return;
        if (next == 43) l.routed = true;
        if (next == 44) l.fragment = true;
        const size_t len = next == 44 ? 8 : (f[at + 1] + 1u) * 8;
        next = f[at];
        at += len;
        if (at > l.end) return;
    }
    l.proto = next;
    l.l4 = at;
}

}  // namespace

Layout Locate(std::span<const uint8_t> frame) {
    Layout l;
    if (frame.size() < kMacHeader) return l;
    size_t at = 12;
    uint16_t type = Get16(frame, at);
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
    uint64_t s = sum;
    size_t i = 0;
    for (; i + 1 < b.size(); i += 2) s += static_cast<uint32_t>(b[i] << 8 | b[i + 1]);
    if (i < b.size()) s += static_cast<uint32_t>(b[i] << 8);
    while (s >> 32) s = (s & 0xFFFFFFFF) + (s >> 32);
    return static_cast<uint32_t>(s);
}

uint16_t Fold(uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

uint32_t PseudoSum(std::span<const uint8_t> f, const Layout& l, size_t length) {
    uint32_t s = 0;
    if (l.ip == 4) {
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

bool L4Offloadable(const Layout& l) { return L4ChecksumAt(l) != 0 && !l.truncated && !l.fragment && !l.routed; }

uint16_t L4Checksum(std::span<const uint8_t> f, const Layout& l) {
    const size_t at = L4ChecksumAt(l);
    const auto seg = f.subspan(l.l4, l.end - l.l4);
    uint32_t s = PseudoSum(f, l, seg.size());
    s = SumWords(seg.first(at - l.l4), s);
    s = SumWords(seg.subspan(at - l.l4 + 2), s + 0);
    // The field sits at an even offset of the segment, so summing around it keeps the word pairs.
    uint16_t c = static_cast<uint16_t>(~Fold(s));
    if (c == 0 && l.proto == kProtoUdp) c = 0xFFFF;
    return c;
}

uint16_t Ipv4HeaderChecksum(std::span<const uint8_t> f, const Layout& l) {
    const size_t ihl = (f[l.l3] & 0xF) * 4u;
    uint32_t s = SumWords(f.subspan(l.l3, 10));
    s = SumWords(f.subspan(l.l3 + 12, ihl - 12), s);
    return static_cast<uint16_t>(~Fold(s));
}

namespace {

// Table k: a byte followed by k zero bytes.
const std::array<std::array<uint32_t, 256>, 8>& CrcTables() {
    static const auto tables = [] {
        std::array<std::array<uint32_t, 256>, 8> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (size_t k = 1; k < 8; ++k)
            for (uint32_t i = 0; i < 256; ++i) t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
        return t;
    }();
    return tables;
}

// The running register c taken over b: eight bytes a step through the eight tables, then four
// through four of them, the rest byte by byte.
uint32_t CrcByTables(uint32_t c, std::span<const uint8_t> b) {
    const auto& tables = CrcTables();
    size_t i = 0;
    for (; i + 8 <= b.size(); i += 8) {
        const uint32_t lo = c ^ (uint32_t{b[i]} | uint32_t{b[i + 1]} << 8 | uint32_t{b[i + 2]} << 16 | uint32_t{b[i + 3]} << 24);
        c = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^ tables[4][lo >> 24] ^
            tables[3][b[i + 4]] ^ tables[2][b[i + 5]] ^ tables[1][b[i + 6]] ^ tables[0][b[i + 7]];
    }
    if (i + 4 <= b.size()) {
        const uint32_t lo = c ^ (uint32_t{b[i]} | uint32_t{b[i + 1]} << 8 | uint32_t{b[i + 2]} << 16 | uint32_t{b[i + 3]} << 24);
        c = tables[3][lo & 0xFF] ^ tables[2][(lo >> 8) & 0xFF] ^ tables[1][(lo >> 16) & 0xFF] ^ tables[0][lo >> 24];
        i += 4;
    }
    for (; i < b.size(); ++i) c = tables[0][(c ^ b[i]) & 0xFF] ^ (c >> 8);
    return c;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define HF2_CRC_FOLD 1

// The register taken over n bytes (a multiple of 16, at least 16) by carry-less multiplication:
// each 16-byte block folded into the next, then the 128 bits reduced to 32 (Barrett). The
// constants are powers of x modulo the polynomial, bit-reflected as the register is.
__attribute__((target("pclmul,sse2"))) uint32_t CrcByFolding(uint32_t c, const uint8_t* p, size_t n) {
    const __m128i fold16 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);  // x^(128-32), x^(128+32)
    const __m128i fold32 = _mm_set_epi64x(0, 0x0163cd6124);              // x^64
    const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);  // x^64 / P, P
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(static_cast<int>(c)));
    for (size_t i = 16; i < n; i += 16) {
        const __m128i lo = _mm_clmulepi64_si128(x, fold16, 0x00), hi = _mm_clmulepi64_si128(x, fold16, 0x11);
        x = _mm_xor_si128(_mm_xor_si128(lo, hi), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    }
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(fold16, x, 0x01));
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), fold32, 0x00));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(_mm_xor_si128(t, x), 4)));
}

bool CanFold() {
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return can;
}
#endif

}  // namespace

uint32_t Crc32(std::span<const uint8_t> b) {
    uint32_t c = 0xFFFFFFFFu;
#ifdef HF2_CRC_FOLD
    // Whole 16-byte blocks folded where the processor multiplies without carries; the same check
    // sequence as the tables give, for a fraction of the work.
    if (const size_t n = b.size() & ~size_t{15}; n != 0 && CanFold()) {
        c = CrcByFolding(c, b.data(), n);
        b = b.subspan(n);
    }
#endif
    return ~CrcByTables(c, b);
}

}  // namespace sim::ether
