#pragma once
// The captures beside the repository, and checks of the tests' own that share no code with the
// model: a frame walker, the Internet checksum and the Ethernet CRC.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/wire/Pcap.h"

namespace dpkit {

using Bytes = std::vector<uint8_t>;

inline std::vector<Bytes> Capture(const std::string& name) {
    const auto f = sim::wire::ReadPcap(std::string(HF2_PCAP_DIR) + "/" + name);
    std::vector<Bytes> out;
    for (const auto& r : f.records) out.push_back(r.bytes);
    return out;
}

inline unsigned Be16(const Bytes& b, size_t at) { return unsigned(b.at(at)) << 8 | b.at(at + 1); }
inline uint32_t Be32(const Bytes& b, size_t at) { return uint32_t(Be16(b, at)) << 16 | Be16(b, at + 2); }
inline uint32_t Le32(const Bytes& b, size_t at) {
    return b.at(at) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
}

// One's-complement sum folded to 16 bits.
inline unsigned OnesSum(const Bytes& b, size_t from, size_t to, uint64_t start = 0) {
    uint64_t s = start;
    for (size_t i = from; i < to; i += 2) s += i + 1 < to ? Be16(b, i) : unsigned(b.at(i)) << 8;
    while (s > 0xFFFF) s = (s & 0xFFFF) + (s >> 16);
    return unsigned(s);
}

// Where the IP header and transport segment of a plain frame are (tags skipped, no IPv6
// extension headers): what the checks below need.
struct Where {
    int ip = 0;
    size_t l3 = 0, l4 = 0, end = 0;
    unsigned proto = 0;
};
inline Where Find(const Bytes& f) {
    Where w;
    size_t at = 12;
    while (Be16(f, at) == 0x8100 || Be16(f, at) == 0x88A8) at += 4;
    const unsigned type = Be16(f, at);
    w.l3 = at + 2;
    if (type == 0x0800) {
        w.ip = 4;
        w.l4 = w.l3 + (f.at(w.l3) & 0xF) * 4;
        w.proto = f.at(w.l3 + 9);
        const unsigned total = Be16(f, w.l3 + 2);
        w.end = total ? w.l3 + total : f.size();
    } else if (type == 0x86DD) {
        w.ip = 6;
        w.l4 = w.l3 + 40;
        w.proto = f.at(w.l3 + 6);
        w.end = w.l3 + 40 + Be16(f, w.l3 + 4);
    }
    return w;
}

inline bool IpHeaderGood(const Bytes& f) {
    const Where w = Find(f);
    return w.ip == 4 && OnesSum(f, w.l3, w.l4) == 0xFFFF;
}

// The transport checksum verifies over the pseudo-header and segment.
inline bool L4Good(const Bytes& f) {
    const Where w = Find(f);
    if (w.proto != 6 && w.proto != 17) return false;
    const size_t len = w.end - w.l4;
    uint64_t pseudo = len + w.proto;
    if (w.ip == 4) {
        pseudo += OnesSum(f, w.l3 + 12, w.l3 + 20);
    } else {
        pseudo += OnesSum(f, w.l3 + 8, w.l3 + 40);
    }
    return OnesSum(f, w.l4, w.end, pseudo) == 0xFFFF;
}

inline size_t L4FieldAt(const Where& w) { return w.l4 + (w.proto == 6 ? 16 : 6); }

inline void FixL4(Bytes& f) {
    if (L4Good(f)) return;
    const Where w = Find(f);
    const size_t at = L4FieldAt(w);
    f.at(at) = f.at(at + 1) = 0;
    uint64_t pseudo = (w.end - w.l4) + w.proto;
    pseudo += w.ip == 4 ? OnesSum(f, w.l3 + 12, w.l3 + 20) : OnesSum(f, w.l3 + 8, w.l3 + 40);
    const unsigned c = ~OnesSum(f, w.l4, w.end, pseudo) & 0xFFFF;
    f[at] = uint8_t(c >> 8), f[at + 1] = uint8_t(c);
}

// A frame as it crosses the wire: the capturing host saw it before the pad.
inline Bytes OnWire(Bytes f) {
    if (f.size() < 60) f.resize(60, 0);
    return f;
}

inline uint32_t Crc(const Bytes& b, size_t from, size_t to) {
    uint32_t c = 0xFFFFFFFF;
    for (size_t i = from; i < to; ++i) {
        c ^= b[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320 & (0u - (c & 1)));
    }
    return ~c;
}

// One receive header with its frame, as a host walking a bulk-in transfer sees it.
struct RxSeen {
    uint32_t a = 0, b = 0;
    unsigned c = 0;
    Bytes frame;  // with check sequence
};
// Walks a transfer the way the receive path does; stops at anything that does not fit.
inline std::vector<RxSeen> Walk(const Bytes& t, bool countsWordC, size_t* leftover = nullptr) {
    std::vector<RxSeen> out;
    size_t at = 0;
    while (at < t.size()) {
        at = (at + 3) & ~size_t(3);
        if (at + 10 > t.size()) break;
        RxSeen s{.a = Le32(t, at), .b = Le32(t, at + 4), .c = unsigned(t[at + 8] | t[at + 9] << 8), .frame = {}};
        const size_t l = s.a & 0x3FFF;
        const size_t frame = countsWordC ? l - 2 : l;
        if (at + 10 + frame > t.size()) break;
        s.frame.assign(t.begin() + at + 10, t.begin() + at + 10 + frame);
        out.push_back(std::move(s));
        at += 10 + frame;
    }
    if (leftover) *leftover = t.size() - std::min(at, t.size());
    return out;
}

}  // namespace dpkit
