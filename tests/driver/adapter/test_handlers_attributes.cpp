// What initialisation tells NDIS (general attributes, supported OIDs, offload records), the
// supported list a restart hands back, the hang check, and initialisation failing at each of its
// steps: the failure answered, the step logged, nothing left behind.
#include <algorithm>
#include <cstring>

#include "ethernet/qen1200/windows/ndis6/adapter/MiniportSteps.h"
#include "tests/driver/HandlerRun.h"
#include "tests/support/Checks.h"

namespace {

using drivertest::HandlerRun;
using drivertest::QenWithKeywords;
using Keywords = std::map<std::string, uint32_t>;

// Adds DrvCmdMode 0 to a case's keywords, because the keyword's default is 1. emplace leaves an
// existing entry alone, so a case that sets DrvCmdMode itself keeps its own value.
Keywords NoControlDevice(Keywords k = {}) {
    k.emplace("DrvCmdMode", 0);
    return k;
}

constexpr ULONG64 kUnknown = NDIS_LINK_SPEED_UNKNOWN;

// A set of keywords and the parts of the general attributes that depend on them. Attributes that
// are the same for every configuration are written as constants in the test body.
struct AttributesCase {
    const char* name;
    Keywords keywords;
    // Counts entries, whereas NDIS is given the list's length in bytes: 70 entries are reported as
    // 280.
    size_t oids;       // entries of the supported list
    // Shows which group of OIDs closes the list. The offload OIDs come last, so without offloads
    // the list ends with the wake-up OID.
    NDIS_OID lastOid;  // its last entry
    bool powerCapabilities;
    bool offload;  // offload attributes set
    // The 802.1p and 802.1Q bits, 0x40 and 0x200, are added by the priority and VLAN keyword: 0x8D
    // becomes 0x2CD.
    ULONG macOptions;
    // One bit for each negotiated property: 1 and 2 for the two link speeds, 4 for duplex and 8
    // for pause. Turning flow control off takes 0xF to 0x7, and a forced speed leaves 0.
    ULONG autoNegotiation;
    // The frame size less the 14-byte Ethernet header: 1514 gives 1500 and 9014 gives 9000.
    ULONG mtu;
    ULONG64 linkSpeed;  // NDIS_LINK_SPEED_UNKNOWN while negotiation runs
    ULONG pauseFunctions;
};
// GoogleTest uses this to show the case by name. It must stay in the same namespace as the type to
// be found.
void PrintTo(const AttributesCase& c, std::ostream* os) { *os << c.name; }
class GeneralAttributes : public ::testing::TestWithParam<AttributesCase> {};

// Brings up a whole adapter with the case's keywords and compares what NDIS was handed on the way.
// The record is filled during Initialize, so nothing needs to be requested afterwards.
TEST_P(GeneralAttributes, DescribeTheAdapterByItsKeywords) {
    const AttributesCase& c = GetParam();
    HandlerRun run(QenWithKeywords(NoControlDevice(c.keywords)));
    ASSERT_EQ(run.Initialize(), NDIS_STATUS_SUCCESS) << run.Report();
    auto& r = run.Record();
    // The order counts as well as the content: registration attributes (0x9E) first, general ones
    // (0x9F) next, and offload ones (0xA0) last and only if some offload is left on.
    const std::vector<UCHAR> sets = c.offload ? std::vector<UCHAR>{0x9E, 0x9F, 0xA0} : std::vector<UCHAR>{0x9E, 0x9F};
    EXPECT_EQ(r.attributeSets, sets);
    // Fatal, since the record is dereferenced on the next line.
    ASSERT_TRUE(r.general.has_value());
    const auto& g = *r.general;
    EXPECT_EQ(g.Header.Size, 216);
    EXPECT_EQ(g.MediaType, 0u);
    EXPECT_EQ(g.PhysicalMediumType, 14u);
    EXPECT_EQ(g.MtuSize, c.mtu);
    EXPECT_EQ(g.LookaheadSize, c.mtu);
    // The maximum is what the adapter can do, 1 Gbit/s, and stays the same when a lower speed is
    // forced. Only the current link speed follows the keyword.
    EXPECT_EQ(g.MaxXmitLinkSpeed, 1000000000u);
    EXPECT_EQ(g.MaxRcvLinkSpeed, 1000000000u);
    // While negotiation runs speed and pause functions are unknown; a forced link has them.
    EXPECT_EQ(g.XmitLinkSpeed, c.linkSpeed);
    EXPECT_EQ(g.RcvLinkSpeed, c.linkSpeed);
    EXPECT_EQ(g.SupportedPauseFunctions, c.pauseFunctions);
    // 0 is the unknown connect state: at this point initialisation claims neither a connected nor
    // a disconnected link.
    EXPECT_EQ(g.MediaConnectState, 0u);
    EXPECT_EQ(g.MacOptions, c.macOptions);
    // The bits for directed (1), multicast (2), all-multicast (4), broadcast (8) and promiscuous
    // (0x20) reception add up to 0x2F.
    EXPECT_EQ(g.SupportedPacketFilters, 0x2Fu);
    EXPECT_EQ(g.MaxMulticastListSize, 512u);
    EXPECT_EQ(g.MacAddressLength, 6);
    // Compared with the live adapter record, so this has to come before the halt.
    EXPECT_TRUE(std::equal(g.CurrentMacAddress, g.CurrentMacAddress + 6, run.Adapter()->currentAddress));
    // The usual description of an Ethernet interface: broadcast access, traffic in both
    // directions, a dedicated connection and interface type 6.
    EXPECT_EQ(g.AccessType, 2u);
    EXPECT_EQ(g.DirectionType, 0u);
    EXPECT_EQ(g.ConnectionType, 1u);
    EXPECT_EQ(g.IfType, 6);
    EXPECT_TRUE(g.IfConnectorPresent);
    EXPECT_EQ(g.SupportedStatistics, 0x87FFFFFu);
    EXPECT_EQ(g.AutoNegotiationFlags, c.autoNegotiation);
    EXPECT_EQ(g.SupportedOidListLength, c.oids * 4);
    // Fatal, because front and back below need a list that is not empty.
    ASSERT_EQ(r.supportedOids.size(), c.oids);
    EXPECT_EQ(r.supportedOids.front(), OID_GEN_SUPPORTED_LIST);
    EXPECT_EQ(r.supportedOids.back(), c.lastOid);
    // Without power management the capabilities must be missing altogether, not present and filled
    // with zeros.
    EXPECT_EQ(r.powerCapabilities.has_value(), c.powerCapabilities);
    if (c.powerCapabilities) {
        EXPECT_EQ(r.powerCapabilities->Flags, 1u);
        // The LowestDxWakeState keyword (3 by default) as it stands, not a state renumbered.
        EXPECT_EQ(static_cast<ULONG>(r.powerCapabilities->WakeUpCapabilities.MinMagicPacketWakeUp),
                  run.Adapter()->WolMPSettings ? 3u : 0u);
    }
    run.Halt();
}

// The list sizes follow from the groups left out: 70 by default, 6 fewer without power management
// and 3 fewer without offloads. To drop the offloads, the checksums of both IP versions and all
// three large-send keywords must be off, since a single one left on would keep the offload
// attributes.
INSTANTIATE_TEST_SUITE_P(
    Driver, GeneralAttributes,
    ::testing::Values(AttributesCase{.name = "Defaults",
                                     .keywords = {},
                                     .oids = 70,
                                     .lastOid = OID_TCP_OFFLOAD_PARAMETERS,
                                     .powerCapabilities = true,
                                     .offload = true,
                                     .macOptions = 0x8D,
                                     .autoNegotiation = 0xF,
                                     .mtu = 1500,
                                     .linkSpeed = kUnknown,
                                     .pauseFunctions = 4},
                      AttributesCase{.name = "NoPowerManagement",
                                     .keywords = {{"PowerManagement", 0}},
                                     .oids = 64,
                                     .lastOid = OID_TCP_OFFLOAD_PARAMETERS,
                                     .powerCapabilities = false,
                                     .offload = true,
                                     .macOptions = 0x8D,
                                     .autoNegotiation = 0xF,
                                     .mtu = 1500,
                                     .linkSpeed = kUnknown,
                                     .pauseFunctions = 4},
                      AttributesCase{.name = "NoOffloads",
                                     .keywords = {{"*TCPUDPChecksumOffloadIPv4", 0},
                                                  {"*TCPUDPChecksumOffloadIPv6", 0},
                                                  {"*LsoV1IPv4", 0},
                                                  {"*LsoV2IPv4", 0},
                                                  {"*LsoV2IPv6", 0}},
                                     .oids = 67,
                                     .lastOid = OID_PNP_ENABLE_WAKE_UP,
                                     .powerCapabilities = true,
                                     .offload = false,
                                     .macOptions = 0x8D,
                                     .autoNegotiation = 0xF,
                                     .mtu = 1500,
                                     .linkSpeed = kUnknown,
                                     .pauseFunctions = 4},
                      AttributesCase{.name = "VlanTagsNoFlowControlJumbo",
                                     .keywords = {{"*PriorityVlanTag", 1}, {"*FlowControl", 0}, {"*JumboPacket", 9014}},
                                     .oids = 70,
                                     .lastOid = OID_TCP_OFFLOAD_PARAMETERS,
                                     .powerCapabilities = true,
                                     .offload = true,
                                     .macOptions = 0x2CD,
                                     .autoNegotiation = 0x7,
                                     .mtu = 9000,
                                     .linkSpeed = kUnknown,
                                     .pauseFunctions = 4},
                      // No negotiation: the disconnected link's 100 Mbit/s and the configured pause.
                      AttributesCase{.name = "ForcedSpeed",
                                     .keywords = {{"*SpeedDuplex", 4}},
                                     .oids = 70,
                                     .lastOid = OID_TCP_OFFLOAD_PARAMETERS,
                                     .powerCapabilities = true,
                                     .offload = true,
                                     .macOptions = 0x8D,
                                     .autoNegotiation = 0,
                                     .mtu = 1500,
                                     .linkSpeed = 100000000,
                                     .pauseFunctions = 3}),
    hf2test::CaseName());

// The hardware record offers every checksum and large send; the current one is what the keywords
// leave of it.
TEST(OffloadAttributes, TheCurrentRecordIsTheHardwareCutByTheKeywords) {
    // The two keywords cut the record in different ways: 1 for TCP over IPv4 keeps transmit and
    // drops receive, while 0 for large send removes the offload in full. The other keywords stay
    // at their defaults, so the rest of the current record should still show its offloads.
    HandlerRun run(QenWithKeywords(NoControlDevice({{"*TCPChecksumOffloadIPv4", 1}, {"*LsoV2IPv6", 0}})));
    ASSERT_EQ(run.Initialize(), NDIS_STATUS_SUCCESS) << run.Report();
    // Both records have to exist before they are dereferenced. Fatal for that reason.
    ASSERT_TRUE(run.Record().hardwareOffload && run.Record().defaultOffload);
    const NDIS_OFFLOAD& hw = *run.Record().hardwareOffload;
    const NDIS_OFFLOAD& cur = *run.Record().defaultOffload;
    EXPECT_EQ(hw.Header.Type, 0xA7);
    EXPECT_EQ(hw.Header.Size, 112);
    // 0x12 combines plain Ethernet framing (2) with LLC/SNAP framing (0x10).
    EXPECT_EQ(hw.Checksum.IPv4Receive.Encapsulation, 0x12u);
    EXPECT_EQ(hw.Checksum.IPv4Receive.TcpChecksum, 1u);
    EXPECT_EQ(hw.LsoV2.IPv6.Encapsulation, 0x12u);
    // The largest send is 66560, the default TxBurstMax, less 1024: exactly 65536 bytes.
    EXPECT_EQ(hw.LsoV2.IPv6.MaxOffLoadSize, 66560u - 1024);
    EXPECT_EQ(hw.LsoV2.IPv6.MinSegmentCount, 2u);
    EXPECT_EQ(hw.LsoV1.IPv4.TcpOptions, 1u);
    // TCP over IPv4 is offloaded on transmit only.
    EXPECT_EQ(cur.Checksum.IPv4Transmit.TcpChecksum, 1u);
    EXPECT_EQ(cur.Checksum.IPv4Transmit.TcpOptionsSupported, 1u);
    // The encapsulation stays although the TCP checksum is gone, because the UDP and IP checksums
    // of the same direction remain on. It would be 0 only for an offload that is off entirely, as
    // for large send below.
    EXPECT_EQ(cur.Checksum.IPv4Receive.Encapsulation, 0x12u);
    EXPECT_EQ(cur.Checksum.IPv4Receive.TcpChecksum, 0u);
    EXPECT_EQ(cur.Checksum.IPv4Receive.TcpOptionsSupported, 0u);
    EXPECT_EQ(cur.Checksum.IPv4Receive.UdpChecksum, 1u);
    EXPECT_EQ(cur.Checksum.IPv4Receive.IpChecksum, 1u);
    // Large send v2 over IPv6 is off entirely; v2 over IPv4 stays.
    EXPECT_EQ(cur.LsoV2.IPv6.Encapsulation, 0u);
    // The limits are cleared together with the encapsulation, so an offload that is off does not
    // still announce a size.
    EXPECT_EQ(cur.LsoV2.IPv6.MaxOffLoadSize, 0u);
    EXPECT_EQ(cur.LsoV2.IPv6.TcpOptionsSupported, 0u);
    EXPECT_EQ(cur.LsoV2.IPv4.MaxOffLoadSize, 66560u - 1024);
    run.Halt();
}

// An offload-parameters set narrows the current record, and the record goes to NDIS with the
// request's id once the controller's receive checksums follow.
TEST(OffloadAttributes, AnOffloadParametersSetIndicatesTheNarrowedRecord) {
    HandlerRun run(QenWithKeywords(NoControlDevice()));
    ASSERT_EQ(run.Initialize(), NDIS_STATUS_SUCCESS) << run.Report();
    // Declared outside the handler because the request is answered later, and its address is
    // compared with the indication's request id further down.
    NDIS_OID_REQUEST r;
    // A revision 1 parameter block written byte by byte: four header bytes, then one byte for each
    // offload. Zero means no change, so clearing the array leaves alone every offload that is not
    // named below.
    UCHAR parameters[20]{};
    parameters[0] = NDIS_OBJECT_TYPE_DEFAULT, parameters[1] = 1, parameters[2] = 20;
    parameters[5] = 1;   // TCP over IPv4: off both ways
    parameters[7] = 4;   // TCP over IPv6: on both ways
    parameters[12] = 1;  // large send v2 over IPv6: off
    run.Handler([&](AdapterContext* a) {
        // Pending, because the receive checksum setting still has to reach the controller. The
        // result and the indication come only after that.
        ASSERT_EQ(run.Oid(a, r, NdisRequestSetInformation, OID_TCP_OFFLOAD_PARAMETERS, parameters, sizeof parameters),
                  NDIS_STATUS_PENDING);
        // The wait takes place inside the handler, so the request has finished before its buffers
        // and the records are examined.
        ASSERT_TRUE(run.WaitFor([&] { return run.Record().oidPending == nullptr; }));
    });
    ASSERT_EQ(run.Record().oidCompletions.back().second, NDIS_STATUS_SUCCESS);
    const auto& indications = run.Record().indications;
    // Other status indications may be in the list too, so the offload one is searched for by its
    // code and not taken by position.
    const auto offload = std::find_if(indications.begin(), indications.end(), [](const auto& i) {
        return i.indication.StatusCode == NDIS_STATUS_TASK_OFFLOAD_CURRENT_CONFIG;
    });
    ASSERT_NE(offload, indications.end());
    // The request's own address serves as the id, which ties the indication to the request that
    // caused it.
    EXPECT_EQ(offload->indication.RequestId, &r);
    // Checked before the copy: a shorter buffer would make the memcpy below read past its end.
    ASSERT_EQ(offload->buffer.size(), sizeof(NDIS_OFFLOAD));
    NDIS_OFFLOAD record;
    // The indication is kept as plain bytes, so it is copied into a proper record and not cast,
    // which could break alignment.
    std::memcpy(&record, offload->buffer.data(), sizeof record);
    EXPECT_EQ(record.Checksum.IPv4Transmit.TcpChecksum, NDIS_OFFLOAD_SET_OFF);
    EXPECT_EQ(record.Checksum.IPv4Receive.TcpChecksum, NDIS_OFFLOAD_SET_OFF);
    EXPECT_EQ(record.Checksum.IPv6Transmit.TcpChecksum, NDIS_OFFLOAD_SET_ON);
    EXPECT_EQ(record.Checksum.IPv6Receive.TcpChecksum, NDIS_OFFLOAD_SET_ON);
    EXPECT_EQ(record.Checksum.IPv4Receive.UdpChecksum, 1u);  // untouched
    EXPECT_EQ(record.LsoV2.IPv6.Encapsulation, 0u);
    EXPECT_EQ(record.LsoV2.IPv6.MaxOffLoadSize, 0u);
    // Large send v2 over IPv4 had a zero byte in the request and must keep its full 65536.
    EXPECT_EQ(record.LsoV2.IPv4.MaxOffLoadSize, 66560u - 1024);
    // The adapter's own mask has to follow the record. Bit 0x8 is set in the default 0x7BE, so
    // finding it clear shows that the request changed it.
    EXPECT_FALSE(run.Adapter()->rxOffloadDetail & 0x8);
    EXPECT_FALSE(run.Adapter()->txOffloadDetail & 0x8000);
    run.Halt();
}

// A restart hands NDIS the supported list again: NDIS's own list is replaced by the driver's copy
// (never freed by the driver), a list that already matches stays, and the copy goes at halt.
TEST(Restart, ReportsTheSupportedOidsAgain) {
    // Plays the part of NDIS: builds the attributes a restart hands over, with an outdated list in
    // them, and restarts three times with the same block. What the driver writes in one round is
    // what it finds in the next.
    HandlerRun run(QenWithKeywords(NoControlDevice()));
    ASSERT_EQ(run.Initialize(), NDIS_STATUS_SUCCESS) << run.Report();
    // It begins like the real list but is shorter and differs further on, so comparing only the
    // first entry would not reveal it. It lives on the stack, so a driver that tried to free it
    // would hand the pool memory it never allocated.
    NDIS_OID stale[3] = {OID_GEN_SUPPORTED_LIST, OID_GEN_LINK_SPEED, 0};
    // Room for the entry and for the general attributes that follow in its Data member. The
    // alignment is needed because both structures are laid directly over these bytes.
    alignas(8) UCHAR storage[sizeof(NDIS_RESTART_ATTRIBUTES) + sizeof(NDIS_RESTART_GENERAL_ATTRIBUTES)]{};
    auto* entry = reinterpret_cast<NDIS_RESTART_ATTRIBUTES*>(storage);
    entry->Oid = OID_GEN_MINIPORT_RESTART_ATTRIBUTES;
    entry->DataLength = sizeof(NDIS_RESTART_GENERAL_ATTRIBUTES);
    auto* g = reinterpret_cast<NDIS_RESTART_GENERAL_ATTRIBUTES*>(entry->Data);
    g->Header = {NDIS_OBJECT_TYPE_RESTART_GENERAL_ATTRIBUTES, 1, NDIS_SIZEOF_RESTART_GENERAL_ATTRIBUTES_REVISION_1};
    // A deliberately wrong size: finding 1500 afterwards shows that the restart wrote the field.
    g->MtuSize = 576;
    g->SupportedOidList = stale;
    g->SupportedOidListLength = sizeof stale;
    NDIS_MINIPORT_RESTART_PARAMETERS params{};
    params.Header = {NDIS_OBJECT_TYPE_MINIPORT_RESTART_PARAMETERS, 1, sizeof params};
    params.RestartAttributes = entry;
    // A copy of the list from initialisation, kept as the measure for what the restart reports.
    const std::vector<NDIS_OID> reported = run.Record().supportedOids;
    NDIS_OID* firstCopy = nullptr;
    run.Handler([&](AdapterContext* a) {
        // A restart follows a pause, as NDIS orders it, so the adapter is paused first.
        ASSERT_EQ(MiniportPause(a, nullptr), NDIS_STATUS_SUCCESS);
        ASSERT_EQ(MiniportRestart(a, &params), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(g->MtuSize, 1500u);
        EXPECT_EQ(g->MacOptions, 0x8Du);
        EXPECT_EQ(g->SupportedStatistics, 0x87FFFFFu);
        ASSERT_NE(g->SupportedOidList, stale);
        // The length is in bytes, so dividing by 4 gives the number of entries.
        EXPECT_EQ(std::vector<NDIS_OID>(g->SupportedOidList, g->SupportedOidList + g->SupportedOidListLength / 4),
                  reported);
        firstCopy = g->SupportedOidList;
        // The list now matches: a second restart keeps it.
        ASSERT_EQ(MiniportPause(a, nullptr), NDIS_STATUS_SUCCESS);
        ASSERT_EQ(MiniportRestart(a, &params), NDIS_STATUS_SUCCESS);
        // The pointer itself is compared, not only the content: a matching list must not be
        // allocated anew.
        EXPECT_EQ(g->SupportedOidList, firstCopy);
        // A changed list is replaced again, and the driver's earlier copy goes back to the pool.
        firstCopy[1] = 0;
        // The altered entry makes the list differ from the supported one, so a fresh copy is put
        // in its place. firstCopy points to memory given back to the pool after this and must not
        // be read again. The next check goes through the attributes for that reason.
        ASSERT_EQ(MiniportRestart(a, &params), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(g->SupportedOidList[1], reported[1]);
    });
    EXPECT_EQ(stale[1], OID_GEN_LINK_SPEED);  // NDIS's list untouched
    const auto live = run.kernel.LiveMemory();
    // Three restarts and two replacements leave a single allocation with this tag. More would mean
    // that an earlier copy was not released. The count has to be taken before the halt, which
    // frees the last one.
    EXPECT_EQ(std::count_if(live.begin(), live.end(), [](const auto& l) { return l.first == "Siod"; }), 1);
    run.Halt();
}

// Calls the handler directly with made-up flags. An error seen while initialising is left to
// initialisation itself, and a disconnected link neither causes a hang nor hides one.
TEST(CheckForHang, OnlyAHardwareErrorOutsideInitialisationIsAHang) {
    struct Case {
        ULONG flags;
        BOOLEAN hung;
    };
    const Case cases[] = {{0, FALSE},
                          {FLAG_HARDWARE_ERROR, TRUE},
                          {FLAG_HARDWARE_ERROR | FLAG_INITIALISING, FALSE},
                          {FLAG_HARDWARE_ERROR | FLAG_MEDIA_DISCONNECTED, TRUE},
                          {FLAG_INITIALISING, FALSE}};
    // A bare adapter record is enough here, since the test looks only at the handler's answer to
    // the flags. No initialisation is run.
    drivertest::QenAdapterRun run;
    run.WithAdapter(
        [&](AdapterContext* a) {
            for (const Case& c : cases) {
                // The flags are replaced and not combined, so nothing carries over from the case
                // before.
                a->flags = c.flags;
                EXPECT_EQ(MiniportCheckForHang(a), c.hung) << std::hex << c.flags;
            }
            // The last case leaves the initialising flag set. It is cleared so that the made-up
            // state does not follow the adapter into its teardown.
            a->flags = 0;
        },
        false);
}

// One failing call during initialisation, the status that must be returned, and the event that
// should name the step.
struct FailureCase {
    const char* name;
    sim::FaultRule fault;
    NDIS_STATUS status;
    uint32_t event;  // 0: none of the driver's own
    // The value tells apart the places that share an event id: memory failure 0xC0070003 carries 1
    // for the adapter record and 3 for the TCB data.
    std::vector<uint32_t> values;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
class InitializationFailure : public ::testing::TestWithParam<FailureCase> {};

// Fails one step and then checks that everything done before it has been undone. There is no Halt,
// since initialisation failed and has to clean up after itself.
TEST_P(InitializationFailure, AnswersTheFailureLogsTheStepAndLeavesNothing) {
    const FailureCase& c = GetParam();
    HandlerRun run(QenWithKeywords(NoControlDevice()));
    // The fault must be set before Initialize, because the steps it hits are run inside that call.
    run.machine.faults.Add(c.fault);
    EXPECT_EQ(run.Initialize(), c.status);
    // With 0 the log is not examined at all. It does not assert that the log is empty.
    if (c.event) {
        const auto events = run.kernel.Events();
        ASSERT_FALSE(events.empty());
        // Only the first event is compared, since the step that failed logs before anything that
        // follows from it. Later events are not checked.
        EXPECT_EQ(events[0].id, c.event);
        EXPECT_EQ(events[0].values, c.values);
    }
    // Memory and framework objects are counted separately, because releasing one does not show
    // that the other was released.
    EXPECT_TRUE(run.kernel.LiveMemory().empty());
    EXPECT_TRUE(wdkstandin::Host().wdfObjects.empty());
    // Nothing of the failed adapter runs on: no watchdog, no transfers, as the clock moves on.
    const size_t mark = run.Mark();
    // Moves the clock on after the failure: a timer or transfer still active would add to the
    // transcript and shift the mark.
    run.Advance(5000);
    EXPECT_EQ(run.Mark(), mark);
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
}

// Takes the occurrence before the error code, the reverse of FailCall, because more of the cases
// give only an occurrence or nothing at all than give an error code.
sim::FaultRule Fail(const char* call, int nth = 1, uint32_t error = 0) { return sim::FailCall(call, error, nth); }

// The cases run roughly in the order of the steps, so later ones have more to undo. The status of
// a failed attribute call is passed on as it is: 0xC000009A is NDIS_STATUS_RESOURCES and
// 0xC0000001 is NDIS_STATUS_FAILURE. Other steps answer with a status of their own, such as
// NDIS_STATUS_RESOURCES for the TCB data. The third work item is made to fail so that two have
// already been allocated and must be freed.
INSTANTIATE_TEST_SUITE_P(Driver, InitializationFailure,
                         ::testing::Values(FailureCase{.name = "Record",
                                                       .fault = Fail("NdisAllocateMemoryWithTagPriority:Adap"),
                                                       .status = NDIS_STATUS_FAILURE,
                                                       .event = 0xC0070003,
                                                       .values = {1}},
                                           FailureCase{.name = "ThirdWorkItem",
                                                       .fault = Fail("NdisAllocateIoWorkItem", 3),
                                                       .status = NDIS_STATUS_FAILURE,
                                                       .event = 0xC0070006,
                                                       .values = {3}},
                                           FailureCase{.name = "Registration",
                                                       .fault = Fail("NdisMSetMiniportAttributes:0x9E", 1, 0xC0000017),
                                                       .status = static_cast<NDIS_STATUS>(0xC0000017),
                                                       .event = 0,
                                                       .values = {}},
                                           FailureCase{.name = "MiniportDevice",
                                                       .fault = Fail("WdfDeviceMiniportCreate"),
                                                       .status = NDIS_STATUS_FAILURE,
                                                       .event = 0xC0070005,
                                                       .values = {1}},
                                           FailureCase{.name = "UsbConfiguration",
                                                       .fault = Fail("WdfUsbTargetDeviceSelectConfig"),
                                                       .status = NDIS_STATUS_FAILURE,
                                                       .event = 0,
                                                       .values = {}},
                                           FailureCase{.name = "TcbData",
                                                       .fault = Fail("NdisAllocateMemoryWithTagPriority:TcbD"),
                                                       .status = NDIS_STATUS_RESOURCES,
                                                       .event = 0xC0070003,
                                                       .values = {3}},
                                           FailureCase{.name = "RegisterWrites",
                                                       .fault = Fail("qen:ctl:a0", 0),
                                                       .status = NDIS_STATUS_FAILURE,
                                                       .event = 0,
                                                       .values = {}},
                                           FailureCase{.name = "GeneralAttributes",
                                                       .fault = Fail("NdisMSetMiniportAttributes:0x9F", 1, 0xC000009A),
                                                       .status = NDIS_STATUS_RESOURCES,
                                                       .event = 0,
                                                       .values = {}},
                                           FailureCase{.name = "OffloadAttributes",
                                                       .fault = Fail("NdisMSetMiniportAttributes:0xA0", 1, 0xC0000001),
                                                       .status = NDIS_STATUS_FAILURE,
                                                       .event = 0,
                                                       .values = {}}),
                         hf2test::CaseName());

}  // namespace
