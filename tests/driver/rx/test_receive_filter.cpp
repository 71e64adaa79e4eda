// The receive filter as OID sets program it: the packet filter, the multicast hash and the VLAN
// table checked on the controller model and by frames from the wire passing or not; and two
// answers that must be honest: a multicast-hash write that fails fails its set, a VLAN id beyond
// the table is refused before anything reaches the data-port RAM.
#include "tests/driver/LinkRun.h"
#include "tests/support/Checks.h"

namespace {

using drivertest::LinkRun;
using drivertest::OidCall;

// The hash follows straight on the VLAN table: ids 0 to 4095 take one bit each, 32 to a word, so
// they fill words 0 to 127 and the 512 hash bits start at word 128.
constexpr size_t kHashFirstWord = 128, kHashWords = 16;

// A deferred set: pending, then completed by the OID set work item.
NDIS_STATUS SetDeferred(LinkRun& run, AdapterContext* a, OidCall& s) {
    // Counted before the set is issued: the work item may complete it at once, and a count taken
    // later could already include that completion.
    const size_t before = run.Ndis().oidCompletions.size();
    EXPECT_EQ(s.Issue(a), NDIS_STATUS_PENDING);
    // Polls for at most 100 sleeps, so a set that never completes fails the expectation below
    // instead of hanging the test.
    for (int i = 0; i < 100 && run.Ndis().oidCompletions.size() == before; ++i) LinkRun::Sleep(10);
    EXPECT_EQ(run.Ndis().oidCompletions.size(), before + 1);
    EXPECT_FALSE(TestFlags(a, FLAG_OID_PENDING));
    // The status is the one handed to the completion, since Issue itself only answered pending.
    // The empty check keeps back() from being called on an empty vector.
    return run.Ndis().oidCompletions.empty() ? NDIS_STATUS_FAILURE : run.Ndis().oidCompletions.back().second;
}

// Builds a frame of 60 bytes, the Ethernet minimum without the check sequence: the destination
// first, zeros for the source, and type 0x0800 from the one byte set at offset 12.
std::vector<UCHAR> Frame(std::initializer_list<UCHAR> destination) {
    std::vector<UCHAR> f(destination);
    f.resize(60, 0);
    f[12] = 0x08;
    return f;
}

// Adds to the link run a known station address and a direct question to the model's filter, so a
// frame's fate can be tested without sending it through the receive path.
struct FilterRun : LinkRun {
    const UCHAR mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    // The station address and perfect-filter entry 0, as the bring-up programs them.
    void GiveAddress(AdapterContext* a) {
        // The first octet sits in the lowest byte: 0x33221102 holds 02 11 22 33, and the high
        // register's 0x5544 holds 44 55.
        WriteRegister(a, REG_MAC_ADDR_LO, 0x33221102);
        WriteRegister(a, REG_MAC_ADDR_HI, 0x5544);
        WriteRegister(a, REG_ADDR_FILTER_LO, 0x33221102);
        // The same two octets as in the high address register, with bit 31 set in addition.
        WriteRegister(a, REG_ADDR_FILTER_HI, 0x80005544u);
    }
    bool Passes(std::vector<UCHAR> f) { return model->FilterAccepts(f); }
};

// Three filters are set one after the other on the same adapter, so each step also shows that the
// bits of the previous filter are taken back. The multicast list is set once and stays in place
// throughout.
TEST(PacketFilter, FramesFromTheWirePassAsTheFilterSays) {
    FilterRun run;
    run.Run([&](AdapterContext* a) {
        run.GiveAddress(a);
        const UCHAR group[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
        auto list = OidCall::Set(OID_802_3_MULTICAST_LIST, std::vector<UCHAR>(group, group + 6));
        EXPECT_EQ(SetDeferred(run, a, list), NDIS_STATUS_SUCCESS);
        auto filter =
            OidCall::SetU32(OID_GEN_CURRENT_PACKET_FILTER,
                            NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_MULTICAST | NDIS_PACKET_TYPE_BROADCAST);
        EXPECT_EQ(SetDeferred(run, a, filter), NDIS_STATUS_SUCCESS);
        // Directed 0x1, multicast 0x2 and broadcast 0x8 together.
        EXPECT_EQ(a->packetFilter, 0x0Bu);
        ULONG control = 0;
        ASSERT_EQ(ReadRegister(a, REG_RX_FILTER_CONTROL, &control), 0u);
        // Bits 1, 3 and 10 must be set, and bits 8 and 9 clear; those two come on only with the
        // promiscuous filter below.
        EXPECT_EQ(control & 0x70A, 0x40Au);
        EXPECT_TRUE(run.Passes(Frame({0x02, 0x11, 0x22, 0x33, 0x44, 0x55})));
        EXPECT_FALSE(run.Passes(Frame({0x02, 0x11, 0x22, 0x33, 0x44, 0x56}))) << "another station's frame";
        EXPECT_TRUE(run.Passes(Frame({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})));
        EXPECT_TRUE(run.Passes(Frame({0x01, 0x00, 0x5E, 0x00, 0x00, 0x01})));
        // A hash also admits an unlisted group that shares a bit with a listed one. This address
        // is refused, so it falls on another bit than the group ending in 01.
        EXPECT_FALSE(run.Passes(Frame({0x01, 0x00, 0x5E, 0x00, 0x00, 0x02}))) << "a group not in the list";

        auto promiscuous = OidCall::SetU32(OID_GEN_CURRENT_PACKET_FILTER, NDIS_PACKET_TYPE_PROMISCUOUS);
        EXPECT_EQ(SetDeferred(run, a, promiscuous), NDIS_STATUS_SUCCESS);
        ASSERT_EQ(ReadRegister(a, REG_RX_FILTER_CONTROL, &control), 0u);
        EXPECT_EQ(control & 0x700, 0x700u);
        // Promiscuous replaces the filter instead of adding to it: bits 1 and 3 from the first
        // filter go off. Bits 5 and 6, which the VLAN test sees set for a nonzero id, must be off
        // too.
        EXPECT_EQ(control & 0x6A, 0u);
        // This frame and the next are the two that the first filter refused.
        EXPECT_TRUE(run.Passes(Frame({0x02, 0x11, 0x22, 0x33, 0x44, 0x56})));
        EXPECT_TRUE(run.Passes(Frame({0x01, 0x00, 0x5E, 0x00, 0x00, 0x02})));

        auto directed = OidCall::SetU32(OID_GEN_CURRENT_PACKET_FILTER, NDIS_PACKET_TYPE_DIRECTED);
        EXPECT_EQ(SetDeferred(run, a, directed), NDIS_STATUS_SUCCESS);
        EXPECT_FALSE(run.Passes(Frame({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}))) << "broadcast is off";
        // The group is still in the multicast list; it is the filter without its multicast bit
        // that keeps the frame out.
        EXPECT_FALSE(run.Passes(Frame({0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}))) << "multicast is off";
    });
}

TEST(MulticastList, HashWordsInDataPortRam) {
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        // Three addresses of six bytes: an IPv4 group, an IPv6 group and the broadcast address.
        const std::vector<UCHAR> list = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01, 0x33, 0x33, 0x00,
                                         0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        auto set = OidCall::Set(OID_802_3_MULTICAST_LIST, list);
        EXPECT_EQ(SetDeferred(run, a, set), NDIS_STATUS_SUCCESS);
        // Taken once and read again after later sets, so the checks rely on it being a view of the
        // live RAM and not a copy.
        const auto ram = run.model->DataPortRam();
        for (size_t w = 0; w < 16; ++w) {
            // Three addresses give three bits: word 7 bit 31 is hash bit 255, and word 15 bits 19
            // and 30 are hash bits 499 and 510. Every other word must be 0.
            const uint32_t expected = w == 7 ? 0x80000000u : w == 15 ? 0x40080000u : 0;
            EXPECT_EQ(ram[128 + w], expected) << "hash word " << w;
        }
        auto query = OidCall::Query(OID_802_3_MULTICAST_LIST, 3072);
        EXPECT_EQ(query.Issue(a), NDIS_STATUS_SUCCESS);
        // The query is answered at once, without the work item, and writes only the list held: 3
        // addresses of 6 bytes, not the 3072 offered.
        EXPECT_EQ(query.Written(), 18u);

        std::vector<UCHAR> full(3072);
        // Makes 512 distinct addresses by spreading the index over the last two bytes: i = 300
        // gives 01 00 00 00 01 2C.
        for (size_t i = 0; i < 512; ++i)
            full[6 * i] = 0x01, full[6 * i + 4] = UCHAR(i >> 8), full[6 * i + 5] = UCHAR(i);
        auto most = OidCall::Set(OID_802_3_MULTICAST_LIST, full);
        EXPECT_EQ(SetDeferred(run, a, most), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(a->multicastCount, 512u);

        // An empty list is a valid set: it brings the count to 0 and must also rewrite the hash,
        // or the bits of the 512 addresses would stay in the RAM.
        auto empty = OidCall::Set(OID_802_3_MULTICAST_LIST, {});
        EXPECT_EQ(SetDeferred(run, a, empty), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(a->multicastCount, 0u);
        for (size_t w = 0; w < 16; ++w) EXPECT_EQ(ram[128 + w], 0u);
    });
}

TEST(MulticastList, AFailedHashWriteFailsTheSet) {
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        run.machine.faults.Add(sim::FailCall("qen:busy:dataport", 0, 0));
        const std::vector<UCHAR> list = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
        auto set = OidCall::Set(OID_802_3_MULTICAST_LIST, list);
        // The set is still accepted as pending; the failure shows only in the status of its
        // completion.
        EXPECT_EQ(SetDeferred(run, a, set), NDIS_STATUS_FAILURE);
        // Removed inside the body, so that whatever the run does after it no longer meets the
        // fault.
        run.machine.faults.Clear();
    });
}

TEST(VlanId, TableBitAndFilterAndNoIdAboveTheTable) {
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        a->PriorityVlanTag = 1;
        auto set = OidCall::SetU32(OID_GEN_VLAN_ID, 100);
        EXPECT_EQ(SetDeferred(run, a, set), NDIS_STATUS_SUCCESS);
        const auto ram = run.model->DataPortRam();
        // Id 100 is 3 * 32 + 4, hence word 3, bit 4.
        EXPECT_EQ(ram[3], 1u << 4);
        ULONG control = 0;
        ASSERT_EQ(ReadRegister(a, REG_RX_FILTER_CONTROL, &control), 0u);
        EXPECT_EQ(control & 0x60, 0x60u);

        // A real copy of the whole RAM, because ram itself follows every later change.
        const std::vector<uint32_t> before(ram.begin(), ram.end());
        const size_t mark = run.Mark();
        // Id 4320 divided by 32 is word 135, which is hash word 7: unchecked, the id would set a
        // multicast bit.
        auto above = OidCall::SetU32(OID_GEN_VLAN_ID, 4096 + 7 * 32);
        // Refused by the call itself, not through a completion, and the id in force stays 100.
        EXPECT_EQ(above.Issue(a), NDIS_STATUS_INVALID_DATA);
        EXPECT_EQ(a->vlanId, 100u);
        EXPECT_TRUE(run.Transfers(mark).empty());
        EXPECT_EQ(std::vector<uint32_t>(ram.begin(), ram.end()), before);

        // Id 0 turns VLAN filtering off: the old id's bit is cleared and both filter bits go with
        // it.
        auto moved = OidCall::SetU32(OID_GEN_VLAN_ID, 0);
        EXPECT_EQ(SetDeferred(run, a, moved), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(ram[3], 0u) << "the previous id leaves the table";
        ASSERT_EQ(ReadRegister(a, REG_RX_FILTER_CONTROL, &control), 0u);
        EXPECT_EQ(control & 0x60, 0u);
    });
}

// Unlike SetDeferred, this also takes an immediate answer, which is how a refused set comes back.
// If no completion arrives it returns pending, which no caller expects, so the timeout cannot pass
// for a result.
NDIS_STATUS SetAndWait(LinkRun& run, AdapterContext* a, OidCall& s) {
    const size_t before = run.Ndis().oidCompletions.size();
    const NDIS_STATUS issued = s.Issue(a);
    if (issued != NDIS_STATUS_PENDING) return issued;
    for (int i = 0; i < 100 && run.Ndis().oidCompletions.size() == before; ++i) LinkRun::Sleep(10);
    EXPECT_EQ(run.Ndis().oidCompletions.size(), before + 1) << "exactly one completion";
    return run.Ndis().oidCompletions.size() == before ? NDIS_STATUS_PENDING : run.Ndis().oidCompletions.back().second;
}

// Returns a copy, so the words from before a set can be compared with those after it.
std::vector<uint32_t> HashWords(LinkRun& run) {
    const auto ram = run.model->DataPortRam();
    return {ram.begin() + kHashFirstWord, ram.begin() + kHashFirstWord + kHashWords};
}

// One way of breaking the hash write: which OID causes the write, and which fault it runs into.
struct HashFailure {
    const char* name;
    NDIS_OID oid;
    const char* fault;  // what fails from now on: the data port stays busy, or every register write
};
void PrintTo(const HashFailure& c, std::ostream* os) { *os << c.name; }

class MulticastHashWrite : public ::testing::TestWithParam<HashFailure> {};

TEST_P(MulticastHashWrite, AFailureFailsTheSet) {
    const HashFailure& c = GetParam();
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        // A list in place first, so that the packet filter's set rewrites the hash.
        auto list = OidCall::Set(OID_802_3_MULTICAST_LIST, {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01});
        ASSERT_EQ(SetAndWait(run, a, list), NDIS_STATUS_SUCCESS);
        // Added only after the first list has succeeded, so the fault meets nothing but the set
        // under test.
        run.machine.faults.Add(sim::FailCall(c.fault, 0, 0));
        // The list case sends two addresses that differ from the one in place; the filter case
        // leaves the list alone and turns multicast on.
        auto set = c.oid == OID_802_3_MULTICAST_LIST
                       ? OidCall::Set(c.oid, {0x01, 0x00, 0x5E, 0x00, 0x00, 0x02, 0x33, 0x33, 0x00, 0x00, 0x00, 0x01})
                       : OidCall::SetU32(c.oid, NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_MULTICAST);
        EXPECT_EQ(SetAndWait(run, a, set), NDIS_STATUS_FAILURE);
        run.machine.faults.Clear();
    });
}

// Both OIDs that write the hash are crossed with both faults.
INSTANTIATE_TEST_SUITE_P(
    Driver, MulticastHashWrite,
    ::testing::Values(HashFailure{"ListPortBusy", OID_802_3_MULTICAST_LIST, "qen:busy:dataport"},
                      HashFailure{"ListWriteFails", OID_802_3_MULTICAST_LIST, "qen:ctl:a0"},
                      HashFailure{"FilterPortBusy", OID_GEN_CURRENT_PACKET_FILTER, "qen:busy:dataport"},
                      HashFailure{"FilterWriteFails", OID_GEN_CURRENT_PACKET_FILTER, "qen:ctl:a0"}),
    hf2test::CaseName());

struct VlanCase {
    const char* name;
    ULONG id;
    NDIS_STATUS status;
};
void PrintTo(const VlanCase& c, std::ostream* os) { *os << c.name; }

class VlanIdSet : public ::testing::TestWithParam<VlanCase> {};

// Starts from a nonzero hash and id 7 in the table, so a stray write to either would show, then
// sets the case's id.
TEST_P(VlanIdSet, IdsBeyondTheTableAreRefusedUntouched) {
    const VlanCase& c = GetParam();
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        a->PriorityVlanTag = 1;
        auto list = OidCall::Set(OID_802_3_MULTICAST_LIST, {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01});
        ASSERT_EQ(SetAndWait(run, a, list), NDIS_STATUS_SUCCESS);
        auto first = OidCall::SetU32(OID_GEN_VLAN_ID, 7);
        ASSERT_EQ(SetAndWait(run, a, first), NDIS_STATUS_SUCCESS);
        const auto hash = HashWords(run);
        const auto ram = run.model->DataPortRam();
        const std::vector<uint32_t> before(ram.begin(), ram.end());
        const size_t mark = run.Mark();

        auto set = OidCall::SetU32(OID_GEN_VLAN_ID, c.id);
        EXPECT_EQ(SetAndWait(run, a, set), c.status);
        EXPECT_EQ(HashWords(run), hash) << "the multicast hash never takes a VLAN bit";
        // A refused id must leave three things as they were: the id in force, the bus and the
        // entire RAM.
        if (c.status != NDIS_STATUS_SUCCESS) {
            EXPECT_EQ(a->vlanId, 7u);
            EXPECT_TRUE(run.Transfers(mark).empty()) << "nothing reaches the controller";
            EXPECT_EQ(std::vector<uint32_t>(ram.begin(), ram.end()), before);
        } else {
            EXPECT_EQ(a->vlanId, c.id);
            if (c.id) {
                // The whole word is compared, so no other id may be left in it: 4095 gives word
                // 127, bit 31, the last bit before the hash. Id 0 is left out here, as only the
                // stored id is checked for it.
                EXPECT_EQ(ram[c.id / 32], 1u << (c.id % 32));
            }
        }
    });
}

// The refused ids would land beyond the table: 4096 on bit 0 of word 128, the first hash word, and
// 4096 + 163 on bit 3 of word 133, hash word 5.
INSTANTIATE_TEST_SUITE_P(Driver, VlanIdSet,
                         ::testing::Values(VlanCase{"TheLastInTheTable", 4095, NDIS_STATUS_SUCCESS},
                                           VlanCase{"None", 0, NDIS_STATUS_SUCCESS},
                                           VlanCase{"OneBeyond", 4096, NDIS_STATUS_INVALID_DATA},
                                           VlanCase{"IntoTheHashWords", 4096 + 5 * 32 + 3, NDIS_STATUS_INVALID_DATA},
                                           VlanCase{"AllOnes", 0xFFFFFFFFu, NDIS_STATUS_INVALID_DATA}),
                         hf2test::CaseName());

}  // namespace
