// The receive side: frames from the wire behind their 10-byte headers, several to a transfer,
// with address class, protocol, checksum results and stripped tags as the host reads them.
#include <gtest/gtest.h>

#include "DataPathKit.h"
#include "sim/qen12xx/BulkIn.h"
#include "sim/qen12xx/EtherFrame.h"
#include "tests/support/Checks.h"

namespace {

using dpkit::Bytes;
using namespace sim::qenrx;

class Aggregation : public ::testing::TestWithParam<bool> {};

// Every frame of the capture comes back whole, in order, with a check sequence the test computes
// itself; headers sit at 4-byte boundaries and nothing follows the last frame.
TEST_P(Aggregation, SeveralFramesPerTransferInBothLayouts) {
    const bool countsWordC = GetParam();
    std::vector<Bytes> frames;
    for (const Bytes& f : dpkit::Capture("dns_tcp.pcap")) frames.push_back(dpkit::OnWire(f));
    Aggregator agg({.lengthCountsWordC = countsWordC});
    for (const Bytes& f : frames) ASSERT_TRUE(agg.Add(f));
    const Bytes t = agg.Next(16384);
    EXPECT_TRUE(agg.Empty());
    size_t leftover = 99;
    const auto seen = dpkit::Walk(t, countsWordC, &leftover);
    ASSERT_EQ(seen.size(), frames.size());
    EXPECT_EQ(leftover, 0u) << "no pad after the last frame";
    for (size_t i = 0; i < frames.size(); ++i) {
        const Bytes& got = seen[i].frame;
        ASSERT_EQ(got.size(), frames[i].size() + 4);
        EXPECT_TRUE(std::equal(frames[i].begin(), frames[i].end(), got.begin())) << i;
        EXPECT_EQ(dpkit::Le32(got, got.size() - 4), dpkit::Crc(got, 0, got.size() - 4)) << i;
        EXPECT_EQ((seen[i].a >> 27) & 3, 1u) << "TCP";
        EXPECT_EQ(seen[i].a & (kL4Bad | kIpBad | kNotVerified | kErrorSummary), 0u) << i;
        EXPECT_EQ(seen[i].b, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Aggregation, ::testing::Bool());

// A transfer never splits a frame while another fits whole; only a frame larger than the host's
// buffer goes out cut at the transfer's end.
TEST(Aggregation, TransfersEndAtFramesAndCutOnlyWhatCannotFit) {
    std::vector<Bytes> frames;
    for (const Bytes& f : dpkit::Capture("dns_tcp.pcap")) frames.push_back(dpkit::OnWire(f));
    Aggregator agg({.burst = 300});
    for (const Bytes& f : frames) agg.Add(f);
    std::vector<Bytes> all;
    size_t transfers = 0;
    while (!agg.Empty()) {
        const Bytes t = agg.Next(4096);
        ASSERT_LE(t.size(), 300u);
        size_t leftover = 99;
        for (auto& s : dpkit::Walk(t, false, &leftover)) all.push_back(s.frame);
        EXPECT_EQ(leftover, 0u);
        ++transfers;
    }
    EXPECT_GT(transfers, 2u);
    ASSERT_EQ(all.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_TRUE(std::equal(frames[i].begin(), frames[i].end(), all[i].begin()));

    Aggregator small({});
    small.Add(frames[5]);  // 280 bytes
    small.Add(frames[6]);
    const Bytes cut = small.Next(128);
    EXPECT_EQ(cut.size(), 128u);
    EXPECT_EQ(dpkit::Le32(cut, 0) & 0x3FFF, 284u) << "the header still tells the whole length";
    EXPECT_TRUE(dpkit::Walk(cut, false).empty());
    EXPECT_EQ(small.Counters().cut, 1u);
    EXPECT_EQ(dpkit::Walk(small.Next(128), false).size(), 1u) << "the next frame is whole in the next transfer";
}

struct ResultCase {
    const char* name;
    const char* capture;
    size_t index;
    size_t flipAt;  // a byte of the frame turned over (0: none)
    uint32_t set, clear;
};

class Results : public ::testing::TestWithParam<ResultCase> {};

TEST_P(Results, HeaderBitsFollowTheFrame) {
    const ResultCase& c = GetParam();
    Bytes f = dpkit::Capture(c.capture).at(c.index);
    if (c.flipAt) f.at(c.flipAt) ^= 0x10;
    RxCounters counters;
    const auto e = Receive(f, {.passBadFrames = true}, counters);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->a & c.set, c.set) << std::hex << e->a;
    EXPECT_EQ(e->a & c.clear, 0u) << std::hex << e->a;
    EXPECT_EQ(e->b, (c.set & kTagStripped) ? dpkit::Be16(f, 14) : 0u);
}

constexpr uint32_t kProto1 = 1u << 27, kProto2 = 2u << 27, kProto3 = 3u << 27, kProtoBits = 3u << 27;
INSTANTIATE_TEST_SUITE_P(
    Captures, Results,
    ::testing::Values(
        ResultCase{.name = "TcpGood",
                   .capture = "dns_tcp.pcap",
                   .index = 0,
                   .flipAt = 0,
                   .set = kProto1,
                   .clear = kL4Bad | kIpBad | kIpv6 | kNotVerified},
        ResultCase{.name = "TcpPayloadFlipped",
                   .capture = "dns_tcp.pcap",
                   .index = 3,
                   .flipAt = 100,
                   .set = kProto1 | kL4Bad,
                   .clear = kIpBad},
        ResultCase{
            .name = "IpHeaderFlipped", .capture = "dns_tcp.pcap", .index = 0, .flipAt = 22, .set = kIpBad, .clear = 0},
        ResultCase{.name = "UdpGood",
                   .capture = "dns_udp.pcap",
                   .index = 0,
                   .flipAt = 0,
                   .set = kProto2,
                   .clear = kL4Bad | kIpBad},
        ResultCase{.name = "UdpFlipped",
                   .capture = "dns_udp.pcap",
                   .index = 1,
                   .flipAt = 200,
                   .set = kProto2 | kL4Bad,
                   .clear = 0},
        ResultCase{.name = "Ipv6PartialChecksum",
                   .capture = "gso-ipv6.pcap",
                   .index = 0,
                   .flipAt = 0,
                   .set = kIpv6 | kProto1 | kL4Bad,
                   .clear = kNotVerified},
        ResultCase{
            .name = "Ipv6Icmp", .capture = "icmpv6.pcap", .index = 0, .flipAt = 0, .set = kIpv6, .clear = kProtoBits},
        ResultCase{.name = "RoutedIpv6NotVerified",
                   .capture = "ipv6-routing-header.pcap",
                   .index = 2,
                   .flipAt = 0,
                   .set = kIpv6 | kProto2 | kNotVerified,
                   .clear = kL4Bad},
        ResultCase{.name = "TagStripped",
                   .capture = "ipv4_tcp_http_xml.pcap",
                   .index = 0,
                   .flipAt = 0,
                   .set = kTagStripped | kProto1,
                   .clear = kL4Bad | kIpBad},
        ResultCase{.name = "OuterServiceTagKept",
                   .capture = "802.1ad_QinQ.pcap",
                   .index = 0,
                   .flipAt = 0,
                   .set = 0,
                   .clear = kTagStripped},
        ResultCase{.name = "LinkLocalMulticast",
                   .capture = "lldp_8021_linkagg.pcap",
                   .index = 0,
                   .flipAt = 0,
                   .set = kMulticast,
                   .clear = kProtoBits | kBroadcast},
        ResultCase{.name = "TruncatedDatagram",
                   .capture = "heapoverflow-in_checksum.pcap",
                   .index = 0,
                   .flipAt = 0,
                   .set = kProto3,
                   .clear = kL4Bad}),
    hf2test::CaseName());

TEST(Results, TagControlInformationGoesToWordB) {
    Bytes f = dpkit::Capture("ipv4_tcp_http_xml.pcap").at(0);
    ASSERT_EQ(dpkit::Be16(f, 12), 0x8100u);
    f[14] = 0xA0, f[15] = 0x0C;
    RxCounters counters;
    const auto e = Receive(f, {}, counters);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->b, 0xA00Cu);
    ASSERT_EQ(e->frame.size(), f.size() - 4 + 4);
    EXPECT_TRUE(std::equal(f.begin(), f.begin() + 12, e->frame.begin()));
    EXPECT_TRUE(std::equal(f.begin() + 16, f.end(), e->frame.begin() + 12)) << "the tag is gone";
    EXPECT_FALSE(Receive(f, {.stripTag = false}, counters)->a & kTagStripped);
}

// Runts, frames too long and frames with a bad check sequence are dropped, or passed with their
// error bits when the controller is told to pass bad frames.
TEST(Results, BadFramesDroppedOrMarked) {
    struct Case {
        const char* name;
        Bytes frame;
        bool badFcs;
        uint32_t bits;
    };
    const Bytes good = dpkit::Capture("dns_tcp.pcap").at(0);
    const std::vector<Case> cases = {
        {.name = "runt", .frame = dpkit::Capture("lldp_8021_linkagg.pcap").at(0), .badFcs = false, .bits = kRunt},
        {.name = "too long", .frame = dpkit::Capture("gso-ipv4.pcap").at(0), .badFcs = false, .bits = kTooLong},
        {.name = "bad check sequence", .frame = good, .badFcs = true, .bits = kCrcError},
    };
    for (const Case& c : cases) {
        RxCounters counters;
        EXPECT_FALSE(Receive(c.frame, {}, counters, c.badFcs)) << c.name;
        EXPECT_EQ(counters.dropped, 1u) << c.name;
        const auto e = Receive(c.frame, {.passBadFrames = true}, counters, c.badFcs);
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->a & (c.bits | kErrorSummary), c.bits | kErrorSummary) << c.name;
        const uint32_t crc = dpkit::Crc(e->frame, 0, e->frame.size() - 4);
        EXPECT_EQ(dpkit::Le32(e->frame, e->frame.size() - 4) == crc, !c.badFcs) << c.name;
    }
    RxCounters counters;
    const Bytes huge(20000, 0x42);
    const auto e = Receive(huge, {.passBadFrames = true}, counters);
    ASSERT_TRUE(e);
    EXPECT_EQ(EncodeEntry(*e, false).size(), 10u + 0x3FFF) << "cut where the 14-bit length ends";
    const auto withC = Receive(huge, {.lengthCountsWordC = true, .passBadFrames = true}, counters);
    ASSERT_TRUE(withC);
    EXPECT_EQ(EncodeEntry(*withC, true).size(), 10u + 0x3FFF - 2);
    EXPECT_EQ(dpkit::Le32(EncodeEntry(*withC, true), 0) & 0x3FFF, 0x3FFFu);
    EXPECT_EQ(e->a & (kTooLong | kErrorSummary), kTooLong | kErrorSummary);

    // A tagged frame of the largest good size is good once its tag is gone; a minimum tagged frame
    // stays a minimum frame.
    Bytes tagged = dpkit::Capture("ipv4_tcp_http_xml.pcap").at(0);
    tagged.resize(1518, 0);
    EXPECT_TRUE(Receive(tagged, {}, counters)) << "1518 bytes tagged is 1514 plus check sequence";
    tagged.resize(60);
    const auto small = Receive(tagged, {}, counters);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->frame.size(), 64u);
    EXPECT_EQ(small->a & kErrorSummary, 0u);

    Aggregator agg({.maxFrame = 9018});
    EXPECT_TRUE(agg.Add(dpkit::Capture("gso-ipv4.pcap").at(0))) << "a jumbo frame within the limit";
}

// The malformed captures, as received frames and inside a transfer, never make the model read past
// them (the sanitizer build watches) and come back byte for byte.
TEST(Results, MalformedCapturesComeBackWhole) {
    for (const char* capture :
         {"heapoverflow-in_checksum.pcap", "ipv6_invalid_length.pcap", "ipv6-too-long-jumbo.pcap"}) {
        Aggregator agg({.passBadFrames = true});
        const auto frames = dpkit::Capture(capture);
        for (const Bytes& f : frames) {
            ASSERT_TRUE(agg.Add(Bytes(f.begin(), f.end()))) << capture;
        }
        const auto seen = dpkit::Walk(agg.Next(16384), false);
        ASSERT_EQ(seen.size(), frames.size()) << capture;
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_TRUE(std::equal(frames[i].begin(), frames[i].end(), seen[i].frame.begin())) << capture;
        }
    }
    for (size_t len = 0; len < 60; ++len) {
        Aggregator agg({.passBadFrames = true});
        Bytes f(len, 0xFF);
        if (len > 13) f[12] = 0x86, f[13] = 0xDD;
        EXPECT_TRUE(agg.Add(f));
        EXPECT_EQ(dpkit::Walk(agg.Next(4096), false).at(0).frame.size(), len + 4);
    }
}

}  // namespace

namespace {

// The model's check sequence against the test's bit-by-bit one at every length up to three
// 8-byte steps and a tail, over bytes that are not all alike.
TEST(CheckSequence, EveryLengthMatchesTheBitwiseSum) {
    Bytes b(40);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 37 + 11);
    for (size_t n = 0; n <= b.size(); ++n) {
        const Bytes part(b.begin(), b.begin() + n);
        EXPECT_EQ(sim::ether::Crc32(part), dpkit::Crc(part, 0, n)) << n;
    }
    const Bytes check{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(sim::ether::Crc32(check), 0xCBF43926u);
}

// Runs of many 16-byte blocks, with and without a tail, starting at every alignment: each block
// folded into the next gives what the bitwise sum gives.
TEST(CheckSequence, LongRunsAtEveryAlignmentMatchTheBitwiseSum) {
    Bytes b(1600);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 131 + (i >> 8) * 7 + 3);
    for (size_t from = 0; from < 4; ++from) {
        for (size_t n : {15, 16, 17, 31, 32, 33, 47, 48, 60, 63, 64, 65, 127, 128, 129, 508, 1514, 1596}) {
            const std::span<const uint8_t> part(b.data() + from, n);
            EXPECT_EQ(sim::ether::Crc32(part), dpkit::Crc(b, from, from + n)) << from << " " << n;
        }
    }
    EXPECT_EQ(sim::ether::Crc32(Bytes(64, 0)), dpkit::Crc(Bytes(64, 0), 0, 64));
    EXPECT_EQ(sim::ether::Crc32(Bytes(64, 0xFF)), dpkit::Crc(Bytes(64, 0xFF), 0, 64));
}

}  // namespace
