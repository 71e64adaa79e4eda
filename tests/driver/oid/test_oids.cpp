// OID requests as NDIS issues them: queries and sets by table with good, short and bad buffers;
// link queries pended and cancelled. The receive filter's sets: rx/test_receive_filter.cpp.
#include "ethernet/qen1200/windows/ndis6/adapter/MiniportSteps.h"
#include "ethernet/qen1200/windows/ndis6/base/AdapterLife.h"
#include "ethernet/qen1200/windows/ndis6/device/Statistics.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkQuery.h"
#include "ethernet/qen1200/windows/ndis6/oid/Oid.h"
#include "tests/driver/LinkRun.h"
#include "tests/support/Checks.h"

namespace {

using drivertest::LinkRun;
using drivertest::OidCall;

// Stands for an OID the driver's table does not hold. The two directions answer differently: a
// query gets NOT_SUPPORTED, a set gets INVALID_OID.
constexpr ULONG kUnknownOid = 0x00010199;

// One query and its complete answer: the status, both byte counts and, for short answers, the
// number returned.
struct QueryCase {
    const char* name;
    NDIS_OID oid;
    // Size of the buffer offered. Fixed-size answers are tried at their exact size and one byte
    // below it, for example 40 and 39 for the link state, 152 and 151 for the statistics.
    // MaximumTotalSize offers 8 bytes and still gets only 4 written.
    size_t length;
    NDIS_STATUS status;
    // A fixed-size answer reports a needed size only when the buffer is too short. The 64-bit
    // counters report 8 in every case: with 4 bytes they succeed with the low half and still say
    // that 8 are needed, with 3 bytes they fail and write nothing.
    UINT written, needed;
    // Compared only for successful answers of at most 8 bytes. For longer ones, such as the
    // 40-byte link state or the vendor description, the 0 in the table is a filler and is not
    // checked.
    ULONG64 value;
};
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }
class OidQueries : public ::testing::TestWithParam<QueryCase> {};

// Each row gets an adapter of its own, so no answer depends on an earlier query. Status and both
// byte counts are checked in every row, failures included, because NDIS reads the needed size from
// a failed request to retry with a larger buffer.
TEST_P(OidQueries, AnswerAsTheTableGives) {
    const QueryCase& c = GetParam();
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        // Tagging off is what makes the VLAN ID query answer NOT_SUPPORTED; the
        // VlanIdWithoutTagging row relies on it.
        a->PriorityVlanTag = 0;
        // Fixes the frame size the two size rows expect: the total size is 1514, and the maximum
        // frame size leaves out the 14-byte Ethernet header, 1514 - 14 = 1500.
        a->JumboPacket = 1514;
        auto q = OidCall::Query(c.oid, c.length);
        EXPECT_EQ(q.Issue(a), c.status);
        EXPECT_EQ(q.Written(), c.written);
        EXPECT_EQ(q.Needed(), c.needed);
        // Value gives the answer as one number, which makes sense only up to 8 bytes. An empty
        // multicast list succeeds with 0 bytes written and is still compared, with 0.
        if (c.status == NDIS_STATUS_SUCCESS && c.written <= 8) {
            EXPECT_EQ(q.Value(), c.value);
        }
        // Every row is answered in the call itself. A completion here would mean that a request
        // was pended, or that one already answered was completed a second time.
        EXPECT_TRUE(run.Ndis().oidCompletions.empty());
    });
}

// Short names for the two statuses that fill most of the table.
constexpr NDIS_STATUS kOk = NDIS_STATUS_SUCCESS, kShort = NDIS_STATUS_BUFFER_TOO_SHORT;
// The adapter has no link here, so the connect status is 1 in the older OID and 2 in the newer
// one, both of which mean disconnected. The link speed is still a number: OID_GEN_LINK_SPEED
// counts in units of 100 bit/s, so 1000000 is 100 Mbit/s. The multicast list size of 512 is the
// same limit that the MulticastFull set runs into.
INSTANTIATE_TEST_SUITE_P(Table, OidQueries,
                         ::testing::Values(QueryCase{.name = "HardwareStatus",
                                                     .oid = OID_GEN_HARDWARE_STATUS,
                                                     .length = 4,
                                                     .status = kOk,
                                                     .written = 4,
                                                     .needed = 0,
                                                     .value = 0},
                                           QueryCase{.name = "MediaInUse",
                                                     .oid = OID_GEN_MEDIA_IN_USE,
                                                     .length = 4,
                                                     .status = kOk,
                                                     .written = 4,
                                                     .needed = 0,
                                                     .value = 0},
                                           QueryCase{.name = "MaximumFrameSize",
                                                     .oid = OID_GEN_MAXIMUM_FRAME_SIZE,
                                                     .length = 4,
                                                     .status = kOk,
                                                     .written = 4,
                                                     .needed = 0,
                                                     .value = 1500},
                                           QueryCase{.name = "MaximumTotalSize",
                                                     .oid = OID_GEN_MAXIMUM_TOTAL_SIZE,
                                                     .length = 8,
                                                     .status = kOk,
                                                     .written = 4,
                                                     .needed = 0,
                                                     .value = 1514},
                                           QueryCase{.name = "LinkSpeedDisconnected",
                                                     .oid = OID_GEN_LINK_SPEED,
                                                     .length = 4,
                                                     .status = kOk,
                                                     .written = 4,
                                                     .needed = 0,
                                                     .value = 1000000},
                                           QueryCase{.name = "LinkSpeedShort",
                                                     .oid = OID_GEN_LINK_SPEED,
                                                     .length = 3,
                                                     .status = kShort,
                                                     .written = 0,
                                                     .needed = 4,
                                                     .value = 0},
                                           QueryCase{.name = "MediaConnectStatus",
                                                     .oid = OID_GEN_MEDIA_CONNECT_STATUS,
                                                     .length = 4,
                                                     .status = kOk,
                                                     .written = 4,
                                                     .needed = 0,
                                                     .value = 1},
                                           QueryCase{.name = "MediaConnectStatusEx",
                                                     .oid = OID_GEN_MEDIA_CONNECT_STATUS_EX,
                                                     .length = 4,
                                                     .status = kOk,
                                                     .written = 4,
                                                     .needed = 0,
                                                     .value = 2},
                                           QueryCase{.name = "LinkState",
                                                     .oid = OID_GEN_LINK_STATE,
                                                     .length = 40,
                                                     .status = kOk,
                                                     .written = 40,
                                                     .needed = 0,
                                                     .value = 0},
                                           QueryCase{.name = "LinkStateShort",
                                                     .oid = OID_GEN_LINK_STATE,
                                                     .length = 39,
                                                     .status = kShort,
                                                     .written = 0,
                                                     .needed = 40,
                                                     .value = 0},
                                           QueryCase{.name = "LinkParameters",
                                                     .oid = OID_GEN_LINK_PARAMETERS,
                                                     .length = 32,
                                                     .status = kOk,
                                                     .written = 32,
                                                     .needed = 0,
                                                     .value = 0},
                                           QueryCase{.name = "InterruptModeration",
                                                     .oid = OID_GEN_INTERRUPT_MODERATION,
                                                     .length = 12,
                                                     .status = kOk,
                                                     .written = 12,
                                                     .needed = 0,
                                                     .value = 0},
                                           QueryCase{.name = "VendorDescription",
                                                     .oid = OID_GEN_VENDOR_DESCRIPTION,
                                                     .length = 24,
                                                     .status = kOk,
                                                     .written = 24,
                                                     .needed = 0,
                                                     .value = 0},
                                           QueryCase{.name = "VendorDescriptionShort",
                                                     .oid = OID_GEN_VENDOR_DESCRIPTION,
                                                     .length = 23,
                                                     .status = kShort,
                                                     .written = 0,
                                                     .needed = 24,
                                                     .value = 0},
                                           QueryCase{.name = "DriverVersion",
                                                     .oid = OID_GEN_DRIVER_VERSION,
                                                     .length = 2,
                                                     .status = kOk,
                                                     .written = 2,
                                                     .needed = 0,
                                                     .value = 0x0600},
                                           QueryCase{.name = "VendorDriverVersion",
                                                     .oid = OID_GEN_VENDOR_DRIVER_VERSION,
                                                     .length = 4,
                                                     .status = kOk,
                                                     .written = 4,
                                                     .needed = 0,
                                                     .value = 0x00030005},
                                           QueryCase{.name = "PhysicalMedium",
                                                     .oid = OID_GEN_PHYSICAL_MEDIUM,
                                                     .length = 4,
                                                     .status = kOk,
                                                     .written = 4,
                                                     .needed = 0,
                                                     .value = 14},
                                           QueryCase{.name = "MacOptions",
                                                     .oid = OID_GEN_MAC_OPTIONS,
                                                     .length = 4,
                                                     .status = kOk,
                                                     .written = 4,
                                                     .needed = 0,
                                                     .value = 0x8D},
                                           QueryCase{.name = "MaximumListSize",
                                                     .oid = OID_802_3_MAXIMUM_LIST_SIZE,
                                                     .length = 4,
                                                     .status = kOk,
                                                     .written = 4,
                                                     .needed = 0,
                                                     .value = 512},
                                           QueryCase{.name = "PermanentAddress",
                                                     .oid = OID_802_3_PERMANENT_ADDRESS,
                                                     .length = 6,
                                                     .status = kOk,
                                                     .written = 6,
                                                     .needed = 0,
                                                     .value = 0},
                                           QueryCase{.name = "MulticastListEmpty",
                                                     .oid = OID_802_3_MULTICAST_LIST,
                                                     .length = 6,
                                                     .status = kOk,
                                                     .written = 0,
                                                     .needed = 0,
                                                     .value = 0},
                                           QueryCase{.name = "VlanIdWithoutTagging",
                                                     .oid = OID_GEN_VLAN_ID,
                                                     .length = 4,
                                                     .status = NDIS_STATUS_NOT_SUPPORTED,
                                                     .written = 0,
                                                     .needed = 0,
                                                     .value = 0},
                                           QueryCase{.name = "CounterFull",
                                                     .oid = OID_GEN_XMIT_OK,
                                                     .length = 8,
                                                     .status = kOk,
                                                     .written = 8,
                                                     .needed = 8,
                                                     .value = 0},
                                           QueryCase{.name = "CounterLow32",
                                                     .oid = OID_GEN_RCV_OK,
                                                     .length = 4,
                                                     .status = kOk,
                                                     .written = 4,
                                                     .needed = 8,
                                                     .value = 0},
                                           QueryCase{.name = "CounterShort",
                                                     .oid = OID_GEN_RCV_OK,
                                                     .length = 3,
                                                     .status = kShort,
                                                     .written = 0,
                                                     .needed = 8,
                                                     .value = 0},
                                           QueryCase{.name = "Statistics",
                                                     .oid = OID_GEN_STATISTICS,
                                                     .length = 152,
                                                     .status = kOk,
                                                     .written = 152,
                                                     .needed = 0,
                                                     .value = 0},
                                           QueryCase{.name = "StatisticsShort",
                                                     .oid = OID_GEN_STATISTICS,
                                                     .length = 151,
                                                     .status = kShort,
                                                     .written = 0,
                                                     .needed = 152,
                                                     .value = 0},
                                           QueryCase{.name = "OffloadEncapsulation",
                                                     .oid = OID_OFFLOAD_ENCAPSULATION,
                                                     .length = 4,
                                                     .status = kOk,
                                                     .written = 4,
                                                     .needed = 0,
                                                     .value = 0},
                                           QueryCase{.name = "QueryPowerEmpty",
                                                     .oid = OID_PNP_QUERY_POWER,
                                                     .length = 0,
                                                     .status = NDIS_STATUS_INVALID_LENGTH,
                                                     .written = 0,
                                                     .needed = 4,
                                                     .value = 0},
                                           QueryCase{.name = "TcpOffloadParameters",
                                                     .oid = OID_TCP_OFFLOAD_PARAMETERS,
                                                     .length = 20,
                                                     .status = NDIS_STATUS_NOT_SUPPORTED,
                                                     .written = 0,
                                                     .needed = 0,
                                                     .value = 0},
                                           QueryCase{.name = "Unknown",
                                                     .oid = kUnknownOid,
                                                     .length = 4,
                                                     .status = NDIS_STATUS_NOT_SUPPORTED,
                                                     .written = 0,
                                                     .needed = 0,
                                                     .value = 0}),
                         hf2test::CaseName());

// The vendor ID has 0x12 in its top byte and the first three address bytes below it, lowest first:
// 00 0E C6 gives 0xC60E00 and so 0x12C60E00. When those three bytes are zero, the default 0x003B5C
// takes their place, whatever the rest of the address holds.
TEST(OidVendorId, FamilyByteOverTheAddressOrTheDefault) {
    struct Case {
        UCHAR address[6];
        ULONG expected;
    };
    // In the first case the fourth address byte is 0 and the top byte of the result is still 0x12,
    // so that byte does not come from the address. The second case alone could not show this, as
    // its fourth byte happens to be 0x12 too.
    const Case cases[] = {{{0, 0, 0, 0, 0x12, 0x34}, 0x12003B5C}, {{0x00, 0x0E, 0xC6, 0x12, 0x34, 0x56}, 0x12C60E00}};
    for (const auto& c : cases) {
        LinkRun run;
        run.Run([&](AdapterContext* a) {
            // The address is changed in the adapter context, and the query that follows has to
            // build its answer from this copy.
            std::memcpy(a->permanentAddress, c.address, 6);
            auto q = OidCall::Query(OID_GEN_VENDOR_ID, 4);
            EXPECT_EQ(q.Issue(a), NDIS_STATUS_SUCCESS);
            EXPECT_EQ(q.Value(), c.expected);
        });
    }
}

// The adapter's state is looked at before the OID itself: both requests used here would succeed on
// a running adapter, as the two tables show, so the refusal can come only from the flag. A device
// that is gone or detached does not accept the request; a reset or halt under way aborts it.
TEST(OidState, RefusedWhenGoneOrDetachedAbortedWhileResettingOrHalting) {
    const std::pair<ULONG, NDIS_STATUS> cases[] = {{FLAG_DEVICE_GONE, NDIS_STATUS_NOT_ACCEPTED},
                                                   {FLAG_NET_DETACHED, NDIS_STATUS_NOT_ACCEPTED},
                                                   {FLAG_RESET_IN_PROGRESS, NDIS_STATUS_REQUEST_ABORTED},
                                                   {FLAG_HALTING, NDIS_STATUS_REQUEST_ABORTED}};
    for (const auto& [flag, status] : cases) {
        LinkRun run;
        // The two values are captured under their own names because a C++17 lambda may not capture
        // structured bindings directly.
        run.Run([&, flag = flag, status = status](AdapterContext* a) {
            SetFlags(a, flag);
            // A query and a set are both tried under each flag, since a refusal in one direction
            // alone would leave the other open.
            auto q = OidCall::Query(OID_GEN_HARDWARE_STATUS, 4);
            EXPECT_EQ(q.Issue(a), status) << std::hex << flag;
            auto s = OidCall::SetU32(OID_GEN_CURRENT_LOOKAHEAD, 100);
            EXPECT_EQ(s.Issue(a), status) << std::hex << flag;
            // Taken back before the run ends, so that what follows the lambda finds the adapter in
            // its ordinary state and not halting, resetting or gone.
            ClearFlags(a, flag);
        });
    }
}

// One set request that must be settled without touching the device, either because it is refused
// or because it changes nothing there.
struct SetCase {
    const char* name;
    NDIS_OID oid;
    // The raw bytes of the information buffer; its size is the length the request gives, so a
    // short or uneven buffer is made simply by the number of elements.
    std::vector<UCHAR> data;
    NDIS_STATUS status;
    // A buffer too short for its structure reads 0 and names the size needed, for example 4 for
    // the filter and 32 for the link parameters. A filter of the right size with a refused bit
    // counts as read, 4 bytes, and needs nothing more. The multicast rows report the whole buffer
    // as read even though the list is refused.
    UINT read, needed;
};
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }
class OidSets : public ::testing::TestWithParam<SetCase> {};

// Lays the value out lowest byte first, the order in which the driver reads a ULONG from the
// buffer: U32(256) is {0, 1, 0, 0}.
std::vector<UCHAR> U32(ULONG v) { return {UCHAR(v), UCHAR(v >> 8), UCHAR(v >> 16), UCHAR(v >> 24)}; }

// Length and content have to be checked before the first device access. A set that wrote a
// register and then failed would leave the chip different from what NDIS believes.
TEST_P(OidSets, CheckedBeforeAnythingIsApplied) {
    const SetCase& c = GetParam();
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        // Needed by the VlanWithoutTagging row: with tagging off, setting a VLAN ID is refused
        // although the four bytes are well formed.
        a->PriorityVlanTag = 0;
        // Remembers the current end of the transfer log, so that the traffic of the adapter's own
        // start is not counted against the set.
        const size_t mark = run.Mark();
        auto s = OidCall::Set(c.oid, c.data);
        EXPECT_EQ(s.Issue(a), c.status);
        EXPECT_EQ(s.request.DATA.SET_INFORMATION.BytesRead, c.read);
        EXPECT_EQ(s.request.DATA.SET_INFORMATION.BytesNeeded, c.needed);
        EXPECT_TRUE(run.Transfers(mark).empty()) << "no device access";
        // A refused or immediately answered set must not leave the pending flag behind, because no
        // completion will come to clear it.
        EXPECT_FALSE(TestFlags(a, FLAG_OID_PENDING));
    });
}

// Multicast addresses take 6 bytes each. 5 bytes is not a whole address, so the length is invalid;
// 3078 bytes is 513 addresses, one more than the 512 allowed, and the needed size comes back as
// 512 * 6 = 3072. FilterUnchanged succeeds without a transfer because the filter is already 0, and
// Lookahead because the value needs nothing from the device.
INSTANTIATE_TEST_SUITE_P(Table, OidSets,
                         ::testing::Values(SetCase{.name = "FilterShort",
                                                   .oid = OID_GEN_CURRENT_PACKET_FILTER,
                                                   .data = {1, 0, 0},
                                                   .status = NDIS_STATUS_INVALID_LENGTH,
                                                   .read = 0,
                                                   .needed = 4},
                                           SetCase{.name = "FilterSmt",
                                                   .oid = OID_GEN_CURRENT_PACKET_FILTER,
                                                   .data = U32(0x40),
                                                   .status = NDIS_STATUS_NOT_SUPPORTED,
                                                   .read = 4,
                                                   .needed = 0},
                                           SetCase{.name = "FilterSourceRouting",
                                                   .oid = OID_GEN_CURRENT_PACKET_FILTER,
                                                   .data = U32(0x10),
                                                   .status = NDIS_STATUS_NOT_SUPPORTED,
                                                   .read = 4,
                                                   .needed = 0},
                                           SetCase{.name = "FilterUnchanged",
                                                   .oid = OID_GEN_CURRENT_PACKET_FILTER,
                                                   .data = U32(0),
                                                   .status = NDIS_STATUS_SUCCESS,
                                                   .read = 4,
                                                   .needed = 0},
                                           SetCase{.name = "Lookahead",
                                                   .oid = OID_GEN_CURRENT_LOOKAHEAD,
                                                   .data = U32(256),
                                                   .status = NDIS_STATUS_SUCCESS,
                                                   .read = 4,
                                                   .needed = 0},
                                           SetCase{.name = "LinkParametersShort",
                                                   .oid = OID_GEN_LINK_PARAMETERS,
                                                   .data = std::vector<UCHAR>(31),
                                                   .status = NDIS_STATUS_INVALID_LENGTH,
                                                   .read = 0,
                                                   .needed = 32},
                                           SetCase{.name = "MulticastNotWhole",
                                                   .oid = OID_802_3_MULTICAST_LIST,
                                                   .data = std::vector<UCHAR>(5),
                                                   .status = NDIS_STATUS_INVALID_LENGTH,
                                                   .read = 5,
                                                   .needed = 0},
                                           SetCase{.name = "MulticastFull",
                                                   .oid = OID_802_3_MULTICAST_LIST,
                                                   .data = std::vector<UCHAR>(3078),
                                                   .status = NDIS_STATUS_MULTICAST_FULL,
                                                   .read = 3078,
                                                   .needed = 3072},
                                           SetCase{.name = "InterruptModeration",
                                                   .oid = OID_GEN_INTERRUPT_MODERATION,
                                                   .data = std::vector<UCHAR>(12),
                                                   .status = NDIS_STATUS_INVALID_DATA,
                                                   .read = 0,
                                                   .needed = 0},
                                           SetCase{.name = "VlanWithoutTagging",
                                                   .oid = OID_GEN_VLAN_ID,
                                                   .data = U32(5),
                                                   .status = NDIS_STATUS_NOT_SUPPORTED,
                                                   .read = 0,
                                                   .needed = 0},
                                           SetCase{.name = "TaskOffload",
                                                   .oid = OID_TCP_TASK_OFFLOAD,
                                                   .data = U32(0),
                                                   .status = NDIS_STATUS_NOT_SUPPORTED,
                                                   .read = 0,
                                                   .needed = 0},
                                           SetCase{.name = "Unknown",
                                                   .oid = kUnknownOid,
                                                   .data = U32(0),
                                                   .status = NDIS_STATUS_INVALID_OID,
                                                   .read = 0,
                                                   .needed = 0}),
                         hf2test::CaseName());

// Follows two link queries that cannot be answered while the link is negotiating: one is
// cancelled, the other waits until the watchdog finds the negotiation finished. Both run on the
// same adapter, so the second also shows that the first left nothing behind.
TEST(PendedLinkQuery, CancelledAbortsAndTheWatchdogAnswersWhenNegotiationEnds) {
    sim::QenConfig config = drivertest::DefaultQen();
    // Makes the link partner take 2 s to negotiate, which leaves a known window in which link
    // queries have to pend.
    config.partner.negotiationMs = 2000;
    LinkRun run(config);
    run.Run([&](AdapterContext* a) {
        // Makes link queries wait for a running negotiation; the two PENDING results below depend
        // on it.
        a->negotiationWait = 1;
        // Register 0 is the PHY's basic control register: 0x1000 enables auto-negotiation and
        // 0x0200 restarts it. From here the 2 s of the partner begin, so the queries must be
        // issued soon after.
        ASSERT_EQ(WritePhyRegister(a, 0, 0x1200), 0u);
        auto cancelled = OidCall::Query(OID_GEN_LINK_STATE, 40);
        EXPECT_EQ(cancelled.Issue(a), NDIS_STATUS_PENDING);
        // The request is found by its ID, as NDIS names it when it cancels, not by its pointer.
        MiniportCancelOidRequest(a, cancelled.request.RequestId);
        // Called directly here, so the cancelled request is delivered without waiting for a
        // watchdog tick. It ends with REQUEST_ABORTED even though the negotiation is still
        // running.
        CompletePendedLinkQuery(a);
        ASSERT_EQ(run.Ndis().oidCompletions.size(), 1u);
        EXPECT_EQ(run.Ndis().oidCompletions[0].second, NDIS_STATUS_REQUEST_ABORTED);
        // The next query goes to the same adapter, so neither the pending nor the cancelled mark
        // may survive the aborted one.
        EXPECT_FALSE(TestFlags(a, FLAG_OID_PENDING | FLAG_OID_CANCELLED));

        // The request and its buffer belong to this object and are filled in at completion, so it
        // has to live until the last check below.
        auto speed = OidCall::Query(OID_GEN_LINK_SPEED, 4);
        EXPECT_EQ(speed.Issue(a), NDIS_STATUS_PENDING);
        // The second query is not completed by hand: from here on the watchdog has to notice the
        // end of the negotiation and answer.
        StartWatchdogTimer(a);
        // 1500 ms is still inside the 2000 ms of negotiation, so the only completion on record
        // must be that of the cancelled query.
        LinkRun::Sleep(1500);
        EXPECT_EQ(run.Ndis().oidCompletions.size(), 1u) << "still negotiating";
        // Brings the total to 3500 ms, well past the end of the negotiation, which leaves the
        // watchdog time for a tick after it.
        LinkRun::Sleep(2000);
        ASSERT_EQ(run.Ndis().oidCompletions.size(), 2u);
        EXPECT_EQ(run.Ndis().oidCompletions[1].second, NDIS_STATUS_SUCCESS);
        // In units of 100 bit/s, 10000000 is 1 Gbit/s: the negotiated speed, not the 1000000 that
        // a disconnected adapter reports.
        EXPECT_EQ(speed.Value(), 10000000u);
    });
}

// Each counter gets its own power of two, so a sum shows exactly which counters went into it, and
// a missing or doubled one cannot be hidden by another.
TEST(StatisticsOids, SumsOfTheAccumulators) {
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        // Zeroed first, so every counter not set below adds nothing to the sums.
        EthernetStatisticsBlock block{};
        block.counter[STAT_RX_CRC_ERRORS] = 1;
        block.counter[STAT_RX_ALIGNMENT_ERRORS] = 2;
        block.counter[STAT_RX_RUNT_FRAME_ERRORS] = 4;
        block.counter[STAT_RX_DROPPED_FRAMES] = 8;
        block.counter[STAT_TX_CARRIER_ERRORS] = 16;
        block.counter[STAT_TX_LATE_COLLISION_ERRORS] = 32;
        block.counter[STAT_TX_GOOD_MULTICAST_FRAMES] = 64;
        block.counter[STAT_TX_GOOD_BROADCAST_FRAMES] = 128;
        // The queries read the adapter's accumulated totals, so the block has to be added to them
        // before the first one is issued.
        AccumulateStatistics(a, block);
        // Receive errors are 1 + 2 + 4 + 8 = 15, transmit errors 16 + 32 = 48 and good transmits
        // 64 + 128 = 192. Two counters are used twice: dropped frames count as receive errors and
        // also as missing buffers, carrier errors as transmit errors and also as lost carrier.
        // Underrun has no counter set here and must stay 0.
        const std::pair<NDIS_OID, ULONG64> cases[] = {{OID_GEN_RCV_ERROR, 15},
                                                      {OID_GEN_XMIT_ERROR, 48},
                                                      {OID_GEN_RCV_NO_BUFFER, 8},
                                                      {OID_GEN_XMIT_OK, 192},
                                                      {OID_802_3_XMIT_TIMES_CRS_LOST, 16},
                                                      {OID_802_3_XMIT_UNDERRUN, 0}};
        for (const auto& [oid, value] : cases) {
            // Eight bytes take the whole 64-bit counter, so the value is compared in full and not
            // just its low half.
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
        // The offload records are worked out from the two masks, so they have to be built again
        // after the masks change and before the set relies on them.
        BuildOffloadRecords(a);
        // The two types differ on purpose: if the driver mixed up the IPv4 and IPv6 parts, the
        // checks below would show it.
        const ULONG v4Type = 0x10, v6Type = 0x2;  // LLC/SNAP for IPv4, 802.3 for IPv6
        // 28 bytes: a 4-byte header and two groups of three ULONGs, 4 + 6 * 4.
        std::vector<UCHAR> e(28, 0);
        // For IPv4 and then IPv6: switched on, the encapsulation type, and the header size of 14
        // bytes.
        const ULONG words[] = {1, v4Type, 14, 1, v6Type, 14};
        // The NDIS object header: type, revision 1 and the size. The size is a 16-bit field whose
        // low byte is e[2]; the high byte e[3] stays 0 from the initial fill.
        e[0] = NDIS_OBJECT_TYPE_OFFLOAD_ENCAPSULATION, e[1] = 1, e[2] = 28;
        std::memcpy(e.data() + 4, words, sizeof words);
        auto set = OidCall::Set(OID_OFFLOAD_ENCAPSULATION, e);
        ASSERT_EQ(set.Issue(a), NDIS_STATUS_SUCCESS);
        // The structure is kept byte for byte, header included.
        EXPECT_EQ(std::vector<UCHAR>(a->offloadEncapsulation, a->offloadEncapsulation + 28), e);
        // A reference and not a copy, so the large-send checks at the end see what the second set
        // changed in the record.
        const NDIS_OFFLOAD& o = a->currentOffload;
        EXPECT_EQ(o.Checksum.IPv4Transmit.Encapsulation, v4Type);
        EXPECT_EQ(o.Checksum.IPv4Receive.Encapsulation, v4Type);
        EXPECT_EQ(o.Checksum.IPv6Transmit.Encapsulation, v6Type);
        EXPECT_EQ(o.Checksum.IPv6Receive.Encapsulation, v6Type);
        // The offload parameters take 20 bytes: the 4-byte header, one byte for each setting, and
        // the flags. A setting of 0 means no change, so the checksum settings stay as they are and
        // only the bytes filled in below have an effect.
        std::vector<UCHAR> p(20, 0);
        p[0] = NDIS_OBJECT_TYPE_DEFAULT, p[1] = 1, p[2] = 20;
        p[9] = 2, p[11] = 2, p[12] = 2;  // large send v1, v2 IPv4 and v2 IPv6 on
        auto parameters = OidCall::Set(OID_TCP_OFFLOAD_PARAMETERS, p);
        const NDIS_STATUS st = parameters.Issue(a);
        // The driver may finish this set in the call or pend it, and both are accepted. The
        // request object stays in scope during the wait that follows, so a completion that comes
        // later still finds it.
        EXPECT_TRUE(st == NDIS_STATUS_SUCCESS || st == NDIS_STATUS_PENDING) << std::hex << st;
        LinkRun::Sleep(100);
        // The large-send parts take the types stored by the first set, which the parameters
        // themselves do not carry. Version 1 exists for IPv4 only, so there is no IPv6 part to
        // check for it.
        EXPECT_EQ(o.LsoV1.IPv4.Encapsulation, v4Type);
        EXPECT_EQ(o.LsoV2.IPv4.Encapsulation, v4Type);
        EXPECT_EQ(o.LsoV2.IPv6.Encapsulation, v6Type);
    });
}

// The list is rebuilt under two sets of keywords: a fixed part of 61 entries, then the power and
// offload OIDs behind it when those features are on.
TEST(SupportedOids, ListByThePowerAndOffloadKeywords) {
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        a->PowerManagement = 0;
        a->txOffload = a->rxOffload = 0;
        BuildSupportedOidList(a);
        // With power management and both offload masks off, only the fixed part is left.
        EXPECT_EQ(a->supportedOidsLength, 61u);
        a->PowerManagement = 1;
        a->WolPMSettings = 1;
        a->txOffload = 0x1;
        // The second build starts over instead of appending: the length becomes 70, not 61 + 70.
        BuildSupportedOidList(a);
        EXPECT_EQ(a->supportedOidsLength, 70u);
        // Index 61 is the first place after the fixed part, so the power OIDs come directly behind
        // it and the offload OIDs close the list at index 69. With 9 entries added, 61 + 9 = 70.
        EXPECT_EQ(a->supportedOids[61], ULONG{OID_PNP_CAPABILITIES});
        EXPECT_EQ(a->supportedOids[69], ULONG{OID_TCP_OFFLOAD_PARAMETERS});
        // 70 entries of 4 bytes make 280, exactly the buffer offered, so the query must return the
        // whole list as it was just built.
        auto q = OidCall::Query(OID_GEN_SUPPORTED_LIST, 280);
        EXPECT_EQ(q.Issue(a), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(q.Written(), 280u);
    });
}

}  // namespace
