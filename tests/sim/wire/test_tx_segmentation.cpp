// Large send: the unsegmented frames of the captures cut into MSS-sized frames whose lengths, ids,
// sequence numbers, flags and checksums a receiver would accept.
#include <gtest/gtest.h>

#include "DataPathKit.h"
#include "sim/qen12xx/BulkOut.h"
#include "sim/qen12xx/TxOffload.h"

namespace {

using dpkit::Bytes;
using namespace sim::qentx;

// A tci of 0 stands for an untagged send, because the test requests tag insertion only when the
// value is nonzero.
struct LsoCase {
    const char* capture;
    uint16_t mss;
    uint16_t tci;
};

class LargeSend : public ::testing::TestWithParam<LsoCase> {};

TEST_P(LargeSend, SegmentsCarryFixedLengthsAndChecksums) {
    const auto [capture, mss, tci] = GetParam();
    const Bytes big = dpkit::Capture(capture).at(0);
    const dpkit::Where w = dpkit::Find(big);
    // The high nibble of this byte is the TCP header length in 32-bit words, so 0x50 gives 5 * 4 =
    // 20 bytes and options are counted as headers.
    const size_t tcpLen = (big[w.l4 + 12] >> 4) * 4;
    const size_t headers = w.l4 + tcpLen;
    // An IPv4 total length of 0 gives no end for the datagram, so the frame's own size is used
    // instead.
    const size_t end = w.ip == 4 && dpkit::Be16(big, w.l3 + 2) == 0 ? big.size() : w.end;
    const size_t payload = end - headers;
    // More than two full segments means at least three frames, so a first, a middle and a last one
    // are all checked.
    ASSERT_GT(payload, 2u * mss);

    Bytes t;
    AppendTxFrame(t, kLargeSend | (tci ? kInsertTag : 0), tci, mss, big);
    TxCounters c;
    auto wire = ParseBulkOut(t, c);
    // Rounds up: a payload of 1100 with an MSS of 536 gives 1635 / 536 = 3 frames, carrying 536,
    // 536 and 28 bytes.
    ASSERT_EQ(wire.size(), (payload + mss - 1) / mss);
    EXPECT_EQ(c.wireFrames, wire.size());

    Bytes joined;
    const uint32_t seq = dpkit::Be32(big, w.l4 + 4);
    for (size_t i = 0; i < wire.size(); ++i) {
        Bytes s = wire[i];
        // The offsets in w were found in the untagged frame, so the 4 tag bytes must go before any
        // of them is used on the segment.
        if (tci) {
            ASSERT_EQ(dpkit::Be16(s, 12), 0x8100u);
            EXPECT_EQ(dpkit::Be16(s, 14), tci);
            s.erase(s.begin() + 12, s.begin() + 16);
        }
        const size_t n = std::min<size_t>(mss, payload - i * mss);
        ASSERT_EQ(s.size(), std::max<size_t>(headers + n, 60)) << i;
        if (w.ip == 4) {
            EXPECT_EQ(dpkit::Be16(s, w.l3 + 2), headers + n - w.l3);
            // The cast makes the expected id wrap at 16 bits as the field does: 0xFFFF is followed
            // by 0.
            EXPECT_EQ(dpkit::Be16(s, w.l3 + 4), uint16_t(dpkit::Be16(big, w.l3 + 4) + i));
            EXPECT_TRUE(dpkit::IpHeaderGood(s)) << i;
        } else {
            // The IPv6 length field leaves out the fixed 40-byte header, while the IPv4 total
            // length above includes its header.
            EXPECT_EQ(dpkit::Be16(s, w.l3 + 4), headers + n - w.l3 - 40);
        }
        EXPECT_EQ(dpkit::Be32(s, w.l4 + 4), seq + i * mss) << i;
        EXPECT_TRUE(dpkit::L4Good(s)) << i;
        const bool last = i + 1 == wire.size();
        const uint8_t flags = s[w.l4 + 13], original = big[w.l4 + 13];
        // Mask 0x09 is FIN (0x01) with PSH (0x08); the last segment must repeat whatever the large
        // frame had, set or clear.
        EXPECT_EQ(flags & 0x09, last ? (original & 0x09) : 0) << "FIN and PSH only on the last, " << i;
        // Stopping at n keeps the padding of a short last segment out of the joined payload.
        joined.insert(joined.end(), s.begin() + headers, s.begin() + headers + n);
    }
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(), big.begin() + headers)) << "the payload, in order";
}

INSTANTIATE_TEST_SUITE_P(Captures, LargeSend,
                         ::testing::Values(LsoCase{"ipv4_tcp_http_xml_tso.pcap", 536, 0},
                                           LsoCase{"ipv4_tcp_http_xml_tso.pcap", 900, 0},
                                           LsoCase{"ipv4_tcp_http_xml_tso.pcap", 640, 0x2005},
                                           LsoCase{"gso-ipv4.pcap", 1448, 0}, LsoCase{"gso-ipv6.pcap", 1440, 0},
                                           LsoCase{"gso-ipv6.pcap", 1000, 0x000C}));

// A large-send request the engine cannot follow goes out whole, and an MSS of 0 never loops.
TEST(LargeSend, FramesItCannotSegmentLeaveWhole) {
    struct Case {
        const char* capture;
        uint16_t mss;
    };
    for (const Case& c : {Case{"dns_udp.pcap", 536}, Case{"ipv4_tcp_http_xml_tso.pcap", 0},
                          Case{"heapoverflow-in_checksum.pcap", 536}, Case{"ipv6_invalid_length.pcap", 8},
                          Case{"ipv6-too-long-jumbo.pcap", 100}, Case{"ipv6-routing-header.pcap", 8}}) {
        const Bytes f = dpkit::Capture(c.capture).at(0);
        Bytes t;
        AppendTxFrame(t, kLargeSend, 0, c.mss, f);
        TxCounters counters;
        const auto wire = ParseBulkOut(t, counters);
        ASSERT_EQ(wire.size(), 1u) << c.capture;
        // Only the length of f is compared, since a short frame may be followed by padding.
        EXPECT_TRUE(std::equal(f.begin(), f.end(), wire[0].begin())) << c.capture;
        EXPECT_EQ(counters.notOffloaded, 1u) << c.capture;
        // Alone in an allocation of its own size, so that any read past it is the sanitizer's.
        EXPECT_TRUE(Segment(Bytes(f), c.mss).empty()) << c.capture;
    }
}

}  // namespace
