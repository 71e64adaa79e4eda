// The transmit path against the controller model and the wire: the bulk-out transfers it builds,
// packing, the command header words, refusals, completions and their counts, cancel and abort,
// failed and timed-out transfers.
#include <algorithm>
#include <deque>

#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "ethernet/qen1200/windows/ndis6/tx/TxCommand.h"
#include "tests/driver/DataPathRun.h"
#include "tests/support/Checks.h"

namespace {

using drivertest::Bytes;
using drivertest::DataPathRun;
using drivertest::PlainFrame;
using drivertest::TestList;

// Reads four bytes as one little-endian word: 3C 00 40 00 gives 0x0040003C. The casts come before
// the shifts so that a top byte of 0x80 or more is not shifted into the sign of an int, and at()
// throws on a transfer too short to hold the word instead of reading past its end.
uint32_t Le32(const Bytes& b, size_t at) {
    return b.at(at) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
}

// Starts from the default configuration and overrides just the named keywords, each as a DWORD. A
// name given twice keeps its last value.
sim::QenConfig WithKeywords(std::initializer_list<std::pair<const char*, uint32_t>> keywords) {
    auto c = drivertest::DefaultQen();
    for (const auto& [k, v] : keywords) c.keywords[k] = sim::RegValue::Dword(v);
    return c;
}

// Looks a list up among the recorded completions by the address of its NET_BUFFER_LIST, so the
// list must still be alive when this is called: a later list at the same address would match the
// old record. The first match wins.
NDIS_STATUS StatusOf(DataPathRun& run, const TestList& l) {
    for (const auto& c : run.Completions())
        if (c.nbl == &l.nbl) return c.status;
    // Pending stands for "no completion recorded", which lets a test assert that a list is still
    // held by the driver.
    return NDIS_STATUS_PENDING;
}

TEST(DataPathTx, OneFrameOnAnIdlePipeGoesOutAloneBehindItsHeader) {
    DataPathRun run;
    // Recording is switched on before the run starts, so that the first transfer is among those
    // compared afterwards.
    run.model->RecordBulkOut();
    Bytes frame = PlainFrame(60);
    run.Run([&](AdapterContext* a) {
        TestList l({frame}, 20);
        run.Send(a, {&l});
        // A failed ASSERT inside the lambda returns from the lambda only; the checks after Run
        // still execute and report on their own.
        ASSERT_TRUE(run.TxIdle(a));
        EXPECT_EQ(StatusOf(run, l), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(a->txFramesCompleted, 1);
        EXPECT_EQ(a->txTcbsSubmitted, 1);
    });
    const auto& out = run.model->BulkOutTransfers();
    ASSERT_EQ(out.size(), 1u);
    // 8 bytes of command header and 60 of frame; a frame alone in its transfer gets no padding
    // behind it.
    ASSERT_EQ(out[0].size(), 68u);
    // The first word reads 0x0040003C: the length 60 (0x3C) sits in its low 20 bits, and bit 22
    // lies above them. The second word is 0 because the list asks for no tag, checksum or large
    // send.
    EXPECT_EQ(Bytes(out[0].begin(), out[0].begin() + 8), (Bytes{0x3C, 0x00, 0x40, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(out[0].begin() + 8, out[0].end()), frame);
    ASSERT_EQ(run.far.frames.size(), 1u);
    EXPECT_EQ(run.far.frames[0], frame);
}

// Lists handed over together are packed back to back at 4-byte boundaries into one transfer.
TEST(DataPathTx, FramesOfOneBurstShareATransferAtAlignedOffsets) {
    DataPathRun run;
    run.model->RecordBulkOut();
    run.Run([&](AdapterContext* a) {
        TestList l1({PlainFrame(61, 1)}), l2({PlainFrame(62, 2)}), l3({PlainFrame(63, 3)});
        run.Send(a, {&l1, &l2, &l3});
        ASSERT_TRUE(run.TxIdle(a));
    });
    const auto& out = run.model->BulkOutTransfers();
    ASSERT_EQ(out.size(), 1u);
    // Each frame starts at the next multiple of 4 after the one before: 8 + 61 = 69, padded to 72;
    // 72 + 8 + 62 = 142, padded to 144; 144 + 8 + 63 = 215. The last frame is not padded, so the
    // total is odd.
    ASSERT_EQ(out[0].size(), 215u);
    // The mask keeps the 20 length bits of the header's first word; the bits above them are not
    // part of the length.
    EXPECT_EQ(Le32(out[0], 0) & 0xFFFFF, 61u);
    EXPECT_EQ(Le32(out[0], 72) & 0xFFFFF, 62u);
    EXPECT_EQ(Le32(out[0], 144) & 0xFFFFF, 63u);
    // The third header begins at 144, so its frame begins at 152 and runs to the end of the
    // transfer.
    EXPECT_EQ(Bytes(out[0].begin() + 152, out[0].end()), PlainFrame(63, 3));
    EXPECT_EQ(run.far.frames.size(), 3u);
}

// A TCB closes when less than 136 bytes are left; a frame that does not fit goes whole into the
// next transfer; with one frame per TCB every frame is a transfer.
TEST(DataPathTx, FullTcbsCloseAndFramesAreNeverSplit) {
    for (const ULONG one : {0u, 1u}) {
        SCOPED_TRACE(one);
        // Each pass has a run of its own, so the recorded transfers and the frames at the far end
        // start empty for both settings of TxOnePktperTcb.
        DataPathRun run(WithKeywords({{"TxBurstMax", 4096}, {"TxOnePktperTcb", one}}));
        run.model->RecordBulkOut();
        std::vector<Bytes> frames;
        for (int i = 0; i < 9; ++i) frames.push_back(PlainFrame(1000, uint8_t(i)));
        run.Run(
            [&](AdapterContext* a) {
                // A deque leaves its elements in place when it grows, so the pointers gathered in
                // chain stay good while more lists are added; a vector could move them. It also
                // has to outlive the wait for idle, since the driver works on these lists until
                // then.
                std::deque<TestList> lists;
                std::vector<TestList*> chain;
                for (const auto& f : frames) chain.push_back(&lists.emplace_back(std::vector<Bytes>{f}));
                run.Send(a, chain);
                ASSERT_TRUE(run.TxIdle(a));
            },
            [](AdapterContext* a) { a->TxBurstMax = 4096; });
        const auto& out = run.model->BulkOutTransfers();
        size_t frameCount = 0;
        for (const auto& t : out) {
            EXPECT_LE(t.size(), 4096u);
            // A frame takes 8 + 1000 = 1008 bytes, already a multiple of 4, so whole frames divide
            // a transfer evenly: 3024 bytes count as 3. A remainder counts as one more, so a frame
            // split over two transfers would push the sum above 9.
            frameCount += t.size() / 1008 + (t.size() % 1008 ? 1 : 0);
            if (one) {
                EXPECT_EQ(t.size(), 1008u);
            }
        }
        EXPECT_EQ(frameCount, 9u);
        if (!one) {
            EXPECT_EQ(out.size(), 3u);  // 4 frames need 4032 bytes: three to a TCB
        }
        // Compares content and order as well as number: closing one TCB and opening the next may
        // not lose, repeat or reorder a frame.
        EXPECT_EQ(run.far.frames, frames);
    }
}

// Three odd frames leave the next one 3 bytes of pad to its 4-byte boundary: a frame that fills
// the rest of the TCB without the pad misses by it and goes whole into another TCB, and nothing
// is written past the end of the first one's buffer.
TEST(DataPathTx, AFrameThatMissesByItsPadGoesIntoTheNextTcb) {
    DataPathRun run(WithKeywords({{"TxBurstMax", 4096}}));
    run.model->RecordBulkOut();
    std::vector<Bytes> frames;
    // 1009 bytes each with the header, padded to 1012: the third ends at 3033.
    for (int i = 0; i < 3; ++i) frames.push_back(PlainFrame(1001, uint8_t(i)));
    // This is 1055 bytes, 1063 with the header. Placed at 3033 it would end exactly at 4096, but
    // its aligned start is 3036, so it would end at 4099, 3 bytes past the buffer. A room check
    // that forgets the pad accepts it.
    frames.push_back(PlainFrame(4096 - 3033 - 8, 3));  // the room after the third, less its header
    run.Run(
        [&](AdapterContext* a) {
            // The first TCB's neighbour in the data area is kept out of use and filled, to be seen
            // untouched.
            TCB* first = &a->tcbArray[0];
            TCB* neighbour = &a->tcbArray[1];
            // The test rests on two facts of the layout, checked here first: the first array
            // element heads the free list, so it is the one expected to be filled, and the two
            // data buffers touch, so that bytes written past the first land at the start of the
            // second.
            ASSERT_EQ(a->freeTcbs.Flink, &first->listEntry);
            ASSERT_EQ(neighbour->dataBuffer, first->dataBuffer + 4096);
            // The free list is changed under tcbLock, as the adapter is already running and its
            // own contexts may use the list.
            NdisAcquireSpinLock(&a->tcbLock);
            RemoveEntryList(&neighbour->listEntry);
            NdisReleaseSpinLock(&a->tcbLock);
            // Filled only after the TCB has left the free list: no send can then pick it up and
            // write frames there, so a changed byte can come only from an overrun.
            std::fill_n(neighbour->dataBuffer, 4096, 0x5C);
            std::deque<TestList> lists;
            std::vector<TestList*> chain;
            for (const auto& f : frames) chain.push_back(&lists.emplace_back(std::vector<Bytes>{f}));
            run.Send(a, chain);
            ASSERT_TRUE(run.TxIdle(a));
            // Counts the bytes that no longer hold the fill value. It runs after the transmit path
            // is idle, when all copying into the first buffer is over.
            EXPECT_EQ(
                std::count_if(neighbour->dataBuffer, neighbour->dataBuffer + 4096, [](UCHAR b) { return b != 0x5C; }),
                0)
                << "bytes of the neighbour's buffer written";
            // The borrowed TCB goes back before the run ends, so that the adapter has its full set
            // again when it is stopped.
            NdisAcquireSpinLock(&a->tcbLock);
            InsertTailList(&a->freeTcbs, &neighbour->listEntry);
            NdisReleaseSpinLock(&a->tcbLock);
        },
        [](AdapterContext* a) { a->TxBurstMax = 4096; });
    const auto& out = run.model->BulkOutTransfers();
    for (const auto& t : out) EXPECT_LE(t.size(), 4096u);
    ASSERT_EQ(out.size(), 2u);
    // The first transfer ends with the third frame: the pad that the fourth would have needed is
    // not sent. The fourth travels alone as 8 + 1055 = 1063 bytes.
    EXPECT_EQ(out[0].size(), 3033u);
    EXPECT_EQ(out[1].size(), 4096u - 3033);
    EXPECT_EQ(run.far.frames, frames);
}

// One input and its expected command words. txMask becomes the adapter's txOffloadDetail, checksum
// and vlan are the per-list information, and offloadBits and wordB are what the builder must
// return.
struct WordsCase {
    const char* name;
    ULONG priorityVlanTag, vlanId, checksum, vlan, txMask;
    ULONG offloadBits, wordB;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case is printed as raw bytes.
void PrintTo(const WordsCase& c, std::ostream* os) { *os << c.name; }
class TxWords : public ::testing::TestWithParam<WordsCase> {};

// Calls the builder directly on a zeroed context, with no adapter running, so it may depend only
// on the fields set here.
TEST_P(TxWords, FollowTheListAndTheAdapter) {
    const auto& c = GetParam();
    AdapterContext a{};
    a.PriorityVlanTag = c.priorityVlanTag;
    // The id in force fills a missing one, not the keyword it replaced.
    a.VlanID = 42;
    // The 42 above is a decoy: a builder that read that field would give 0xA02A where
    // AdapterIdFillsAMissingId expects 0xA005, and would insert a tag in
    // PriorityWithoutIdInsertsNoTag, where no id is in force.
    a.vlanId = c.vlanId;
    a.txOffloadDetail = c.txMask;
    const TxCommandWords w = BuildTxCommandWords(&a, c.checksum, 0, c.vlan);
    EXPECT_EQ(w.offloadBits, c.offloadBits);
    EXPECT_EQ(w.wordB, c.wordB);
    EXPECT_FALSE(w.largeSend);
}

// All 18 low bits set. The cases that expect an offload to be refused clear a single bit of it,
// which ties each refusal to that one bit.
constexpr ULONG kAllTx = 0x3FFFF;
// The tag word packs priority, the one-bit flag and id as 3, 1 and 12 bits: (5, 0, 5) gives 0xA005
// and (1, 1, 12) gives 0x300C. With priority 5 but no id, the word keeps 0xA000 while the tag bits
// 0x1800000 stay clear. For checksums, TCP or UDP sets 0x2000000 and the IPv4 header adds
// 0x4000000.
INSTANTIATE_TEST_SUITE_P(Driver, TxWords,
                         ::testing::Values(WordsCase{.name = "PriorityWithoutIdInsertsNoTag",
                                                     .priorityVlanTag = 1,
                                                     .vlanId = 0,
                                                     .checksum = 0,
                                                     .vlan = Ieee8021QInfo(5, 0, 0),
                                                     .txMask = 0,
                                                     .offloadBits = 0,
                                                     .wordB = 0xA000},
                                           WordsCase{.name = "AdapterIdFillsAMissingId",
                                                     .priorityVlanTag = 1,
                                                     .vlanId = 5,
                                                     .checksum = 0,
                                                     .vlan = Ieee8021QInfo(5, 0, 0),
                                                     .txMask = 0,
                                                     .offloadBits = 0x1800000,
                                                     .wordB = 0xA005},
                                           WordsCase{.name = "ListIdWins",
                                                     .priorityVlanTag = 3,
                                                     .vlanId = 5,
                                                     .checksum = 0,
                                                     .vlan = Ieee8021QInfo(1, 1, 12),
                                                     .txMask = 0,
                                                     .offloadBits = 0x1800000,
                                                     .wordB = 0x300C},
                                           WordsCase{.name = "TagsOffIgnoreTheList",
                                                     .priorityVlanTag = 0,
                                                     .vlanId = 5,
                                                     .checksum = 0,
                                                     .vlan = Ieee8021QInfo(5, 0, 7),
                                                     .txMask = 0,
                                                     .offloadBits = 0,
                                                     .wordB = 0},
                                           WordsCase{
                                               .name = "Ipv4TcpAndHeader",
                                               .priorityVlanTag = 0,
                                               .vlanId = 0,
                                               .checksum = TX_CHECKSUM_IPV4 | TX_CHECKSUM_TCP | TX_CHECKSUM_IP_HEADER,
                                               .vlan = 0,
                                               .txMask = kAllTx,
                                               .offloadBits = 0x6000000,
                                               .wordB = 0},
                                           WordsCase{.name = "Ipv4UdpWithoutHeader",
                                                     .priorityVlanTag = 0,
                                                     .vlanId = 0,
                                                     .checksum = TX_CHECKSUM_IPV4 | TX_CHECKSUM_UDP,
                                                     .vlan = 0,
                                                     .txMask = kAllTx,
                                                     .offloadBits = 0x2000000,
                                                     .wordB = 0},
                                           WordsCase{.name = "Ipv4OffloadNotActive",
                                                     .priorityVlanTag = 0,
                                                     .vlanId = 0,
                                                     .checksum = TX_CHECKSUM_IPV4 | TX_CHECKSUM_TCP,
                                                     .vlan = 0,
                                                     .txMask = kAllTx & ~0x1u,
                                                     .offloadBits = 0,
                                                     .wordB = 0},
                                           WordsCase{.name = "Ipv6Udp",
                                                     .priorityVlanTag = 0,
                                                     .vlanId = 0,
                                                     .checksum = TX_CHECKSUM_IPV6 | TX_CHECKSUM_UDP,
                                                     .vlan = 0,
                                                     .txMask = kAllTx,
                                                     .offloadBits = 0x2000000,
                                                     .wordB = 0},
                                           WordsCase{.name = "Ipv6OffloadOff",
                                                     .priorityVlanTag = 0,
                                                     .vlanId = 0,
                                                     .checksum = TX_CHECKSUM_IPV6 | TX_CHECKSUM_UDP,
                                                     .vlan = 0,
                                                     .txMask = kAllTx & ~0x40u,
                                                     .offloadBits = 0,
                                                     .wordB = 0},
                                           WordsCase{.name = "Ipv6TcpChecksumOff",
                                                     .priorityVlanTag = 0,
                                                     .vlanId = 0,
                                                     .checksum = TX_CHECKSUM_IPV6 | TX_CHECKSUM_TCP,
                                                     .vlan = 0,
                                                     .txMask = kAllTx & ~0x200u,
                                                     .offloadBits = 0,
                                                     .wordB = 0}),
                         hf2test::CaseName());

// The value reported is the TCP payload: frame length less the TCP header's offset less the
// header's own length. The last argument is the header byte whose high four bits count 32-bit
// words, or -1 when it could not be had.
TEST(TxWords, LargeSendCompletionNeverExceedsTheFrame) {
    const ULONG v1 = 1460 | 34u << LSO_OFFSET_SHIFT;
    // 0x50 means 5 words, 20 bytes, so 7000 - 34 - 20 = 6946. 0x80 means 8 words, 32 bytes, giving
    // 6934. With -1 the minimum header of 20 bytes is assumed.
    EXPECT_EQ(LargeSendCompletionInfo(v1, 7000, 0x50), 7000u - 34 - 20);
    EXPECT_EQ(LargeSendCompletionInfo(v1, 7000, 0x80), 7000u - 34 - 32);
    EXPECT_EQ(LargeSendCompletionInfo(v1, 7000, -1), 7000u - 34 - 20);
    // 34 + 60 is more than 40. An unsigned subtraction would wrap to a huge count here, so the
    // result has to stop at 0; the next case does the same through an offset beyond the frame.
    EXPECT_EQ(LargeSendCompletionInfo(v1, 40, 0xF0), 0u);  // a header longer than the frame
    EXPECT_EQ(LargeSendCompletionInfo(1460 | 1023u << LSO_OFFSET_SHIFT, 100, -1), 0u);
    // For version 2 the answer is the version mark alone, with no payload size in it.
    EXPECT_EQ(LargeSendCompletionInfo(v1 | LSO_VERSION_2, 7000, 0x50), LSO_VERSION_2);
}

// One list and the status it must complete with. The status also decides whether a transfer is
// expected on the wire.
struct RefusalCase {
    const char* name;
    size_t length;
    ULONG lso;       // large-send information of the list
    bool lsoActive;  // large send on at the adapter
    NDIS_STATUS status;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
class TxRefusal : public ::testing::TestWithParam<RefusalCase> {};

// *JumboPacket 1514: a frame of 1515 bytes needs large send; the MSS must lie in 8..1500.
TEST_P(TxRefusal, ListsThatCannotBeSentFailAndLeaveNothingOnTheWire) {
    const auto& c = GetParam();
    // Both large-send versions are switched on by keyword, so a case that wants large send off has
    // to clear it at the adapter.
    DataPathRun run(WithKeywords({{"*LsoV2IPv4", 1}, {"*LsoV1IPv4", 1}}));
    run.model->RecordBulkOut();
    run.Run(
        [&](AdapterContext* a) {
            TestList l({PlainFrame(c.length)});
            l.Info(TcpLargeSendNetBufferListInfo, c.lso);
            run.Send(a, {&l});
            // A refused list must leave the path idle too: the queue length has to return to 0
            // whether the frame was sent or failed.
            ASSERT_TRUE(run.TxIdle(a));
            EXPECT_EQ(StatusOf(run, l), c.status);
            EXPECT_EQ(a->txQueueLength, 0);
        },
        [&](AdapterContext* a) {
            // Clears bits 11 to 17 of the offload mask and leaves the others, so the refusal comes
            // from large send alone.
            if (!c.lsoActive) a->txOffloadDetail &= ~0x3F800u;
        });
    const bool sent = c.status == NDIS_STATUS_SUCCESS;
    EXPECT_EQ(run.model->BulkOutTransfers().size(), sent ? 1u : 0u);
    if (sent && c.lso) {
        // The high half of the second command word carries the segment size, 1400 for
        // JumboPlusOneLargeSend. The mask strips the bits above the size in the list's
        // information. Without large send there is no size to compare.
        EXPECT_EQ(Le32(run.model->BulkOutTransfers()[0], 4) >> 16, c.lso & 0xFFFFF);
    }
}

// Each limit is tried on both sides: 1514 and 1515 bytes, 7 and 8, 1500 and 1501. Mss1500 passes
// with a frame of only 1000 bytes, so the segment size is judged by its range and not against the
// length. BeyondTheTcb has a valid segment size and fails on its length.
INSTANTIATE_TEST_SUITE_P(
    Driver, TxRefusal,
    ::testing::Values(
        RefusalCase{.name = "Jumbo", .length = 1514, .lso = 0, .lsoActive = true, .status = NDIS_STATUS_SUCCESS},
        RefusalCase{.name = "JumboPlusOne", .length = 1515, .lso = 0, .lsoActive = true, .status = NDIS_STATUS_FAILURE},
        RefusalCase{.name = "JumboPlusOneLargeSend",
                    .length = 1515,
                    .lso = 1400,
                    .lsoActive = true,
                    .status = NDIS_STATUS_SUCCESS},
        RefusalCase{.name = "Mss7", .length = 1000, .lso = 7, .lsoActive = true, .status = NDIS_STATUS_FAILURE},
        RefusalCase{.name = "Mss8", .length = 1000, .lso = 8, .lsoActive = true, .status = NDIS_STATUS_SUCCESS},
        RefusalCase{.name = "Mss1500", .length = 1000, .lso = 1500, .lsoActive = true, .status = NDIS_STATUS_SUCCESS},
        RefusalCase{.name = "Mss1501", .length = 1000, .lso = 1501, .lsoActive = true, .status = NDIS_STATUS_FAILURE},
        RefusalCase{
            .name = "LargeSendOff", .length = 3000, .lso = 1400, .lsoActive = false, .status = NDIS_STATUS_FAILURE},
        RefusalCase{.name = "LargeSendOffV2",
                    .length = 3000,
                    .lso = 1400 | LSO_VERSION_2,
                    .lsoActive = false,
                    .status = NDIS_STATUS_FAILURE},
        RefusalCase{
            .name = "BeyondTheTcb", .length = 70000, .lso = 1400, .lsoActive = true, .status = NDIS_STATUS_FAILURE}),
    hf2test::CaseName());

TEST(DataPathTx, ListsWithoutBuffersOrUnmappableBuffersFailAlone) {
    DataPathRun run;
    // Fails the second mapping call. The list without buffers has nothing to map, so the first
    // call belongs to good and the second to unmapped; changing the order of the lists below moves
    // the fault to another one.
    run.machine.faults.Add(sim::FailCall("MmGetSystemAddressForMdlSafe", 0, 2));
    run.Run([&](AdapterContext* a) {
        TestList empty({}), good({PlainFrame(100, 1)}), unmapped({PlainFrame(100, 2)}), after({PlainFrame(100, 3)});
        run.Send(a, {&empty, &good, &unmapped, &after});
        ASSERT_TRUE(run.TxIdle(a));
        EXPECT_EQ(StatusOf(run, empty), NDIS_STATUS_FAILURE);
        EXPECT_EQ(StatusOf(run, good), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(StatusOf(run, unmapped), NDIS_STATUS_FAILURE);
        EXPECT_EQ(StatusOf(run, after), NDIS_STATUS_SUCCESS);
        // The lists are counted as well as completed: a refused list adds to the failed count and
        // not to the completed one.
        EXPECT_EQ(a->txListsFailed, 2);
        EXPECT_EQ(a->txListsCompleted, 2);
    });
    EXPECT_EQ(run.far.frames, (std::vector<Bytes>{PlainFrame(100, 1), PlainFrame(100, 3)}));
}

// Pause clears transmit-ready as well: the send must still answer paused.
TEST(DataPathTx, SendsWhilePausedCompletePausedAtTheFlagsLevel) {
    DataPathRun run;
    run.Run([&](AdapterContext* a) {
        // The state is set by hand instead of through a pause, so that only the send handler's own
        // checks are under test.
        a->pauseState = PAUSE_STATE_PAUSED;
        ClearFlags(a, FLAG_TX_READY);
        TestList l1({PlainFrame(60)}), l2({PlainFrame(60)});
        // A lock of the test's own, guarding nothing: taking it raises the context to dispatch
        // level, which the flag passed to Send promises.
        NDIS_SPIN_LOCK lock;
        NdisAllocateSpinLock(&lock);
        NdisAcquireSpinLock(&lock);  // the stack sends at dispatch level
        run.Send(a, {&l1, &l2}, NDIS_SEND_FLAGS_DISPATCH_LEVEL);
        NdisReleaseSpinLock(&lock);
        NdisFreeSpinLock(&lock);
        // Read at once, with no wait: a paused adapter must complete the lists within the send
        // call itself, and with the dispatch-level flag, since the caller is still at that level.
        const auto c = run.Completions();
        ASSERT_EQ(c.size(), 2u);
        for (const auto& x : c) {
            EXPECT_EQ(x.status, NDIS_STATUS_PAUSED);
            EXPECT_EQ(x.flags, NDIS_SEND_COMPLETE_FLAGS_DISPATCH_LEVEL);
        }
        EXPECT_EQ(a->txListsPaused, 2);
        a->pauseState = PAUSE_STATE_RUNNING;
        TestList l3({PlainFrame(60)});
        run.Send(a, {&l3});
        // l1 and l2 are still in scope, so l3 has an address of its own and cannot match one of
        // their completions.
        EXPECT_EQ(StatusOf(run, l3), NDIS_STATUS_FAILURE);  // running, but transmit is not ready
    });
}

// Lists still on the send queue (the send work item held off) are cancelled by id or aborted; a
// list already being packed is not; the queue length comes back to 0 on every path.
TEST(DataPathTx, CancelAndAbortCompleteQueuedListsAndBalanceTheQueueLength) {
    DataPathRun run;
    run.model->RecordBulkOut();
    int one = 1, two = 2;
    run.Run([&](AdapterContext* a) {
        // The send handler then sees a work item already queued and starts none, so the lists stay
        // on the queue for the calls below.
        InterlockedExchange(&a->sendQueued, 1);  // as if a send work item were queued
        TestList c1({PlainFrame(60, 1), PlainFrame(60, 2)}), keep({PlainFrame(60, 3)}), c2({PlainFrame(60, 4)}),
            other({PlainFrame(60, 5)}), started({PlainFrame(60, 6), PlainFrame(60, 7)});
        NDIS_SET_NET_BUFFER_LIST_CANCEL_ID(&c1.nbl, &one);
        NDIS_SET_NET_BUFFER_LIST_CANCEL_ID(&c2.nbl, &one);
        NDIS_SET_NET_BUFFER_LIST_CANCEL_ID(&other.nbl, &two);
        NDIS_SET_NET_BUFFER_LIST_CANCEL_ID(&started.nbl, &one);
        run.Send(a, {&c1, &keep, &c2, &other, &started});
        // The queue length counts frames, not lists: 2 + 1 + 1 + 1 + 2 = 7.
        EXPECT_EQ(a->txQueueLength, 7);
        // Moves the list's next buffer on to its second frame, the state of a list whose first
        // frame is already packed. It carries the cancelled id as well, so only this progress
        // keeps it from being cancelled.
        SendNextBuffer(&started.nbl) = NET_BUFFER_NEXT_NB(NET_BUFFER_LIST_FIRST_NB(&started.nbl));
        MiniportCancelSend(a, &one);
        EXPECT_EQ(StatusOf(run, c1), NDIS_STATUS_REQUEST_ABORTED);
        EXPECT_EQ(StatusOf(run, c2), NDIS_STATUS_REQUEST_ABORTED);
        EXPECT_EQ(StatusOf(run, started), NDIS_STATUS_PENDING);
        EXPECT_EQ(a->txListsCancelled, 2);
        // c1 took 2 frames with it and c2 one, so 7 - 3 = 4 remain: one in keep, one in other and
        // two in started.
        EXPECT_EQ(a->txQueueLength, 4);
        // Unlike cancel, the abort looks at neither the id nor the progress: the list already
        // started fails with the rest.
        AbortQueuedSends(a);
        EXPECT_EQ(StatusOf(run, keep), NDIS_STATUS_FAILURE);
        EXPECT_EQ(StatusOf(run, other), NDIS_STATUS_FAILURE);
        EXPECT_EQ(StatusOf(run, started), NDIS_STATUS_FAILURE);
        EXPECT_EQ(a->txQueueLength, 0);
        // Undoes the pretence before the run ends; left at 1, it would keep a later send from
        // queuing its work item.
        InterlockedExchange(&a->sendQueued, 0);
    });
    EXPECT_TRUE(run.model->BulkOutTransfers().empty());
}

TEST(DataPathTx, OneCompletionCallPerListWhenAsked) {
    for (const ULONG single : {0u, 1u}) {
        DataPathRun run(WithKeywords({{"SingleNblPerTxComplete", single}}));
        run.Run([&](AdapterContext* a) {
            TestList l1({PlainFrame(60, 1)}), l2({PlainFrame(60, 2)}), l3({PlainFrame(60, 3)});
            run.Send(a, {&l1, &l2, &l3});
            ASSERT_TRUE(run.TxIdle(a));
        });
        const auto c = run.Completions();
        ASSERT_EQ(c.size(), 3u);
        // Completions carry the number of the call that delivered them. By default the three lists
        // come back chained in one call; with the keyword each neighbouring pair must come from
        // different calls.
        EXPECT_EQ(c[0].call == c[1].call, single == 0);
        EXPECT_EQ(c[1].call == c[2].call, single == 0);
    }
}

// A fault on the bulk-out transfer and whether it must lead to USB recovery.
struct FailureCase {
    const char* name;
    sim::FaultRule fault;
    bool recovery;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
class TxFailure : public ::testing::TestWithParam<FailureCase> {};

// Takes the rule that FailCall builds and replaces just its action, so the rest of the rule stays
// as for a plain failure.
sim::FaultRule Action(std::string call, std::string action) {
    auto r = sim::FailCall(std::move(call));
    r.action = std::move(action);
    return r;
}

// A failed transfer clears transmit-ready and drops its frames; a stall and a time-out (the
// framework's own cancel after 30 s) start USB recovery, so transmit is not left dead.
TEST_P(TxFailure, ClearsTransmitReadyAndStartsRecoveryUnlessRemoved) {
    const auto& c = GetParam();
    DataPathRun run;
    run.machine.faults.Add(c.fault);
    run.Run([&](AdapterContext* a) {
        TestList l({PlainFrame(60)});
        run.Send(a, {&l});
        // Both conditions are needed: before the work item packs the frame nothing is in flight
        // yet, but the queue length is still 1. The limit of 40 s leaves room for the 30 s
        // time-out.
        ASSERT_TRUE(run.WaitFor([a] { return a->inFlightTcbCount == 0 && a->txQueueLength == 0; }, 40000));
        // The list completes when its frame has been copied into the TCB, before the transfer's
        // outcome is known. The loss therefore shows in txFramesFailed and not in the list's
        // status.
        EXPECT_EQ(StatusOf(run, l), NDIS_STATUS_SUCCESS);  // completed once copied
        EXPECT_EQ(a->txFramesFailed, 1);
        EXPECT_EQ(a->workQueuedCount[WORK_USB_RECOVERY] > 0, c.recovery);
        // Recovery restarts the path; without it, transmit stays closed.
        ASSERT_TRUE(run.WaitFor([a] { return ReadNoFence(&a->usbRecoveryQueued) == 0; }, 60000));
        // Waiting for recovery first matters: until it has restarted the path, transmit-ready is
        // clear in every case. After a removal nothing was queued, so that wait ends at once and
        // the flag stays clear.
        EXPECT_EQ(TestFlags(a, FLAG_TX_READY), c.recovery);
    });
}

INSTANTIATE_TEST_SUITE_P(Driver, TxFailure,
                         ::testing::Values(FailureCase{"Stall", sim::FailCall("qen:bulk-out"), true},
                                           FailureCase{"TimedOut", Action("qen:bulk-out", "timeout"), true},
                                           FailureCase{"Removed", Action("qen:bulk-out", "gone"), false}),
                         hf2test::CaseName());

// The drain's own abort of a TCB on the wire starts no recovery.
TEST(DataPathTx, DrainAbortsWithoutRecovery) {
    DataPathRun run;
    // The time-out rule keeps the transfer on the wire long enough for the drain to find it there
    // and abort it.
    run.machine.faults.Add(Action("qen:bulk-out", "timeout"));
    run.Run([&](AdapterContext* a) {
        TestList l({PlainFrame(60)});
        run.Send(a, {&l});
        // The drain must meet a TCB in flight; called earlier, it could find the frame still on
        // the queue and the abort would go untested.
        ASSERT_TRUE(run.WaitFor([a] { return a->inFlightTcbCount == 1 && a->txQueueLength == 0; }));
        EXPECT_EQ(DrainTransmit(a), 0u);
        EXPECT_EQ(a->inFlightTcbCount, 0);
        EXPECT_EQ(a->workQueuedCount[WORK_USB_RECOVERY], 0);
        // The drain leaves transmit closed. Starting it again and sending one more frame shows
        // that the aborted TCB did no lasting harm.
        EXPECT_EQ(StartTransmit(a), 0u);
        TestList again({PlainFrame(60, 9)});
        run.Send(a, {&again});
        ASSERT_TRUE(run.TxIdle(a));
        EXPECT_EQ(StatusOf(run, again), NDIS_STATUS_SUCCESS);
    });
    // Only the second frame arrives: the aborted one is dropped, not sent again.
    EXPECT_EQ(run.far.frames, (std::vector<Bytes>{PlainFrame(60, 9)}));
}

}  // namespace

namespace {

// With a TCB on the wire, the frames that follow collect in one partial TCB and go out together
// when the first transfer completes.
TEST(DataPathTx, FramesWaitInAPartialTcbWhileOneIsOnTheWire) {
    DataPathRun run;
    run.model->RecordBulkOut();
    // Holds the first bulk-out transfer until the test releases it, so the pipe stays busy for as
    // long as the test needs.
    run.machine.faults.Add(sim::FailCall("usb:hold-out"));
    run.Run([&](AdapterContext* a) {
        TestList first({PlainFrame(60, 1)});
        run.Send(a, {&first});
        ASSERT_TRUE(run.WaitFor([a] { return a->inFlightTcbCount == 1 && a->txQueueLength == 0; }));
        TestList l1({PlainFrame(61, 2)}), l2({PlainFrame(62, 3)});
        run.Send(a, {&l1});
        // Waiting for the queue to empty between the two sends makes the driver pack them in
        // separate passes. The second pass must then add to the partial TCB left by the first, not
        // open another.
        ASSERT_TRUE(run.WaitFor([a] { return a->txQueueLength == 0; }));
        run.Send(a, {&l2});
        ASSERT_TRUE(run.WaitFor([a] { return a->txQueueLength == 0; }));
        EXPECT_EQ(a->partialTcbCount, 1);
        // The held transfer has not reached the model, and the partial TCB must not be submitted
        // ahead of it.
        EXPECT_EQ(run.model->BulkOutTransfers().size(), 0u);
        EXPECT_EQ(wdkstandin::ReleaseHeldTransfers(), 1u);
        ASSERT_TRUE(run.TxIdle(a));
    });
    const auto& out = run.model->BulkOutTransfers();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].size(), 68u);
    EXPECT_EQ(out[1].size(), 142u);  // 61 + 8, padded to 72, then 62 + 8
    EXPECT_EQ(run.far.frames, (std::vector<Bytes>{PlainFrame(60, 1), PlainFrame(61, 2), PlainFrame(62, 3)}));
}

// Lists queued behind busy TCBs when the cable is pulled: the completions' send work runs while
// the link is gone and packs nothing; the link's return sends them, with no new send to start it.
TEST(DataPathTx, ListsQueuedAtACablePullGoOutWhenTheLinkComesBack) {
    // Two TCBs with one frame each: two held transfers use up all of them, and every later list
    // has to wait on the queue.
    DataPathRun run(WithKeywords({{"MaxTCBs", 2}, {"TxOnePktperTcb", 1}}));
    for (int nth : {1, 2}) run.machine.faults.Add(sim::FailCall("usb:hold-out", 31, nth));
    std::vector<Bytes> frames;
    // Length and content both differ from frame to frame, 60 to 67 bytes, so a swapped or repeated
    // frame shows in the final comparison.
    for (uint8_t i = 0; i < 8; ++i) frames.push_back(PlainFrame(60 + i, i));
    // Outside the run: the stop that ends it aborts what is still queued.
    std::deque<TestList> lists;
    for (const auto& f : frames) lists.emplace_back(std::vector<Bytes>{f});
    run.Run([&](AdapterContext* a) {
        for (size_t i = 0; i < 2; ++i) run.Send(a, {&lists[i]});
        // The other lists are sent only after both TCBs are on the wire; that makes the queue
        // length exactly 8 - 2 = 6.
        ASSERT_TRUE(run.WaitFor([a] { return ReadNoFence(&a->inFlightTcbCount) == 2; }));
        for (size_t i = 2; i < lists.size(); ++i) run.Send(a, {&lists[i]});
        EXPECT_EQ(ReadNoFence(&a->txQueueLength), 6);

        // The flag alone changes nothing for the queue; UpdateLinkState is what acts on it, here
        // and again when the link returns.
        SetFlags(a, FLAG_MEDIA_DISCONNECTED);
        UpdateLinkState(a);
        // Taken before the transfers are released. sendQueued is 0 both before the completions
        // queue their work and after it has run, and only a higher run count tells the two apart.
        const LONG sendRuns = ReadNoFence(&a->workRunCount[WORK_SEND]);
        EXPECT_EQ(wdkstandin::ReleaseHeldTransfers(), 2u);
        // The completions' send work has run.
        ASSERT_TRUE(run.WaitFor([a, sendRuns] {
            return ReadNoFence(&a->inFlightTcbCount) == 0 && ReadNoFence(&a->sendQueued) == 0 &&
                   ReadNoFence(&a->workRunCount[WORK_SEND]) > sendRuns;
        }));
        EXPECT_EQ(ReadNoFence(&a->txQueueLength), 6) << "nothing is packed while the link is gone";

        ClearFlags(a, FLAG_MEDIA_DISCONNECTED);
        UpdateLinkState(a);
        ASSERT_TRUE(run.TxIdle(a)) << "the queued lists wait for the next send";
        // Includes the two lists whose frames were held: they were copied before the pull and
        // their transfers completed after it.
        for (const auto& l : lists) EXPECT_EQ(StatusOf(run, l), NDIS_STATUS_SUCCESS);
    });
    EXPECT_EQ(run.far.frames, frames);
}

// The controller's MAC sides and FIFOs take their time to stop: the driver waits them out (the
// bench holds each stop at work for two reads, the driver sleeping 10 ms between its polls), and a
// stop or a FIFO reset that does not finish in the driver's reads fails the operation.
struct UnitCase {
    const char* name;
    // Points at the unit time to change, or is null to keep the bench's times. The expected
    // results below are the functions' return values: 0 for success, 1 for failure.
    uint32_t sim::QenUnitTimes::*unit;
    uint32_t reads;
    ULONG stopTx, stopRx, resetTx, resetRx;
};

TEST(DataPathControl, StopsAreWaitedOutAndAUnitThatDoesNotFinishFails) {
    constexpr uint32_t kNever = sim::QenUnitTimes::kNever;
    // The table shows which operation waits for which unit. A MAC stop that hangs fails all three
    // stops; a FIFO stop that hangs fails StopTransmit and StopAndResetReceive but not
    // StopReceive. For a reset even one busy read is a failure, while the stops tolerate the
    // bench's two.
    const UnitCase cases[] = {
        {.name = "the bench's times",
         .unit = nullptr,
         .reads = 0,
         .stopTx = 0,
         .stopRx = 0,
         .resetTx = 0,
         .resetRx = 0},
        {.name = "a MAC stop never ends",
         .unit = &sim::QenUnitTimes::macStop,
         .reads = kNever,
         .stopTx = 1,
         .stopRx = 1,
         .resetTx = 0,
         .resetRx = 1},
        {.name = "a FIFO stop never ends",
         .unit = &sim::QenUnitTimes::fifoStop,
         .reads = kNever,
         .stopTx = 1,
         .stopRx = 0,
         .resetTx = 0,
         .resetRx = 1},
        {.name = "a FIFO reset still at work when read",
         .unit = &sim::QenUnitTimes::fifoReset,
         .reads = 1,
         .stopTx = 0,
         .stopRx = 0,
         .resetTx = 1,
         .resetRx = 1},
        {.name = "a FIFO reset never ends",
         .unit = &sim::QenUnitTimes::fifoReset,
         .reads = kNever,
         .stopTx = 0,
         .stopRx = 0,
         .resetTx = 1,
         .resetRx = 1},
    };
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(c.name);
        DataPathRun run;
        run.Run([&](AdapterContext* a) {
            if (c.unit) {
                run.WithModel([&](sim::QenDevice& m) {
                    // Copies the times in force and changes one of them, so the other units keep
                    // the bench's values and a failure can be put down to the one unit.
                    sim::QenUnitTimes t = m.Config().units;
                    t.*c.unit = c.reads;
                    m.SetUnitTimes(t);
                });
            }
            const uint64_t t0 = run.kernel.NowMs();
            EXPECT_EQ(StopTransmit(a), c.stopTx);
            if (!c.unit) {
                // Two polls each for two units, 10 ms apart, make at least 40 ms. The hanging
                // cases are left out, as their time depends on when the driver gives up.
                EXPECT_GE(run.kernel.NowMs() - t0, 40u) << "two polls for the FIFO, two for the MAC";
            }
            EXPECT_EQ(StopReceive(a), c.stopRx);
            // Follows StopTransmit, so the FIFO is reset while transmit is stopped.
            EXPECT_EQ(ResetTxFifo(a), c.resetTx);
            // Both sides must start again even after a stop or reset that failed. Receive has to
            // be running here, or the combined stop and reset below would have nothing to stop.
            ASSERT_EQ(StartTransmit(a), 0u);
            ASSERT_EQ(StartReceive(a), 0u);
            EXPECT_EQ(StopAndResetReceive(a), c.resetRx);
            // Receive is left running, so the end of the run begins from the usual state.
            ASSERT_EQ(StartReceive(a), 0u);
        });
    }
}

}  // namespace
