// OID requests as NDIS issues them: queries and sets by table with good, short and bad buffers;
// link queries pended and cancelled. The receive filter's sets: rx/test_receive_filter.cpp.
#include "ethernet/qen1200/windows/ndis6/adapter/MiniportSteps.h"
#include "ethernet/qen1200/windows/ndis6/base/AdapterLife.h"
#include "ethernet/qen1200/windows/ndis6/device/Statistics.h"
#include "ethernet/qen1200/windows/ndis6/oid/Oid.h"
#include "tests/driver/LinkRun.h"

namespace {

using drivertest::LinkRun;
using drivertest::OidCall;

constexpr ULONG kUnknownOid = 0x00010199;

struct QueryCase {
    const char* name;
    NDIS_OID oid;
    size_t length;
    NDIS_STATUS status;
    UINT written, needed;
    ULONG64 value;
};
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }
class OidQueries : public ::testing::TestWithParam<QueryCase> {};

TEST_P(OidQueries, AnswerAsTheTableGives) {
    const QueryCase& c = GetParam();
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        a->PriorityVlanTag = 0;
        a->JumboPacket = 1514;
        auto q = OidCall::Query(c.oid, c.length);
        EXPECT_EQ(q.Issue(a), c.status);
        EXPECT_EQ(q.Written(), c.written);
        EXPECT_EQ(q.Needed(), c.needed);
        if (c.status == NDIS_STATUS_SUCCESS && c.written <= 8) {
            EXPECT_EQ(q.Value(), c.value);
        }
        EXPECT_TRUE(run.Ndis().oidCompletions.empty());
    });
}

constexpr NDIS_STATUS kOk = NDIS_STATUS_SUCCESS, kShort = NDIS_STATUS_BUFFER_TOO_SHORT;
INSTANTIATE_TEST_SUITE_P(
    Table, OidQueries,
    ::testing::Values(QueryCase{"HardwareStatus", OID_GEN_HARDWARE_STATUS, 4, kOk, 4, 0, 0},
                      QueryCase{"MediaInUse", OID_GEN_MEDIA_IN_USE, 4, kOk, 4, 0, 0},
                      QueryCase{"MaximumFrameSize", OID_GEN_MAXIMUM_FRAME_SIZE, 4, kOk, 4, 0, 1500},
                      QueryCase{"MaximumTotalSize", OID_GEN_MAXIMUM_TOTAL_SIZE, 8, kOk, 4, 0, 1514},
                      QueryCase{"LinkSpeedDisconnected", OID_GEN_LINK_SPEED, 4, kOk, 4, 0, 1000000},
                      QueryCase{"LinkSpeedShort", OID_GEN_LINK_SPEED, 3, kShort, 0, 4, 0},
                      QueryCase{"MediaConnectStatus", OID_GEN_MEDIA_CONNECT_STATUS, 4, kOk, 4, 0, 1},
                      QueryCase{"MediaConnectStatusEx", OID_GEN_MEDIA_CONNECT_STATUS_EX, 4, kOk, 4, 0, 2},
                      QueryCase{"LinkState", OID_GEN_LINK_STATE, 40, kOk, 40, 0, 0},
                      QueryCase{"LinkStateShort", OID_GEN_LINK_STATE, 39, kShort, 0, 40, 0},
                      QueryCase{"LinkParameters", OID_GEN_LINK_PARAMETERS, 32, kOk, 32, 0, 0},
                      QueryCase{"InterruptModeration", OID_GEN_INTERRUPT_MODERATION, 12, kOk, 12, 0, 0},
                      QueryCase{"VendorDescription", OID_GEN_VENDOR_DESCRIPTION, 24, kOk, 24, 0, 0},
                      QueryCase{"VendorDescriptionShort", OID_GEN_VENDOR_DESCRIPTION, 23, kShort, 0, 24, 0},
                      QueryCase{"DriverVersion", OID_GEN_DRIVER_VERSION, 2, kOk, 2, 0, 0x0600},
                      QueryCase{"VendorDriverVersion", OID_GEN_VENDOR_DRIVER_VERSION, 4, kOk, 4, 0, 0x00030005},
                      QueryCase{"PhysicalMedium", OID_GEN_PHYSICAL_MEDIUM, 4, kOk, 4, 0, 14},
                      QueryCase{"MacOptions", OID_GEN_MAC_OPTIONS, 4, kOk, 4, 0, 0x8D},
                      QueryCase{"MaximumListSize", OID_802_3_MAXIMUM_LIST_SIZE, 4, kOk, 4, 0, 512},
                      QueryCase{"PermanentAddress", OID_802_3_PERMANENT_ADDRESS, 6, kOk, 6, 0, 0},
                      QueryCase{"MulticastListEmpty", OID_802_3_MULTICAST_LIST, 6, kOk, 0, 0, 0},
                      QueryCase{"VlanIdWithoutTagging", OID_GEN_VLAN_ID, 4, NDIS_STATUS_NOT_SUPPORTED, 0, 0, 0},
                      QueryCase{"CounterFull", OID_GEN_XMIT_OK, 8, kOk, 8, 8, 0},
                      QueryCase{"CounterLow32", OID_GEN_RCV_OK, 4, kOk, 4, 8, 0},
                      QueryCase{"CounterShort", OID_GEN_RCV_OK, 3, kShort, 0, 8, 0},
                      QueryCase{"Statistics", OID_GEN_STATISTICS, 152, kOk, 152, 0, 0},
                      QueryCase{"StatisticsShort", OID_GEN_STATISTICS, 151, kShort, 0, 152, 0},
                      QueryCase{"OffloadEncapsulation", OID_OFFLOAD_ENCAPSULATION, 4, kOk, 4, 0, 0},
                      QueryCase{"QueryPowerEmpty", OID_PNP_QUERY_POWER, 0, NDIS_STATUS_INVALID_LENGTH, 0, 4, 0},
                      QueryCase{"TcpOffloadParameters", OID_TCP_OFFLOAD_PARAMETERS, 20, NDIS_STATUS_NOT_SUPPORTED, 0, 0,
                                0},
                      QueryCase{"Unknown", kUnknownOid, 4, NDIS_STATUS_NOT_SUPPORTED, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OidVendorId, FamilyByteOverTheAddressOrTheDefault) {
    struct Case {
        UCHAR address[6];
        ULONG expected;
    };
    const Case cases[] = {{{0, 0, 0, 0, 0x12, 0x34}, 0x12003B5C}, {{0x00, 0x0E, 0xC6, 0x12, 0x34, 0x56}, 0x12C60E00}};
    for (const auto& c : cases) {
        LinkRun run;
        run.Run([&](AdapterContext* a) {
            std::memcpy(a->permanentAddress, c.address, 6);
            auto q = OidCall::Query(OID_GEN_VENDOR_ID, 4);
            EXPECT_EQ(q.Issue(a), NDIS_STATUS_SUCCESS);
            EXPECT_EQ(q.Value(), c.expected);
        });
    }
}

TEST(OidState, RefusedWhenGoneOrDetachedAbortedWhileResettingOrHalting) {
    const std::pair<ULONG, NDIS_STATUS> cases[] = {{FLAG_DEVICE_GONE, NDIS_STATUS_NOT_ACCEPTED},
                                                   {FLAG_NET_DETACHED, NDIS_STATUS_NOT_ACCEPTED},
                                                   {FLAG_RESET_IN_PROGRESS, NDIS_STATUS_REQUEST_ABORTED},
                                                   {FLAG_HALTING, NDIS_STATUS_REQUEST_ABORTED}};
    for (const auto& [flag, status] : cases) {
        LinkRun run;
        run.Run([&](AdapterContext* a) {
            SetFlags(a, flag);
            auto q = OidCall::Query(OID_GEN_HARDWARE_STATUS, 4);
            EXPECT_EQ(q.Issue(a), status) << std::hex << flag;
            auto s = OidCall::SetU32(OID_GEN_CURRENT_LOOKAHEAD, 100);
            EXPECT_EQ(s.Issue(a), status) << std::hex << flag;
            ClearFlags(a, flag);
        });
    }
}

struct SetCase {
    const char* name;
    NDIS_OID oid;
    std::vector<UCHAR> data;
    NDIS_STATUS status;
    UINT read, needed;
};
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }
class OidSets : public ::testing::TestWithParam<SetCase> {};

std::vector<UCHAR> U32(ULONG v) { return {UCHAR(v), UCHAR(v >> 8), UCHAR(v >> 16), UCHAR(v >> 24)}; }

TEST_P(OidSets, CheckedBeforeAnythingIsApplied) {
    const SetCase& c = GetParam();
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        a->PriorityVlanTag = 0;
        const size_t mark = run.Mark();
        auto s = OidCall::Set(c.oid, c.data);
        EXPECT_EQ(s.Issue(a), c.status);
        EXPECT_EQ(s.request.DATA.SET_INFORMATION.BytesRead, c.read);
        EXPECT_EQ(s.request.DATA.SET_INFORMATION.BytesNeeded, c.needed);
        EXPECT_TRUE(run.Transfers(mark).empty()) << "no device access";
        EXPECT_FALSE(TestFlags(a, FLAG_OID_PENDING));
    });
}

INSTANTIATE_TEST_SUITE_P(
    Table, OidSets,
    ::testing::Values(
        SetCase{"FilterShort", OID_GEN_CURRENT_PACKET_FILTER, {1, 0, 0}, NDIS_STATUS_INVALID_LENGTH, 0, 4},
        SetCase{"FilterSmt", OID_GEN_CURRENT_PACKET_FILTER, U32(0x40), NDIS_STATUS_NOT_SUPPORTED, 4, 0},
        SetCase{"FilterSourceRouting", OID_GEN_CURRENT_PACKET_FILTER, U32(0x10), NDIS_STATUS_NOT_SUPPORTED, 4, 0},
        SetCase{"FilterUnchanged", OID_GEN_CURRENT_PACKET_FILTER, U32(0), NDIS_STATUS_SUCCESS, 4, 0},
        SetCase{"Lookahead", OID_GEN_CURRENT_LOOKAHEAD, U32(256), NDIS_STATUS_SUCCESS, 4, 0},
        SetCase{"LinkParametersShort", OID_GEN_LINK_PARAMETERS, std::vector<UCHAR>(31), NDIS_STATUS_INVALID_LENGTH, 0,
                32},
        SetCase{"MulticastNotWhole", OID_802_3_MULTICAST_LIST, std::vector<UCHAR>(5), NDIS_STATUS_INVALID_LENGTH, 5, 0},
        SetCase{"MulticastFull", OID_802_3_MULTICAST_LIST, std::vector<UCHAR>(3078), NDIS_STATUS_MULTICAST_FULL, 3078,
                3072},
        SetCase{"InterruptModeration", OID_GEN_INTERRUPT_MODERATION, std::vector<UCHAR>(12), NDIS_STATUS_INVALID_DATA,
                0, 0},
        SetCase{"VlanWithoutTagging", OID_GEN_VLAN_ID, U32(5), NDIS_STATUS_NOT_SUPPORTED, 0, 0},
        SetCase{"TaskOffload", OID_TCP_TASK_OFFLOAD, U32(0), NDIS_STATUS_NOT_SUPPORTED, 0, 0},
        SetCase{"Unknown", kUnknownOid, U32(0), NDIS_STATUS_INVALID_OID, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PendedLinkQuery, CancelledAbortsAndTheWatchdogAnswersWhenNegotiationEnds) {
    sim::QenConfig config = drivertest::DefaultQen();
    config.partner.negotiationMs = 2000;
    LinkRun run(config);
    run.Run([&](AdapterContext* a) {
        a->negotiationWait = 1;
        ASSERT_EQ(WritePhyRegister(a, 0, 0x1200), 0u);
        auto cancelled = OidCall::Query(OID_GEN_LINK_STATE, 40);
        EXPECT_EQ(cancelled.Issue(a), NDIS_STATUS_PENDING);
        MiniportCancelOidRequest(a, cancelled.request.RequestId);
        CompletePendedLinkQuery(a);
        ASSERT_EQ(run.Ndis().oidCompletions.size(), 1u);
        EXPECT_EQ(run.Ndis().oidCompletions[0].second, NDIS_STATUS_REQUEST_ABORTED);
        EXPECT_FALSE(TestFlags(a, FLAG_OID_PENDING | FLAG_OID_CANCELLED));

        auto speed = OidCall::Query(OID_GEN_LINK_SPEED, 4);
        EXPECT_EQ(speed.Issue(a), NDIS_STATUS_PENDING);
        StartWatchdogTimer(a);
        LinkRun::Sleep(1500);
        EXPECT_EQ(run.Ndis().oidCompletions.size(), 1u) << "still negotiating";
        LinkRun::Sleep(2000);
        ASSERT_EQ(run.Ndis().oidCompletions.size(), 2u);
        EXPECT_EQ(run.Ndis().oidCompletions[1].second, NDIS_STATUS_SUCCESS);
        EXPECT_EQ(speed.Value(), 10000000u);
    });
}

TEST(StatisticsOids, SumsOfTheAccumulators) {
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        EthernetStatisticsBlock block{};
        block.counter[STAT_RX_CRC_ERRORS] = 1;
        block.counter[STAT_RX_ALIGNMENT_ERRORS] = 2;
        block.counter[STAT_RX_RUNT_FRAME_ERRORS] = 4;
        block.counter[STAT_RX_DROPPED_FRAMES] = 8;
        block.counter[STAT_TX_CARRIER_ERRORS] = 16;
        block.counter[STAT_TX_LATE_COLLISION_ERRORS] = 32;
        block.counter[STAT_TX_GOOD_MULTICAST_FRAMES] = 64;
        block.counter[STAT_TX_GOOD_BROADCAST_FRAMES] = 128;
        AccumulateStatistics(a, block);
        const std::pair<NDIS_OID, ULONG64> cases[] = {{OID_GEN_RCV_ERROR, 15},
                                                      {OID_GEN_XMIT_ERROR, 48},
                                                      {OID_GEN_RCV_NO_BUFFER, 8},
                                                      {OID_GEN_XMIT_OK, 192},
                                                      {OID_802_3_XMIT_TIMES_CRS_LOST, 16},
                                                      {OID_802_3_XMIT_UNDERRUN, 0}};
        for (const auto& [oid, value] : cases) {
            auto q = OidCall::Query(oid, 8);
            EXPECT_EQ(q.Issue(a), NDIS_STATUS_SUCCESS);
            EXPECT_EQ(q.Value(), value) << std::hex << oid;
        }
    });
}

// The encapsulation set is stored, and its types go into the current offload record: the checksum
// parts at once, the large-send parts when the offload parameters switch large send on.
TEST(OffloadEncapsulation, IsStoredAndItsTypesGoIntoTheOffloadRecord) {
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        a->txOffload = 0xC879;  // checksums and every large send
        a->rxOffload = 0x79;
        BuildOffloadRecords(a);
        const ULONG v4Type = 0x10, v6Type = 0x2;  // LLC/SNAP for IPv4, 802.3 for IPv6
        std::vector<UCHAR> e(28, 0);
        const ULONG words[] = {1, v4Type, 14, 1, v6Type, 14};
        e[0] = NDIS_OBJECT_TYPE_OFFLOAD_ENCAPSULATION, e[1] = 1, e[2] = 28;
        std::memcpy(e.data() + 4, words, sizeof words);
        auto set = OidCall::Set(OID_OFFLOAD_ENCAPSULATION, e);
        ASSERT_EQ(set.Issue(a), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(std::vector<UCHAR>(a->offloadEncapsulation, a->offloadEncapsulation + 28), e);
        const NDIS_OFFLOAD& o = a->currentOffload;
        EXPECT_EQ(o.Checksum.IPv4Transmit.Encapsulation, v4Type);
        EXPECT_EQ(o.Checksum.IPv4Receive.Encapsulation, v4Type);
        EXPECT_EQ(o.Checksum.IPv6Transmit.Encapsulation, v6Type);
        EXPECT_EQ(o.Checksum.IPv6Receive.Encapsulation, v6Type);
        std::vector<UCHAR> p(20, 0);
        p[0] = NDIS_OBJECT_TYPE_DEFAULT, p[1] = 1, p[2] = 20;
        p[9] = 2, p[11] = 2, p[12] = 2;  // large send v1, v2 IPv4 and v2 IPv6 on
        auto parameters = OidCall::Set(OID_TCP_OFFLOAD_PARAMETERS, p);
        const NDIS_STATUS st = parameters.Issue(a);
        EXPECT_TRUE(st == NDIS_STATUS_SUCCESS || st == NDIS_STATUS_PENDING) << std::hex << st;
        LinkRun::Sleep(100);
        EXPECT_EQ(o.LsoV1.IPv4.Encapsulation, v4Type);
        EXPECT_EQ(o.LsoV2.IPv4.Encapsulation, v4Type);
        EXPECT_EQ(o.LsoV2.IPv6.Encapsulation, v6Type);
    });
}

TEST(SupportedOids, ListByThePowerAndOffloadKeywords) {
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        a->PowerManagement = 0;
        a->txOffload = a->rxOffload = 0;
        BuildSupportedOidList(a);
        EXPECT_EQ(a->supportedOidsLength, 61u);
        a->PowerManagement = 1;
        a->WolPMSettings = 1;
        a->txOffload = 0x1;
        BuildSupportedOidList(a);
        EXPECT_EQ(a->supportedOidsLength, 70u);
        EXPECT_EQ(a->supportedOids[61], ULONG{OID_PNP_CAPABILITIES});
        EXPECT_EQ(a->supportedOids[69], ULONG{OID_TCP_OFFLOAD_PARAMETERS});
        auto q = OidCall::Query(OID_GEN_SUPPORTED_LIST, 280);
        EXPECT_EQ(q.Issue(a), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(q.Written(), 280u);
    });
}

}  // namespace
