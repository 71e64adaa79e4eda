// The transmit side as the wire sees it: checksums filled exactly where the command header asks,
// tags inserted, short frames padded, and transfers walked header by header.
#include <gtest/gtest.h>

#include "DataPathKit.h"
#include "sim/qen12xx/BulkOut.h"
#include "sim/qen12xx/TxOffload.h"

namespace {

using dpkit::Bytes;
using namespace sim::qentx;

std::vector<Bytes> Send(const Bytes& frame, uint32_t bits, uint16_t tci = 0, uint16_t mss = 0,
                        TxCounters* counters = nullptr) {
    Bytes t;
    AppendTxFrame(t, bits, tci, mss, frame);
    TxCounters own;
    return ParseBulkOut(t, counters ? *counters : own);
}

struct ChecksumCase {
    const char* capture;
    uint32_t bits;
};

class ChecksumInsertion : public ::testing::TestWithParam<ChecksumCase> {};

// Each frame of the capture goes out with its checksums zeroed; the wire frame must verify by the
// test's own sums and differ from the captured one only in the checksums not asked for (and pad).
TEST_P(ChecksumInsertion, FillsOnlyTheFieldsAskedFor) {
    const auto [capture, bits] = GetParam();
    int checked = 0;
    for (Bytes original : dpkit::Capture(capture)) {
        const dpkit::Where w = dpkit::Find(original);
        ASSERT_NE(w.ip, 0);
        dpkit::FixL4(original);  // a capture taken before offload holds only the pseudo-header sum
        ASSERT_TRUE(dpkit::L4Good(original)) << capture;
        Bytes blank = original;
        if (w.ip == 4) blank[w.l3 + 10] = blank[w.l3 + 11] = 0;
        blank[dpkit::L4FieldAt(w)] = blank[dpkit::L4FieldAt(w) + 1] = 0;
        const auto wire = Send(blank, bits);
        ASSERT_EQ(wire.size(), 1u);
        Bytes expected = (bits & kL4Checksum) ? original : blank;
        if (w.ip == 4) {
            expected[w.l3 + 10] = (bits & kIpChecksum) ? original[w.l3 + 10] : 0;
            expected[w.l3 + 11] = (bits & kIpChecksum) ? original[w.l3 + 11] : 0;
        }
        expected.resize(std::max<size_t>(expected.size(), 60), 0);
        EXPECT_EQ(wire[0], expected) << capture << " frame " << checked;
        if (bits & kL4Checksum) {
            EXPECT_TRUE(dpkit::L4Good(wire[0]));
        }
        if (w.ip == 4 && (bits & kIpChecksum)) {
            EXPECT_TRUE(dpkit::IpHeaderGood(wire[0]));
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Captures, ChecksumInsertion,
                         ::testing::Values(ChecksumCase{"dns_udp.pcap", kL4Checksum | kIpChecksum},
                                           ChecksumCase{"dns_udp.pcap", kL4Checksum},
                                           ChecksumCase{"dns_tcp.pcap", kIpChecksum},
                                           ChecksumCase{"dns_tcp.pcap", kL4Checksum | kIpChecksum},
                                           ChecksumCase{"ipv4_tcp_http_xml.pcap", kL4Checksum | kIpChecksum},
                                           ChecksumCase{"gso-ipv6.pcap", kL4Checksum}));

// Frames the parser cannot follow, or whose checksum depends on what it does not read, leave as
// they came; none makes the engine read or write past the frame.
TEST(ChecksumInsertion, LeavesFramesItCannotFollowUnchanged) {
    for (const char* capture : {"heapoverflow-in_checksum.pcap", "ipv6_invalid_length.pcap", "ipv6-routing-header.pcap",
                                "lldp_8021_linkagg.pcap", "802.1ad_QinQ.pcap", "icmpv6.pcap"}) {
        for (const Bytes& f : dpkit::Capture(capture)) {
            TxCounters c;
            const auto wire = Send(f, kL4Checksum, 0, 0, &c);
            ASSERT_EQ(wire.size(), 1u) << capture;
            Bytes expected = f;
            expected.resize(std::max<size_t>(f.size(), 60), 0);
            EXPECT_EQ(wire[0], expected) << capture;
            EXPECT_EQ(c.notOffloaded, 1u) << capture;
            Bytes alone = f;  // an allocation of its own size: a read past it is the sanitizer's
            EXPECT_FALSE(InsertChecksums(alone, true, true)) << capture;
        }
    }
    // The jumbogram's claimed length is not believed; the frame is sent without a read past it.
    for (const Bytes& f : dpkit::Capture("ipv6-too-long-jumbo.pcap")) {
        EXPECT_EQ(Send(f, kL4Checksum | kIpChecksum).at(0).size(), f.size());
    }
}

TEST(TagInsertion, BothBitsInsertTheTagAfterTheSourceAddress) {
    const Bytes f = dpkit::Capture("dns_tcp.pcap").at(2);  // 54 bytes
    struct Case {
        uint32_t bits;
        uint16_t tci;
        bool tagged;
    };
    for (const Case& c : {Case{kInsertTag, 0xA00C, true}, Case{kInsertTag, 0x0FFF, true}, Case{1u << 23, 0x000C, false},
                          Case{1u << 24, 0x000C, false}, Case{0, 0x000C, false}}) {
        const auto wire = Send(f, c.bits, c.tci);
        ASSERT_EQ(wire.size(), 1u);
        Bytes expected = f;
        if (c.tagged) {
            const Bytes tag = {0x81, 0x00, uint8_t(c.tci >> 8), uint8_t(c.tci)};
            expected.insert(expected.begin() + 12, tag.begin(), tag.end());
        }
        expected.resize(60, 0);  // 54 + 4 is still short: the pad follows the tag
        EXPECT_EQ(wire[0], expected) << std::hex << c.bits;
    }
}

TEST(Padding, ShortFramesAreZeroPaddedToSixtyOthersUntouched) {
    for (size_t len : {14u, 42u, 59u, 60u, 61u, 1514u}) {
        Bytes f(len, 0x5A);
        const auto wire = Send(f, 0);
        ASSERT_EQ(wire.size(), 1u);
        EXPECT_EQ(wire[0].size(), std::max<size_t>(len, 60));
        EXPECT_TRUE(std::equal(f.begin(), f.end(), wire[0].begin()));
        EXPECT_TRUE(std::all_of(wire[0].begin() + len, wire[0].end(), [](uint8_t x) { return x == 0; }));
    }
}

// Frames packed at 4-byte boundaries with stale pad bytes between them; a frame running past the
// transfer's end and a header without its fixed bit end the walk, keeping what came before.
TEST(BulkOutWalk, FramesAtFourByteBoundariesAndBrokenEnds) {
    const auto frames = dpkit::Capture("dns_tcp.pcap");
    Bytes t;
    for (size_t i = 0; i < 3; ++i) {
        t.resize((t.size() + 3) & ~size_t(3), 0xCC);  // the pad keeps whatever the buffer held
        AppendTxFrame(t, kL4Checksum, 0, 0, frames[i]);
    }
    ASSERT_EQ(frames[0].size() % 4, 2u);  // so the second header really sits on a pad
    TxCounters c;
    const auto wire = ParseBulkOut(t, c);
    ASSERT_EQ(wire.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::equal(frames[i].begin(), frames[i].end(), wire[i].begin())) << i;
    }

    Bytes cut = t;
    AppendTxFrame(cut, 0, 0, 0, frames[3]);
    cut.resize(cut.size() - 1);
    TxCounters cc;
    EXPECT_EQ(ParseBulkOut(cut, cc).size(), 3u);
    EXPECT_EQ(cc.cutFrames, 1u);

    Bytes bad = t;
    bad.resize((bad.size() + 3) & ~size_t(3), 0);
    bad.insert(bad.end(), {60, 0, 0, 0, 0, 0, 0, 0});  // bit 22 clear
    bad.resize(bad.size() + 60, 0);
    TxCounters cb;
    EXPECT_EQ(ParseBulkOut(bad, cb).size(), 3u);
    EXPECT_EQ(cb.badHeaders, 1u);

    Bytes tail = t;
    tail.resize(((tail.size() + 3) & ~size_t(3)) + 5, 0);
    TxCounters ct;
    EXPECT_EQ(ParseBulkOut(tail, ct).size(), 3u);
    EXPECT_EQ(ct.trailingBytes, 5u);
}

}  // namespace

namespace {

// The frames of one transfer parsed into the buffers of the one before: a long tagged transfer,
// then shorter ones; each answer matches a fresh parse byte for byte (no tail or pad of the
// frames before it), and buffers past the count are left alone.
TEST(BulkOutWalk, ReusedBuffersCarryNothingOfTheTransferBefore) {
    const auto frames = dpkit::Capture("dns_tcp.pcap");
    ASSERT_GE(frames.size(), 3u);
    Bytes longer;
    for (size_t i = 0; i < 3; ++i) AppendTxFrame(longer, kInsertTag, 0x0123, 0, frames[i]);
    Bytes shorter;
    AppendTxFrame(shorter, 0, 0, 0, Bytes(frames[2].begin(), frames[2].begin() + 20));  // padded to 60
    Bytes plain;
    for (size_t i = 0; i < 2; ++i) AppendTxFrame(plain, kL4Checksum, 0, 0, frames[i]);

    std::vector<Bytes> kept;
    for (const Bytes* t : {&longer, &shorter, &plain, &longer}) {
        TxCounters fresh, reused;
        const auto want = ParseBulkOut(*t, fresh);
        const size_t n = ParseBulkOutInto(*t, reused, kept);
        ASSERT_EQ(n, want.size());
        EXPECT_GE(kept.size(), n);
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(kept[i], want[i]) << i;
        EXPECT_EQ(reused.frames, fresh.frames);
        EXPECT_EQ(reused.wireFrames, fresh.wireFrames);
        EXPECT_EQ(reused.notOffloaded, fresh.notOffloaded);
    }
}

// Frames viewed where they lie: every view matches a fresh parse byte for byte, with the same
// counts, and only a frame sent as it came (no tag pair, checksum, segmenting or padding) is
// viewed in the transfer itself; buffers kept from a longer transfer show nothing of it.
TEST(BulkOutWalk, ViewsMatchAFreshParseAndOnlyUntouchedFramesLieInTheTransfer) {
    const auto frames = dpkit::Capture("dns_tcp.pcap");
    ASSERT_GE(frames.size(), 3u);
    const Bytes shortFrame(frames[2].begin(), frames[2].begin() + 20);
    struct Entry {
        uint32_t bits;
        uint16_t tci, mss;
        const Bytes* frame;
        bool inTransfer;
    };
    const uint32_t oneTagBit = 1u << 23;  // half the tag pair: no tag is inserted
    const std::vector<std::vector<Entry>> transfers = {
        {{.bits = kInsertTag, .tci = 0x0123, .mss = 0, .frame = &frames[0], .inTransfer = false},
         {.bits = 0, .tci = 0, .mss = 0, .frame = &frames[1], .inTransfer = true},
         {.bits = kLargeSend, .tci = 0, .mss = 536, .frame = &frames[2], .inTransfer = false}},
        {{.bits = 0, .tci = 0, .mss = 0, .frame = &frames[0], .inTransfer = true},
         {.bits = oneTagBit, .tci = 0x0123, .mss = 0, .frame = &frames[1], .inTransfer = true},
         {.bits = 0, .tci = 0, .mss = 0, .frame = &shortFrame, .inTransfer = false}},
        {{.bits = kL4Checksum, .tci = 0, .mss = 0, .frame = &frames[0], .inTransfer = false},
         {.bits = kIpChecksum, .tci = 0, .mss = 0, .frame = &frames[1], .inTransfer = false},
         {.bits = 0, .tci = 0, .mss = 0, .frame = &frames[1], .inTransfer = true}},
    };
    std::vector<Bytes> kept;
    std::vector<std::span<const uint8_t>> views;
    for (int round = 0; round < 2; ++round) {
        for (const auto& entries : transfers) {
            Bytes t;
            std::vector<bool> inTransfer;
            for (const auto& e : entries) {
                AppendTxFrame(t, e.bits, e.tci, e.mss, *e.frame);
                inTransfer.push_back(e.inTransfer);
            }
            if (round == 1) t.insert(t.end(), 5, 0);  // too few bytes for another header
            TxCounters fresh, viewed;
            const auto want = ParseBulkOut(t, fresh);
            const size_t n = ParseBulkOutViews(t, viewed, kept, views);
            ASSERT_EQ(n, want.size());
            ASSERT_EQ(views.size(), n);
            for (size_t i = 0; i < n; ++i) EXPECT_EQ(Bytes(views[i].begin(), views[i].end()), want[i]) << i;
            EXPECT_EQ(viewed.frames, fresh.frames);
            EXPECT_EQ(viewed.wireFrames, fresh.wireFrames);
            EXPECT_EQ(viewed.notOffloaded, fresh.notOffloaded);
            EXPECT_EQ(viewed.trailingBytes, fresh.trailingBytes);
            // One view an entry while no entry is segmented into more.
            if (n == entries.size()) {
                for (size_t i = 0; i < n; ++i) {
                    const bool lies = views[i].data() >= t.data() && views[i].data() < t.data() + t.size();
                    EXPECT_EQ(lies, inTransfer[i]) << i;
                }
            }
        }
    }
}

}  // namespace
