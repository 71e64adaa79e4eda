// The captures sent through the driver: what crosses the wire equals each frame with the
// checksums the offload words asked for filled in (checked with the test's own checksum code),
// short frames padded; large-send frames cut into segments a receiver accepts, and the list's
// completion information says how much payload went.
#include "tests/driver/DataPathRun.h"
#include "tests/driver/WireChecks.h"
#include "tests/sim/wire/DataPathKit.h"

namespace {

using drivertest::Bytes;
using drivertest::DataPathRun;
using drivertest::OffloadRequest;
using drivertest::TestList;

// Starts from the default machine, so a keyword given here adds or replaces one value and the
// others keep their defaults.
sim::QenConfig Config(std::initializer_list<std::pair<const char*, uint32_t>> keywords) {
    auto c = drivertest::DefaultQen();
    for (const auto& [k, v] : keywords) c.keywords[k] = sim::RegValue::Dword(v);
    return c;
}

class SentCaptures : public ::testing::TestWithParam<const char*> {};

TEST_P(SentCaptures, CrossTheWireWithTheirChecksumsFilledIn) {
    std::vector<Bytes> frames;
    // Keeps frames of up to 1514 bytes, a 14-byte Ethernet header and 1500 bytes of payload;
    // longer ones are a matter for large send.
    for (const auto& f : dpkit::Capture(GetParam()))
        if (f.size() <= 1514) frames.push_back(f);
    ASSERT_FALSE(frames.empty());
    DataPathRun run;
    size_t offloaded = 0;
    run.Run([&](AdapterContext* a) {
        // A deque leaves its elements in place as it grows at the end, so the pointers in chain
        // stay valid; a vector could move the lists.
        std::deque<TestList> lists;
        std::vector<TestList*> chain;
        for (const auto& f : frames) {
            Bytes spoilt = f;
            const ULONG request = OffloadRequest(f);
            if (request) {
                // What the host leaves for the controller: the checksums not filled in.
                const dpkit::Where w = dpkit::Find(f);
                // XOR with a nonzero constant changes the byte whatever it was, 0x12 becoming
                // 0x48, so a checksum left as sent cannot match by luck.
                spoilt[dpkit::L4FieldAt(w)] ^= 0x5A;
                // Byte 10 of an IPv4 header starts its checksum; IPv6 has no such field.
                if (w.ip == 4) spoilt[w.l3 + 10] ^= 0xA5;
                ++offloaded;
            }
            TestList& l = lists.emplace_back(std::vector<Bytes>{spoilt}, spoilt.size() / 3);
            l.Info(TcpIpChecksumNetBufferListInfo, request);
            chain.push_back(&l);
        }
        run.Send(a, chain);
        // The lists live only in this lambda, so sending has to finish before it returns.
        ASSERT_TRUE(run.TxIdle(a));
        for (const auto& c : run.Completions()) EXPECT_EQ(c.status, NDIS_STATUS_SUCCESS);
    });
    // The counts must match before the loop below indexes the received frames by i.
    ASSERT_EQ(run.far.frames.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const Bytes& got = run.far.frames[i];
        // Compares with the untouched capture frame, not with the spoilt copy that was sent.
        EXPECT_EQ(got, dpkit::OnWire(frames[i])) << i;
        if (OffloadRequest(frames[i])) {
            EXPECT_TRUE(dpkit::L4Good(got)) << i;
            EXPECT_TRUE(dpkit::Find(got).ip != 4 || dpkit::IpHeaderGood(got)) << i;
        }
    }
    const std::string name = GetParam();
    const bool plain = name.rfind("dns", 0) == 0 || name.rfind("ipv4", 0) == 0;
    // In the dns and ipv4 captures each frame must have asked for offload; otherwise a request
    // that came out zero would skip the checksum checks unnoticed.
    EXPECT_TRUE(!plain || offloaded == frames.size());
}

INSTANTIATE_TEST_SUITE_P(Driver, SentCaptures,
                         ::testing::Values("ipv4_tcp_http_xml.pcap", "dns_udp.pcap", "dns_tcp.pcap",
                                           "802.1ad_QinQ.pcap", "icmpv6.pcap", "ipv6-routing-header.pcap",
                                           "lldp_8021_linkagg.pcap", "heapoverflow-in_checksum.pcap",
                                           "ipv6_invalid_length.pcap"),
                         drivertest::CaptureTestName);

struct LsoCase {
    const char* capture;
    ULONG mss;
    bool version2;
    ULONG vlanId;
};
void PrintTo(const LsoCase& c, std::ostream* os) { *os << c.capture << " mss " << c.mss; }
class SentLargeSend : public ::testing::TestWithParam<LsoCase> {};

TEST_P(SentLargeSend, IsSegmentedWithRightLengthsAndChecksums) {
    const auto& c = GetParam();
    const Bytes big = dpkit::Capture(c.capture).at(0);
    const dpkit::Where w = dpkit::Find(big);
    const size_t payload = drivertest::LargeSendPayload(big);
    DataPathRun run(Config({{"*LsoV1IPv4", 1}, {"*LsoV2IPv4", 1}, {"*LsoV2IPv6", 1}, {"*PriorityVlanTag", 3}}));
    ULONG completed = 0;
    run.Run([&](AdapterContext* a) {
        TestList l({big}, 700);
        // The low bits hold the segment size and the shifted part the TCP header's offset, 34
        // after a 14-byte Ethernet and a 20-byte IPv4 header.
        ULONG info = c.mss | ULONG(w.l4) << LSO_OFFSET_SHIFT;
        if (c.version2) info |= LSO_VERSION_2 | (w.ip == 6 ? LSO_V2_IPV6 : 0);
        l.Info(TcpLargeSendNetBufferListInfo, info);
        l.Info(Ieee8021QNetBufferListInfo, Ieee8021QInfo(3, 0, c.vlanId));
        run.Send(a, {&l});
        ASSERT_TRUE(run.TxIdle(a));
        ASSERT_EQ(run.Completions().size(), 1u);
        EXPECT_EQ(run.Completions()[0].status, NDIS_STATUS_SUCCESS);
        completed = run.Completions()[0].largeSendInfo;
    });
    // Version 1 hands back the number of TCP payload bytes; version 2 hands back its type bit and
    // no count.
    EXPECT_EQ(completed, c.version2 ? LSO_VERSION_2 : ULONG(payload));
    std::vector<Bytes> segments;
    for (Bytes s : run.far.frames) {
        if (c.vlanId) {
            ASSERT_EQ(dpkit::Be16(s, 12), 0x8100u);
            // Priority 3 sits in the top three bits, 3 << 13 = 0x6000, so VLAN 7 gives 0x6007.
            EXPECT_EQ(dpkit::Be16(s, 14), 0x6000u | c.vlanId);
            // Removes the 4 tag bytes behind the two MAC addresses, so tagged and untagged cases
            // are compared with the same captured frame.
            s.erase(s.begin() + 12, s.begin() + 16);
        }
        segments.push_back(std::move(s));
    }
    drivertest::ExpectSegmentsOf(big, segments, c.mss);
}

INSTANTIATE_TEST_SUITE_P(
    Driver, SentLargeSend,
    ::testing::Values(LsoCase{.capture = "ipv4_tcp_http_xml_tso.pcap", .mss = 536, .version2 = false, .vlanId = 0},
                      LsoCase{.capture = "ipv4_tcp_http_xml_tso.pcap", .mss = 1460, .version2 = true, .vlanId = 7},
                      LsoCase{.capture = "gso-ipv4.pcap", .mss = 1448, .version2 = false, .vlanId = 0},
                      LsoCase{.capture = "gso-ipv6.pcap", .mss = 1440, .version2 = true, .vlanId = 0},
                      LsoCase{.capture = "gso-ipv6.pcap", .mss = 1000, .version2 = true, .vlanId = 12}));

}  // namespace
