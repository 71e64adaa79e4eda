#pragma once
// What the tests ask of the transmit offloads and check on the wire, shared by the data-path tests
// against the controller model and those through the loaded module.
#include <gtest/gtest.h>

#include <algorithm>

#include "ethernet/qen1200/windows/ndis6/base/NetInfo.h"
#include "tests/sim/wire/DataPathKit.h"

namespace drivertest {

// The checksum request for a frame: plain IPv4, or IPv6 without extension headers, carrying TCP or
// UDP; 0 for anything else.
inline ULONG OffloadRequest(const dpkit::Bytes& f) {
    if (f.size() < 34 || f.size() > 1514) return 0;
    const dpkit::Where w = dpkit::Find(f);
    if ((w.proto != 6 && w.proto != 17) || w.end > f.size() || w.l4 + (w.proto == 6 ? 20 : 8) > w.end) return 0;
    ULONG r = w.proto == 6 ? TX_CHECKSUM_TCP : TX_CHECKSUM_UDP;
    if (w.ip == 4) return r | TX_CHECKSUM_IPV4 | TX_CHECKSUM_IP_HEADER;
    return w.ip == 6 ? r | TX_CHECKSUM_IPV6 : 0;
}

// A large-send frame's header bytes (through the TCP header) and the payload behind them.
inline size_t LargeSendHeaders(const dpkit::Bytes& big) {
    const dpkit::Where w = dpkit::Find(big);
    return w.l4 + (big.at(w.l4 + 12) >> 4) * 4;
}
inline size_t LargeSendPayload(const dpkit::Bytes& big) {
    const dpkit::Where w = dpkit::Find(big);
    const size_t end = w.ip == 4 && dpkit::Be16(big, w.l3 + 2) == 0 ? big.size() : w.end;
    return end - LargeSendHeaders(big);
}

// The large-send frame's segments as they crossed the wire (tags already taken out): each holds
// the headers and up to mss bytes of payload (padded to 60), with good checksums; together they
// carry the frame's payload in order.
inline void ExpectSegmentsOf(const dpkit::Bytes& big, const std::vector<dpkit::Bytes>& segments, size_t mss) {
    const dpkit::Where w = dpkit::Find(big);
    const size_t headers = LargeSendHeaders(big), payload = LargeSendPayload(big);
    ASSERT_EQ(segments.size(), (payload + mss - 1) / mss);
    dpkit::Bytes joined;
    for (size_t i = 0; i < segments.size(); ++i) {
        const dpkit::Bytes& s = segments[i];
        const size_t n = std::min<size_t>(mss, payload - i * mss);
        ASSERT_EQ(s.size(), std::max<size_t>(headers + n, 60)) << i;
        EXPECT_TRUE(w.ip != 4 || dpkit::IpHeaderGood(s)) << i;
        EXPECT_TRUE(dpkit::L4Good(s)) << i;
        joined.insert(joined.end(), s.begin() + headers, s.begin() + headers + n);
    }
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(), big.begin() + headers));
}

}  // namespace drivertest
