// The captures through the loaded driver on the default bench, both ways: what the stack sends
// crosses the wire as the capture holds it, with the checksums the offload words asked for filled
// in and large sends cut into segments; what the wire brings is indicated byte for byte.
#include "platform/wdk/ndis_host.h"
#include "sim/kernel/Kernel.h"
#include "sim/qen12xx/QenDevice.h"
#include "tests/driver/LifeRun.h"
#include "tests/driver/WireChecks.h"
#include "tests/sim/wire/DataPathKit.h"

namespace {

using lifetest::Bytes;
using lifetest::LifeRun;

std::vector<Bytes> Standard(const char* capture) {
    std::vector<Bytes> frames;
    for (const auto& f : dpkit::Capture(capture))
        if (f.size() >= 14 && f.size() <= 1514) frames.push_back(f);
    return frames;
}

class CapturesThroughTheModule : public ::testing::TestWithParam<const char*> {};

TEST_P(CapturesThroughTheModule, CrossTheWireBothWaysByteForByte) {
    const auto frames = Standard(GetParam());
    ASSERT_FALSE(frames.empty());
    LifeRun life(lifetest::Keywords({{"*PriorityVlanTag", "3"}}));
    ASSERT_TRUE(life.Started());
    ASSERT_TRUE(life.BringUp());
    auto& ndis = life.Ndis();

    // Out: the checksums the stack leaves to the controller are spoilt; the wire must show them right.
    std::vector<ndishost::SendList> lists;
    for (const auto& f : frames) {
        Bytes spoilt = f;
        const ULONG request = drivertest::OffloadRequest(f);
        if (request) {
            const dpkit::Where w = dpkit::Find(f);
            spoilt[dpkit::L4FieldAt(w)] ^= 0x5A;
            if (w.ip == 4) spoilt[w.l3 + 10] ^= 0xA5;
        }
        lists.push_back({{spoilt}, {{TcpIpChecksumNetBufferListInfo, request}}});
    }
    ndis.Send(lists);
    ASSERT_TRUE(ndis.RunUntil([&] { return ndis.Completions().size() == lists.size(); }, 10000));
    for (const auto& c : ndis.Completions()) EXPECT_EQ(c.status, NDIS_STATUS_SUCCESS);
    const auto onWire = life.TakeOnWire();
    ASSERT_EQ(onWire.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const Bytes& got = onWire[i];
        Bytes want = frames[i];
        if (drivertest::OffloadRequest(want)) {
            // Captured frames with a wrong checksum are sent right: the controller computes it.
            dpkit::FixL4(want);
            EXPECT_TRUE(dpkit::L4Good(got)) << i;
            EXPECT_TRUE(dpkit::Find(got).ip != 4 || dpkit::IpHeaderGood(got)) << i;
            if (dpkit::Find(want).ip == 4) {
                want[dpkit::Find(want).l3 + 10] = got.at(dpkit::Find(want).l3 + 10);
                want[dpkit::Find(want).l3 + 11] = got.at(dpkit::Find(want).l3 + 11);
            }
        }
        EXPECT_EQ(got, dpkit::OnWire(want)) << "frame " << i;
    }

    // In: every frame from the far end is indicated as it was sent.
    for (const auto& f : frames) life.FromWire(dpkit::OnWire(f));
    ASSERT_EQ(life.Receive(frames.size()).size(), frames.size());
    const auto got = ndis.Received();
    for (size_t i = 0; i < frames.size(); ++i) {
        // A single 802.1Q tag comes out of band, the rest as it was sent.
        Bytes want = dpkit::OnWire(frames[i]);
        ULONG tag = 0;
        if (dpkit::Be16(want, 12) == 0x8100) {
            const unsigned tci = dpkit::Be16(want, 14);
            tag = Ieee8021QInfo(tci >> 13, (tci >> 12) & 1, tci & 0xFFF);
            want.erase(want.begin() + 12, want.begin() + 16);
        }
        EXPECT_EQ(got[i].bytes, want) << "frame " << i;
        EXPECT_EQ(got[i].ieee8021qInfo, tag) << "frame " << i;
    }
    EXPECT_EQ(ndis.SendsOutstanding(), 0u);
    EXPECT_TRUE(life.ViolationKinds().empty()) << life.Violations();
}

INSTANTIATE_TEST_SUITE_P(Module, CapturesThroughTheModule,
                         ::testing::Values("ipv4_tcp_http_xml.pcap", "dns_udp.pcap", "dns_tcp.pcap",
                                           "802.1ad_QinQ.pcap", "icmpv6.pcap", "lldp_8021_linkagg.pcap"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

struct LsoCase {
    const char* capture;
    ULONG mss;
    bool version2;
};
void PrintTo(const LsoCase& c, std::ostream* os) { *os << c.capture << " mss " << c.mss; }
class LargeSendThroughTheModule : public ::testing::TestWithParam<LsoCase> {};

TEST_P(LargeSendThroughTheModule, IsSegmentedOnTheWire) {
    const auto& c = GetParam();
    const Bytes big = dpkit::Capture(c.capture).at(0);
    const dpkit::Where w = dpkit::Find(big);
    const size_t payload = drivertest::LargeSendPayload(big);
    LifeRun life;
    ASSERT_TRUE(life.Started());
    ASSERT_TRUE(life.BringUp());
    auto& ndis = life.Ndis();
    ULONG info = c.mss | ULONG(w.l4) << LSO_OFFSET_SHIFT;
    if (c.version2) info |= LSO_VERSION_2 | (w.ip == 6 ? LSO_V2_IPV6 : 0);
    ndis.Send({{{big}, {{TcpLargeSendNetBufferListInfo, info}}}});
    ASSERT_TRUE(ndis.RunUntil([&] { return ndis.Completions().size() == 1; }, 10000));
    EXPECT_EQ(ndis.Completions()[0].status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(ndis.Completions()[0].largeSendInfo, c.version2 ? LSO_VERSION_2 : ULONG(payload));
    drivertest::ExpectSegmentsOf(big, life.TakeOnWire(), c.mss);
    EXPECT_TRUE(life.ViolationKinds().empty()) << life.Violations();
}

INSTANTIATE_TEST_SUITE_P(Module, LargeSendThroughTheModule,
                         ::testing::Values(LsoCase{"ipv4_tcp_http_xml_tso.pcap", 1460, false},
                                           LsoCase{"gso-ipv4.pcap", 1448, true}, LsoCase{"gso-ipv6.pcap", 1440, true}));

// Halt in the middle of traffic while completions straggle: a completing processor that stalls
// after its block is counted home must still find the adapter's locks and record there. Each seed
// stalls other completions at other points.
TEST(AdapterHalt, StragglingCompletionsFindTheAdapterStillThere) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        LifeRun life(lifetest::Keywords({{"AlwaysSubmitInts", "1"}}), seed);  // the interrupt pipe's ICBs too
        ASSERT_TRUE(life.Started());
        ASSERT_TRUE(life.BringUp());
        auto& ndis = life.Ndis();
        std::vector<ndishost::SendList> burst;
        for (uint8_t i = 0; i < 16; ++i) burst.push_back({{lifetest::Frame(1514, i)}, {}});
        life.Kernel().Sched().StallCompletions(3, 200);
        ndis.Send(burst);
        for (uint8_t i = 0; i < 6; ++i) life.FromWire(lifetest::Frame(800, uint8_t(0x80 + i)));
        life.Kernel().UnloadDriver();
        EXPECT_GT(life.Kernel().Sched().CompletionStalls(), 0u);
        EXPECT_TRUE(life.ViolationKinds().empty()) << life.Violations();
    }
}

// Directed frames pass by the perfect filter the driver programs with the station address: with
// directed and broadcast frames asked for, a frame to another station is not indicated; with
// promiscuous mode it is, and it is dropped again once the filter is back.
TEST(AdapterReceiveFilter, FramesToAnotherStationPassOnlyInPromiscuousMode) {
    LifeRun life({}, 1, lifetest::ProgrammedEeprom());
    ASSERT_TRUE(life.Started());
    ASSERT_TRUE(life.BringUp(lifetest::kFilterOwn));
    life.WithModel([](sim::QenDevice& m) {
        const uint32_t lo = m.ReadRegister(0x404), hi = m.ReadRegister(0x400);
        const Bytes entry = {uint8_t(lo),       uint8_t(lo >> 8), uint8_t(lo >> 16),
                             uint8_t(lo >> 24), uint8_t(hi),      uint8_t(hi >> 8)};
        EXPECT_EQ(entry, lifetest::kStation) << "perfect-filter entry 0";
        EXPECT_NE(hi & 0x80000000u, 0u) << "valid";
    });
    const Bytes other = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    const Bytes mine = lifetest::Frame(100, 1, lifetest::kStation), theirs = lifetest::Frame(100, 2, other);
    const auto filter = [&](uint32_t f) {
        EXPECT_EQ(life.Ndis().Set(OID_GEN_CURRENT_PACKET_FILTER, &f, sizeof f).status, NDIS_STATUS_SUCCESS);
    };
    life.FromWire(theirs);
    life.FromWire(mine);
    EXPECT_EQ(life.Receive(1), std::vector<Bytes>{mine});
    life.RunFor(100);
    EXPECT_TRUE(life.TakeReceived().empty()) << "a frame to another station";

    filter(lifetest::kFilterAll);
    life.FromWire(theirs);
    EXPECT_EQ(life.Receive(1), std::vector<Bytes>{theirs}) << "promiscuous";

    filter(lifetest::kFilterOwn);
    life.FromWire(theirs);
    life.FromWire(mine);
    EXPECT_EQ(life.Receive(1), std::vector<Bytes>{mine});
    life.RunFor(100);
    EXPECT_TRUE(life.TakeReceived().empty());
    EXPECT_TRUE(life.ViolationKinds().empty()) << life.Violations();
}

// The VLAN id as NDIS reads it back, and the VLANs of tagged broadcast frames that pass to the stack.
struct VlanProbe {
    LifeRun& life;
    size_t seen = 0;

    ULONG Id() {
        ULONG id = 0xFFFF;
        EXPECT_EQ(life.Ndis().Query(OID_GEN_VLAN_ID, &id, sizeof id).status, NDIS_STATUS_SUCCESS);
        return id;
    }
    NDIS_STATUS Set(ULONG id) { return life.Ndis().Set(OID_GEN_VLAN_ID, &id, sizeof id).status; }
    std::vector<unsigned> Passing(std::initializer_list<unsigned> vlans) {
        for (const unsigned vlan : vlans) {
            Bytes f = lifetest::Frame(120, uint8_t(vlan));
            const Bytes tag = {0x81, 0x00, uint8_t(vlan >> 8), uint8_t(vlan)};
            f.insert(f.begin() + 12, tag.begin(), tag.end());
            life.FromWire(f);
        }
        life.RunFor(300);
        std::vector<unsigned> got;
        const auto all = life.Ndis().Received();
        for (; seen < all.size(); ++seen) got.push_back(VlanIdOf(all[seen].ieee8021qInfo));
        return got;
    }
};

// The VLAN id starts as the VlanID keyword: NDIS reads it back, tagged frames of that VLAN alone
// pass once the packet filter is set, and an id the protocol sets takes the keyword's place.
TEST(AdapterReceiveFilter, TheVlanIdStartsAsTheKeywordAndASetOneTakesItsPlace) {
    LifeRun life(lifetest::Keywords({{"*PriorityVlanTag", "3"}, {"VlanID", "42"}}));
    ASSERT_TRUE(life.Started());
    VlanProbe vlan{life};
    EXPECT_EQ(vlan.Id(), 42u);
    ASSERT_TRUE(life.BringUp(lifetest::kFilterOwn));
    EXPECT_EQ(vlan.Passing({7, 42}), std::vector<unsigned>{42});
    ASSERT_EQ(vlan.Set(7), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(vlan.Id(), 7u);
    EXPECT_EQ(vlan.Passing({7, 42}), std::vector<unsigned>{7}) << "the keyword's VLAN left the table";
    EXPECT_TRUE(life.ViolationKinds().empty()) << life.Violations();
}

class SetVlanId : public ::testing::TestWithParam<const char*> {};

// NDIS restores nothing after a reset or a return from sleep: the VLAN the protocol set is the one
// that passes afterwards, whatever the keyword, a second set of it leaves no other VLAN in the
// table, and untagged lists go out tagged with it.
TEST_P(SetVlanId, OutlivesAResetAndSleepAndTagsUntaggedSends) {
    LifeRun life(lifetest::Keywords({{"*PriorityVlanTag", "3"}, {"VlanID", GetParam()}}));
    ASSERT_TRUE(life.Started());
    VlanProbe vlan{life};
    ASSERT_TRUE(life.BringUp(lifetest::kFilterOwn));
    ASSERT_EQ(vlan.Set(7), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(vlan.Passing({7, 42}), std::vector<unsigned>{7});

    EXPECT_EQ(life.Reset(), 0u);
    ASSERT_TRUE(life.WaitLinkUp());
    EXPECT_EQ(vlan.Id(), 7u);
    EXPECT_EQ(vlan.Passing({7, 42}), std::vector<unsigned>{7}) << "after a reset";

    ASSERT_EQ(life.Pause(), 0u);
    ASSERT_EQ(life.SetPower(lifetest::kD3), 0u);
    ASSERT_EQ(life.SetPower(lifetest::kD0), 0u);
    ASSERT_EQ(life.Restart(), 0u);
    ASSERT_TRUE(life.WaitLinkUp(15000));
    EXPECT_EQ(vlan.Passing({7, 42}), std::vector<unsigned>{7}) << "after D3 and D0";

    ASSERT_EQ(vlan.Set(7), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(vlan.Passing({7, 42}), std::vector<unsigned>{7}) << "after the same id set again";

    life.TakeOnWire();
    const Bytes untagged = lifetest::Frame(100, 0x5A);
    ASSERT_EQ(life.SendFrames({untagged}), 1u);
    life.RunFor(100);
    const auto wire = life.TakeOnWire();
    ASSERT_EQ(wire.size(), 1u);
    ASSERT_EQ(wire[0].size(), untagged.size() + 4);
    EXPECT_EQ(dpkit::Be16(wire[0], 12), 0x8100u);
    EXPECT_EQ(dpkit::Be16(wire[0], 14) & 0xFFF, 7u) << "the VLAN the adapter receives on";
    EXPECT_TRUE(life.ViolationKinds().empty()) << life.Violations();
}

INSTANTIATE_TEST_SUITE_P(Module, SetVlanId, ::testing::Values("42", "0"),
                         [](const auto& info) { return std::string("Keyword") + info.param; });

}  // namespace
