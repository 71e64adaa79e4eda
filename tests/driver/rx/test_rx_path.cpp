// The receive path against the controller model: transfers of one and several frames in both
// layouts, the order of completions, the acceptance filter, checksum and VLAN information,
// corrupt, cut, runt and too long frames, failed transfers, and the captures off the wire.
#include "ethernet/qen1200/windows/ndis6/rx/RxFrame.h"
#include "tests/driver/DataPathRun.h"
#include "tests/sim/kernel/KernelRun.h"
#include "tests/sim/wire/DataPathKit.h"
#include "tests/support/Checks.h"

namespace {

using drivertest::Bytes;
using drivertest::DataPathRun;
using drivertest::PlainFrame;

// Appends the low n bytes of v, lowest first, and drops the rest: 0xC000 with n = 2 appends 00 C0.
void PutLe(Bytes& b, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// One receive header and its frame with a (test-made) check sequence, at the next 4-byte boundary.
void AddEntry(Bytes& t, const Bytes& frame, bool countsWordC, uint32_t a = 0, uint32_t b = 0, uint16_t c = 0,
              int lengthDelta = 0) {
    // The pad goes in front of an entry, never behind it: after a first entry of 74 bytes the next
    // starts at 76, while a transfer's last entry ends without padding. An empty transfer gets
    // none.
    t.resize((t.size() + 3) & ~size_t(3), 0);
    // The length field covers the frame and its 4 check bytes, and in the other layout also the 2
    // bytes of word C: a 60-byte frame gives 64 or 66.
    const size_t l = frame.size() + 4 + (countsWordC ? 2 : 0);
    // The length takes the low 14 bits of word A, and whatever a carries there is masked off, so a
    // brings in only status bits. lengthDelta makes the field lie while the bytes stay as they
    // are; a negative delta works too, as the unsigned sum wraps back.
    PutLe(t, (a & ~0x3FFFu) | ((l + lengthDelta) & 0x3FFF), 4);
    PutLe(t, b, 4);
    // The words take 4, 4 and 2 bytes, so the header is 10 bytes and the frame begins at offset
    // 10, not at a multiple of 4.
    PutLe(t, c, 2);
    t.insert(t.end(), frame.begin(), frame.end());
    PutLe(t, dpkit::Crc(frame, 0, frame.size()), 4);
}

// Starts from the default controller and overrides the given keywords. The revision matters
// because it decides which of the two receive layouts the driver expects.
sim::QenConfig Config(uint32_t revision, std::initializer_list<std::pair<const char*, uint32_t>> keywords = {}) {
    auto c = drivertest::DefaultQen();
    c.revision = revision;
    for (const auto& [k, v] : keywords) c.keywords[k] = sim::RegValue::Dword(v);
    return c;
}

// Returns the lists the stack holds on every poll, because RCBs lent with them could otherwise run
// out before all frames are up. It also waits for the queue of completed RCBs to drain, so
// transfers that yield no frame have been dealt with. More frames than asked for satisfy it too;
// callers check exact counts themselves.
bool Receive(DataPathRun& run, AdapterContext* a, size_t frames) {
    return run.WaitFor([&] {
        run.ReturnHeld(a);
        return run.Indicated().size() >= frames && a->completedRcbCount == 0;
    });
}

// The parameter is the controller revision.
class OneFrame : public ::testing::TestWithParam<uint32_t> {};

// With one frame per RCB the lengths must agree with the transfer exactly; one that does not is
// dropped with its event and counted as corrupt.
TEST(DataPathRx, OneFramePerRcbChecksTheLength) {
    DataPathRun run(Config(27, {{"RxOnePktperRcb", 1}}));
    run.Run([&](AdapterContext* a) {
        Bytes bad, good;
        // Declares 66 bytes where the transfer holds 64 behind its header.
        AddEntry(bad, PlainFrame(60), false, 0, 0, 0, 2);
        AddEntry(good, PlainFrame(60, 5), false);
        run.QueueIn(bad);
        run.QueueIn(good);
        // Only the good frame is waited for. It was queued after the bad one and indications keep
        // transfer order, so the bad one has been judged by then.
        ASSERT_TRUE(Receive(run, a, 1));
        EXPECT_EQ(a->rxCorruptCount, 1);
    });
    ASSERT_EQ(run.kernel.Events().size(), 1u);
    EXPECT_EQ(run.kernel.Events()[0].id, 0x80070049u);
    // The event reports the declared length, 66, beside the size of the transfer, 74 = 10 + 60 +
    // 4.
    EXPECT_EQ(run.kernel.Events()[0].values, (std::vector<uint32_t>{0, 66, 74}));
    ASSERT_EQ(run.Indicated().size(), 1u);
    EXPECT_EQ(run.Indicated()[0].bytes, PlainFrame(60, 5));
}

// A transfer of exactly one 64-byte frame (74 bytes with its header) is indicated from the RCB's
// own list: one call, one list, a data length of 60.
TEST_P(OneFrame, IsIndicatedStraightFromTheRcb) {
    const uint32_t revision = GetParam();
    // Revisions 1 to 26 count word C in the length; 27 and 0 do not.
    const bool countsC = revision >= 1 && revision <= 26;
    DataPathRun run(Config(revision));
    const Bytes frame = PlainFrame(60, 3);
    run.Run([&](AdapterContext* a) {
        Bytes t;
        AddEntry(t, frame, countsC);
        // The size is the same in both layouts: word C is there either way, and only the length
        // field differs.
        ASSERT_EQ(t.size(), countsC ? 74u : 74u);
        run.QueueIn(t);
        ASSERT_TRUE(Receive(run, a, 1));
        const auto ind = run.Indications();
        ASSERT_EQ(ind.size(), 1u);
        EXPECT_EQ(ind[0].count, 1u);
        // The dispatch flag is masked out, as it depends on where the indication ran, which is not
        // the subject here. A call with a single list carries 0x500.
        EXPECT_EQ(ind[0].flags & ~ULONG{NDIS_RECEIVE_FLAGS_DISPATCH_LEVEL}, 0x500u);
        // The stack sees 60 bytes: neither the header nor the 4 check bytes go up with the frame.
        EXPECT_EQ(ind[0].frames[0].bytes, frame);
        bool own = false;
        // A frame that was not copied travels in the net buffer list of one of the adapter's RCBs,
        // so the indicated list must be found in the array.
        for (ULONG i = 0; i < a->MaxRCBs; ++i) own = own || a->rcbArray[i].netBufferList == ind[0].frames[0].nbl;
        EXPECT_TRUE(own) << "no copy";
        EXPECT_EQ(a->rxFramesIndicated, 1);
        // The return is waited for rather than read at once, since its counters may settle after
        // Receive has seen the frame.
        ASSERT_TRUE(run.WaitFor([a] { return a->rxListsReturned == 1 && a->heldRcbCount == 0; }));
    });
}
// Revision 5 stands for the layout that counts word C, 27 and 0 for the one that does not.
INSTANTIATE_TEST_SUITE_P(Driver, OneFrame, ::testing::Values(5u, 27u, 0u));

// Several frames in one transfer are copied into packet entries and indicated in one call (or
// one call each), whatever the layout.
TEST(DataPathRx, SeveralFramesOfATransferAreIndicatedTogether) {
    // Both settings must deliver the same frames in the same order; only the number of calls and
    // their flags may differ.
    for (const ULONG single : {0u, 1u}) {
        SCOPED_TRACE(single);
        DataPathRun run(Config(27, {{"SingleNblPerRxIndicate", single}}));
        // The sizes make the entries end off the 4-byte boundary with different pads: the first
        // ends at 74 and the second starts at 76, ends at 151, and the third starts at 152.
        std::vector<Bytes> frames = {PlainFrame(60, 1), PlainFrame(61, 2), PlainFrame(1514, 3)};
        run.Run([&](AdapterContext* a) {
            Bytes t;
            for (const auto& f : frames) AddEntry(t, f, false);
            run.QueueIn(t);
            ASSERT_TRUE(Receive(run, a, 3));
        });
        const auto ind = run.Indications();
        ASSERT_EQ(ind.size(), single ? 3u : 1u);
        // Each call with one list carries 0x500, as for a frame straight from its RCB; the one
        // call with three lists carries 0x400.
        for (const auto& i : ind)
            EXPECT_EQ(i.flags & ~ULONG{NDIS_RECEIVE_FLAGS_DISPATCH_LEVEL}, single ? 0x500u : 0x400u);
        std::vector<Bytes> got;
        for (const auto& f : run.Indicated()) got.push_back(f.bytes);
        EXPECT_EQ(got, frames);
    }
}

// A transfer that lends exactly the pool's last packet entries: the indication that takes the last
// one carries the resources flag, so the stack copies and the entries are the driver's again when it
// returns; the next transfer is indicated at once although the stack keeps all it was lent.
TEST(DataPathRx, TheIndicationThatTakesTheLastPacketEntryLendsNothing) {
    constexpr ULONG kPackets = 8;  // as many as RCBs: the fewest the keywords keep
    for (const ULONG single : {0u, 1u}) {
        SCOPED_TRACE(single);
        // The packet pool is as small as the number of RCBs, so a single transfer can use it up.
        DataPathRun run(
            Config(27, {{"MaxRCBs", kPackets}, {"MaxRxPkts", kPackets}, {"SingleNblPerRxIndicate", single}}));
        run.Run([&](AdapterContext* a) {
            // The test counts on the pool's exact size, so a keyword adjusted by the driver must
            // stop it here.
            ASSERT_EQ(a->MaxRxPkts, kPackets);
            Bytes first, next;
            // Eight frames of 60 to 67 bytes take all eight packet entries.
            for (uint8_t i = 0; i < kPackets; ++i) AddEntry(first, PlainFrame(60 + i, i), false);
            for (uint8_t i = 0; i < 2; ++i) AddEntry(next, PlainFrame(80 + i, uint8_t(0x10 + i)), false);
            // The stack keeps what it is given: nothing is returned until the run ends.
            run.QueueIn(first);
            // Waits directly instead of through Receive, which would return the held lists and
            // refill the pool.
            ASSERT_TRUE(run.WaitFor([&] { return run.Indicated().size() >= kPackets; }));
            const auto ind = run.Indications();
            ASSERT_EQ(ind.size(), single ? kPackets : 1u);
            // The resources flag belongs on the last indication and no other. With one call per
            // frame that is the eighth; with one call for the whole transfer it is that call.
            for (size_t i = 0; i < ind.size(); ++i)
                EXPECT_EQ((ind[i].flags & NDIS_RECEIVE_FLAGS_RESOURCES) != 0, i + 1 == ind.size())
                    << "indication " << i;
            // With single lists, seven entries stay with the stack and the flagged eighth is back.
            // In one flagged call all eight come back, so none is lent.
            EXPECT_EQ(ReadNoFence(&a->packetsLent), single ? LONG{kPackets - 1} : 0) << "the flagged lists came back";
            run.QueueIn(next);
            // With single lists only one entry is free now, yet two frames must get through: the
            // first takes it, is flagged and gives it back, and the second uses it again. A driver
            // that had lent the last entry would run into the 2000 limit.
            EXPECT_TRUE(run.WaitFor([&] { return run.Indicated().size() >= kPackets + 2; }, 2000))
                << "the next transfer waited for the stack";
        });
    }
}

// With a single RCB, lending its list would leave nothing to receive into until the stack returned
// it, so even a lone frame is copied into a packet entry.
TEST(DataPathRx, WithOneRcbEveryTransferIsCopied) {
    DataPathRun run(Config(27, {{"MaxRCBs", 1}}));
    run.Run([&](AdapterContext* a) {
        Bytes t;
        AddEntry(t, PlainFrame(100), false);
        run.QueueIn(t);
        ASSERT_TRUE(Receive(run, a, 1));
        const auto f = run.Indicated();
        ASSERT_EQ(f.size(), 1u);
        // The array has just this one RCB, so a list other than its own proves the copy.
        EXPECT_NE(f[0].nbl, a->rcbArray[0].netBufferList);
        EXPECT_EQ(f[0].bytes, PlainFrame(100));
    });
}

// Completions run in an order the seed picks; indications keep the order of the transfers.
TEST(DataPathRx, CompletionsInAnyOrderAreIndicatedInTransferOrder) {
    // Each seed gives another order of completions. Ten transfers over four RCBs also make RCBs
    // come round again, so the ordering has to hold across their reuse.
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        DataPathRun run(Config(27, {{"MaxRCBs", 4}}), seed);
        std::vector<Bytes> frames;
        run.Run([&](AdapterContext* a) {
            for (int i = 0; i < 10; ++i) {
                // Each frame differs in length and content, so the comparison below catches a
                // swap, a loss and a duplicate alike.
                frames.push_back(PlainFrame(60 + i, uint8_t(i)));
                Bytes t;
                AddEntry(t, frames.back(), false);
                run.QueueIn(t);
            }
            ASSERT_TRUE(Receive(run, a, frames.size()));
        });
        std::vector<Bytes> got;
        for (const auto& f : run.Indicated()) got.push_back(f.bytes);
        EXPECT_EQ(got, frames);
    }
}

// The receive path restarts while completions of its last round are still to come (each stalls up
// to 3 s, beyond the drain's bound): the sequence numbers go back to 0 under them. A late
// completion of the old round neither takes the reorder slot of the new RCB of its number nor
// stops the new round: every frame of the new round is indicated, in order.
TEST(DataPathRx, CompletionsThatOutliveTheDrainLeaveTheNextRoundWhole) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        DataPathRun run(Config(27, {{"MaxRCBs", 8}}), seed);
        std::vector<Bytes> frames;
        LONG late = 0;
        // Numbers the frames through both bursts by the size of the list: the first has 60 bytes,
        // the seventh, which opens the second burst, 66. No two are alike, so a frame from the
        // wrong place cannot pass unnoticed.
        const auto arrive = [&](int n) {
            for (int i = 0; i < n; ++i) {
                frames.push_back(PlainFrame(60 + frames.size(), uint8_t(frames.size())));
                Bytes t;
                AddEntry(t, frames.back(), false);
                run.QueueIn(t);
            }
        };
        run.Run([&](AdapterContext* a) {
            // All eight RCBs must be with the controller before the stop, so that the stop has
            // completions to wait for.
            ASSERT_TRUE(run.WaitFor([a] { return ReadNoFence(&a->inFlightRcbCount) == 8; }));
            // Set before the stop so that it hits the completions the stop brings about.
            run.kernel.Sched().StallCompletions(1, 3000);
            StopReceive(a);
            // Switched off again before the restart: only the old round is late, and the new one
            // completes normally.
            run.kernel.Sched().StallCompletions(0, 0);
            // Read between stop and start, while the count still holds only RCBs of the old round;
            // the start posts new ones.
            late = ReadNoFence(&a->inFlightRcbCount);
            ASSERT_EQ(StartReceive(a), 0u);
            // These frames arrive while old completions may still be outstanding, which is when a
            // late one could take a new RCB's place in the order.
            arrive(6);
            ASSERT_TRUE(Receive(run, a, frames.size())) << run.Indicated().size() << " indicated";
            // NdisMSleep counts in microseconds, so this is 3.5 s against a stall of at most 3 s.
            NdisMSleep(3'500'000);  // every late completion has come
            // Ten frames are more than the eight RCBs, so the second burst needs RCBs that go
            // round again after the late completions.
            arrive(10);
            ASSERT_TRUE(Receive(run, a, frames.size()))
                << run.Indicated().size() << " indicated; RCBs in flight " << a->inFlightRcbCount << ", free "
                << a->freeRcbCount << ", held " << a->heldRcbCount << ", completed " << a->completedRcbCount
                << "; flags 0x" << std::hex << AdapterFlags(a);
            // A late completion of the old round must not have switched the new round off.
            EXPECT_TRUE(TestFlags(a, FLAG_RX_RUNNING));
        });
        // Without a completion that outlived the drain the run would have tested nothing, so every
        // seed must produce at least one.
        EXPECT_GT(late, 0) << "no completion outlived the drain";
        std::vector<Bytes> got;
        for (const auto& f : run.Indicated()) got.push_back(f.bytes);
        EXPECT_EQ(got, frames);
    }
}

// One damaged transfer and what may come of it. The frames listed are only those from the damaged
// transfer; the good frame the test sends afterwards is added by the test itself.
struct BadCase {
    const char* name;
    std::function<void(Bytes&)> build;  // the transfer (revision 27 layout)
    std::vector<size_t> indicated;      // sizes of the frames indicated, in order
    uint32_t eventId;                   // 0: none
    LONG runts;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
class BadTransfer : public ::testing::TestWithParam<BadCase> {};

// Nothing is read past a transfer or handed up with a wrapped length; good frames before the
// damage still go up.
TEST_P(BadTransfer, IsDroppedAndCounted) {
    // Each case sends the damaged transfer and then a good one of 77 bytes, a size no case uses,
    // so its arrival shows that the path survived.
    const auto& c = GetParam();
    DataPathRun run(Config(27));
    run.Run([&](AdapterContext* a) {
        Bytes t;
        c.build(t);
        run.QueueIn(t);
        Bytes good;
        AddEntry(good, PlainFrame(77, 9), false);
        run.QueueIn(good);  // the path goes on
        // One more than the case's own frames, for the good transfer.
        ASSERT_TRUE(Receive(run, a, c.indicated.size() + 1));
        EXPECT_EQ(a->rxRuntFrames, c.runts);
    });
    std::vector<size_t> sizes;
    for (const auto& f : run.Indicated()) sizes.push_back(f.bytes.size());
    auto expected = c.indicated;
    expected.push_back(77);
    // Comparing the sizes in order shows which frames of the damaged transfer went up as well as
    // how many.
    EXPECT_EQ(sizes, expected);
    const auto ids = run.kernel.EventIds();
    // The damage is reported by one event at most; a case without an event id demands that the log
    // stay empty.
    if (c.eventId) {
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_EQ(ids[0], c.eventId);
    } else {
        EXPECT_TRUE(ids.empty());
    }
}

// The first three cases hold a single entry. A 10-byte frame has a correct length of 14 and is
// still a runt, as are 10 zero bytes, a bare header of length 0. The third declares 70 bytes where
// 64 follow its header, which is logged instead of counted as a runt.
INSTANTIATE_TEST_SUITE_P(
    Driver, BadTransfer,
    ::testing::Values(BadCase{.name = "SingleRunt",
                              .build = [](Bytes& t) { AddEntry(t, PlainFrame(10), false); },
                              .indicated = {},
                              .eventId = 0,
                              .runts = 1},
                      BadCase{.name = "SingleRuntOfNothing",
                              .build = [](Bytes& t) { t.assign(10, 0); },
                              .indicated = {},
                              .eventId = 0,
                              .runts = 1},
                      BadCase{.name = "LengthBeyondTransfer",
                              .build = [](Bytes& t) { AddEntry(t, PlainFrame(60), false, 0, 0, 0, 6); },
                              .indicated = {},
                              .eventId = 0x8007004A,
                              .runts = 0},
                      BadCase{.name = "MultiRuntBetweenGoodFrames",
                              .build =
                                  [](Bytes& t) {
                                      AddEntry(t, PlainFrame(60, 1), false);
                                      // A length of 7 is too short for a frame but honest, so the
                                      // walk can step over it: the entry runs from 76 to 93 and
                                      // the next header is found at 96.
                                      AddEntry(t, PlainFrame(3), false);
                                      AddEntry(t, PlainFrame(70, 2), false);
                                  },
                              .indicated = {60, 70},
                              .eventId = 0,
                              .runts = 1},
                      BadCase{.name = "MultiCutAtTheEnd",
                              .build =
                                  [](Bytes& t) {
                                      AddEntry(t, PlainFrame(60, 1), false);
                                      AddEntry(t, PlainFrame(200, 2), false);
                                      // Cuts 290 bytes to 240. The second header at 76 still
                                      // declares 204 bytes, but only 154 follow it, so the frame
                                      // must not be read to its declared end.
                                      t.resize(t.size() - 50);
                                  },
                              .indicated = {60},
                              .eventId = 0x8007004A,
                              .runts = 0},
                      BadCase{.name = "MultiHeaderCutAtTheEnd",
                              .build =
                                  [](Bytes& t) {
                                      AddEntry(t, PlainFrame(60, 1), false);
                                      AddEntry(t, PlainFrame(60, 2), false);
                                      // Cuts 150 bytes to 84, which leaves 8 of the second
                                      // header's 10 bytes: its length word is there but the header
                                      // is not whole.
                                      t.resize(t.size() - 66);
                                  },
                              .indicated = {60},
                              .eventId = 0x8007004A,
                              .runts = 0},
                      BadCase{.name = "MultiTooLong",
                              .build =
                                  [](Bytes& t) {
                                      AddEntry(t, PlainFrame(60, 1), false);
                                      // The entry is complete and its length of 2104 agrees with
                                      // the bytes, so the transfer's end gives no reason to refuse
                                      // it; the length itself is what is too great.
                                      AddEntry(t, PlainFrame(2100, 2), false);
                                  },
                              .indicated = {60},
                              .eventId = 0x8007004A,
                              .runts = 0},
                      BadCase{.name = "MultiZeroLength",
                              .build =
                                  [](Bytes& t) {
                                      AddEntry(t, PlainFrame(60, 1), false);
                                      // 64 - 64 declares a length of 0, which does not even cover
                                      // the check sequence. This is the one case that both logs
                                      // the event and counts a runt.
                                      AddEntry(t, PlainFrame(60, 2), false, 0, 0, 0, -64);
                                  },
                              .indicated = {60},
                              .eventId = 0x8007004A,
                              .runts = 1},
                      BadCase{.name = "CrcErrorDropped",
                              .build =
                                  [](Bytes& t) {
                                      // Length and check sequence are right; the status bits in
                                      // word A alone condemn the frame. It is dropped by the
                                      // acceptance filter, so there is neither an event nor a
                                      // runt, and the same holds for the mark in word C in the
                                      // next case.
                                      AddEntry(t, PlainFrame(60, 1), false,
                                               sim::qenrx::kErrorSummary | sim::qenrx::kCrcError);
                                  },
                              .indicated = {},
                              .eventId = 0,
                              .runts = 0},
                      BadCase{.name = "FilterDropMark",
                              .build = [](Bytes& t) { AddEntry(t, PlainFrame(60, 1), false, 0, 0, 0xC000); },
                              .indicated = {},
                              .eventId = 0,
                              .runts = 0}),
    hf2test::CaseName());

// With the pre-check on, each corrupt transfer is dropped silently and counted; the third one past
// ResetOnCorruptedRx 2 sets the hardware error, and the frames after each still go up.
TEST(DataPathRx, CorruptTransfersCountTowardsAReset) {
    // The limit is 2, so the count must go past it: corrupt transfers 1 and 2 are only counted,
    // and the third raises the flag.
    DataPathRun run(Config(27, {{"PreProcessRcbCorruptCheck", 1}, {"ResetOnCorruptedRx", 2}}));
    run.Run([&](AdapterContext* a) {
        for (int i = 0; i < 3; ++i) {
            Bytes bad, good;
            // The length is true; the status bit alone makes the pre-check reject the transfer.
            AddEntry(bad, PlainFrame(64, uint8_t(i)), false, sim::qenrx::kTooLong);
            AddEntry(good, PlainFrame(64, uint8_t(10 + i)), false);
            run.QueueIn(bad);
            run.QueueIn(good);
            ASSERT_TRUE(Receive(run, a, size_t(i) + 1));
            // The count carries on over the good transfers in between; they do not bring it back
            // to 0.
            EXPECT_EQ(a->rxCorruptCount, i + 1);
            EXPECT_EQ(TestFlags(a, FLAG_HARDWARE_ERROR), i == 2);
        }
    });
    EXPECT_EQ(run.Indicated().size(), 3u);
    // With the pre-check a corrupt transfer leaves no event, unlike the length mismatch found with
    // one packet per RCB.
    EXPECT_TRUE(run.kernel.EventIds().empty());
}

// Sizes and pads must add up to the whole transfer: 1 to 10 stray bytes after the last frame, too
// few for another header, mark the transfer corrupt with the pre-check on, and none of its frames
// goes up.
TEST(DataPathRx, BytesTrailingTheLastFrameMarkTheTransferCorrupt) {
    // The pre-check walks the whole transfer before anything is indicated, which is why the intact
    // frames in front of the stray bytes are lost too.
    DataPathRun run(Config(27, {{"PreProcessRcbCorruptCheck", 1}}));
    std::vector<Bytes> good;
    run.Run([&](AdapterContext* a) {
        LONG counted = 0;
        // The two entries end at byte 159. One stray byte fills the pad up to 160 and leaves
        // nothing behind it, and is still an error; with ten, one is taken as pad and nine remain,
        // one short of a header.
        for (const size_t trailing : {1u, 10u}) {
            SCOPED_TRACE(trailing);
            Bytes bad, next;
            AddEntry(bad, PlainFrame(64, uint8_t(trailing)), false);
            AddEntry(bad, PlainFrame(65, uint8_t(trailing + 1)), false);
            // The entries themselves are left intact, so the tail is the only fault in the
            // transfer.
            bad.insert(bad.end(), trailing, 0xA5);
            good.push_back(PlainFrame(66, uint8_t(20 + trailing)));
            AddEntry(next, good.back(), false);
            run.QueueIn(bad);
            run.QueueIn(next);
            // The list grows by one per round, so this waits for the good frame of the present
            // round. Frames from the corrupt transfer would show in the comparison at the end.
            ASSERT_TRUE(Receive(run, a, good.size()));
            EXPECT_EQ(a->rxCorruptCount, ++counted);
        }
    });
    std::vector<Bytes> got;
    for (const auto& f : run.Indicated()) got.push_back(f.bytes);
    EXPECT_EQ(got, good);
    EXPECT_TRUE(run.kernel.EventIds().empty());
}

// A failed bulk-in transfer must do two things: stop the receive path, so that it does not go on
// posting to a halted endpoint, and queue the recovery that resets the pipe.
TEST(DataPathRx, AFailedTransferStopsReceiveAndStartsRecovery) {
    DataPathRun run(Config(27));
    run.machine.faults.Add(sim::FailCall("qen:bulk-in"));
    run.Run([&](AdapterContext* a) {
        // The recovery waits behind a pending OID request, so the stopped path stays to be seen.
        SetFlags(a, FLAG_OID_PENDING);
        Bytes t;
        AddEntry(t, PlainFrame(60), false);
        run.QueueIn(t);
        // The stall halts the endpoint: every transfer posted fails until recovery resets the pipe.
        ASSERT_TRUE(run.WaitFor([a] { return a->rxBulkInFailures >= 1 && a->inFlightRcbCount == 0; }));
        // Both flags are checked: the path must be marked as stopped, not merely as no longer
        // running.
        EXPECT_FALSE(TestFlags(a, FLAG_RX_RUNNING));
        EXPECT_TRUE(TestFlags(a, FLAG_RX_STOPPED));
        // Counts the queueing, not the run, because the pending OID request holds the recovery
        // back. Several failed transfers may each ask for it, hence at least one.
        EXPECT_GE(a->workQueuedCount[WORK_USB_RECOVERY], 1);
    });
    // The queued frame never reaches the stack, as no transfer succeeds before the recovery.
    EXPECT_TRUE(run.Indicated().empty());
}

// Indicating from the completion routine happens at dispatch level, and says so.
TEST(DataPathRx, IndicationsFromTheCompletionCarryTheDispatchFlag) {
    // One transfer holds a single frame and the other two, so the flag is checked for a list
    // straight from the RCB and for copied packets.
    DataPathRun run(Config(27, {{"RxIndFromCompletion", 1}}));
    run.Run([&](AdapterContext* a) {
        Bytes one, two;
        AddEntry(one, PlainFrame(60, 1), false);
        AddEntry(two, PlainFrame(60, 2), false);
        AddEntry(two, PlainFrame(60, 3), false);
        run.QueueIn(one);
        run.QueueIn(two);
        ASSERT_TRUE(Receive(run, a, 3));
    });
    for (const auto& i : run.Indications()) EXPECT_EQ(i.flags & NDIS_RECEIVE_FLAGS_DISPATCH_LEVEL, 1u);
}

// The two header words and the two adapter settings that go into the result, then the checksum and
// 802.1Q values expected for the list.
struct InfoCase {
    const char* name;
    ULONG wordA, wordB, priorityVlanTag, rxMask;
    ULONG checksum, ieee8021q;
};
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }
class RxInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(RxInfo, ChecksumAndVlanInformationFollowTheHeader) {
    const auto& c = GetParam();
    // The computation depends only on its arguments and these adapter fields, so a zeroed context
    // does and no driver has to be started.
    AdapterContext a{};
    a.PriorityVlanTag = c.priorityVlanTag;
    a.rxOffloadDetail = c.rxMask;
    const RxFrameInfo info = ComputeRxFrameInfo(&a, c.wordA, c.wordB);
    EXPECT_EQ(info.checksum, c.checksum);
    EXPECT_EQ(info.ieee8021q, c.ieee8021q);
    // Checked against the platform's own layout of the slots.
    NDIS_TCP_IP_CHECKSUM_NET_BUFFER_LIST_INFO cs{};
    // The raw value is laid over the NDIS union, so a constant of the driver's that did not match
    // the platform's bit positions would fail here even if the first comparison passed.
    cs.Value = reinterpret_cast<PVOID>(ULONG_PTR{info.checksum});
    EXPECT_EQ(cs.Receive.TcpChecksumFailed, (c.checksum & RX_CHECKSUM_TCP_FAILED) ? 1u : 0u);
    EXPECT_EQ(cs.Receive.IpChecksumSucceeded, (c.checksum & RX_CHECKSUM_IP_SUCCEEDED) ? 1u : 0u);
    NDIS_NET_BUFFER_LIST_8021Q_INFO q{};
    q.Value = reinterpret_cast<PVOID>(ULONG_PTR{info.ieee8021q});
    // A VLAN id is expected only if the header's tag bit 23 is set and tagging is on. It is the
    // low 12 bits of word B: 0xA00C gives 12.
    EXPECT_EQ(q.TagHeader.VlanId, (c.wordA & (1u << 23)) && c.priorityVlanTag ? c.wordB & 0xFFF : 0u);
}

// Bits 27 and 28 of word A form a two-bit protocol number: 1 TCP, 2 UDP, 3 other IP, and 0 for a
// frame that is not IP.
constexpr ULONG kTcp = 1u << 27, kUdp = 2u << 27, kOther = 3u << 27, kAllRx = 0x7FF;
// Each case switches one thing. In word A, bit 29 means IPv6, 30 a bad L4 checksum, 31 a bad IP
// header, and 14 withholds the L4 result. In the mask, clearing 0x8 or 0x10 silences TCP or UDP
// over IPv4, 0x200 or 0x400 the same over IPv6, 0x20 the IPv4 header result, and 0x1 or 0x40
// everything for IPv4 or IPv6. The tag 0xA00C splits into priority 5, a clear bit 12 and id 12.
INSTANTIATE_TEST_SUITE_P(Driver, RxInfo,
                         ::testing::Values(InfoCase{.name = "TcpBadOverIpv4",
                                                    .wordA = kTcp | (1u << 30),
                                                    .wordB = 0,
                                                    .priorityVlanTag = 0,
                                                    .rxMask = kAllRx,
                                                    .checksum = RX_CHECKSUM_TCP_FAILED | RX_CHECKSUM_IP_SUCCEEDED,
                                                    .ieee8021q = 0},
                                           InfoCase{.name = "TcpGoodIpOffloadOff",
                                                    .wordA = kTcp,
                                                    .wordB = 0,
                                                    .priorityVlanTag = 0,
                                                    .rxMask = kAllRx & ~0x20u,
                                                    .checksum = RX_CHECKSUM_TCP_SUCCEEDED,
                                                    .ieee8021q = 0},
                                           InfoCase{.name = "UdpNotVerified",
                                                    .wordA = kUdp | (1u << 14),
                                                    .wordB = 0,
                                                    .priorityVlanTag = 0,
                                                    .rxMask = kAllRx,
                                                    .checksum = RX_CHECKSUM_IP_SUCCEEDED,
                                                    .ieee8021q = 0},
                                           InfoCase{.name = "OtherIpBadHeader",
                                                    .wordA = kOther | (1u << 31),
                                                    .wordB = 0,
                                                    .priorityVlanTag = 0,
                                                    .rxMask = kAllRx,
                                                    .checksum = RX_CHECKSUM_IP_FAILED,
                                                    .ieee8021q = 0},
                                           InfoCase{.name = "NotIp",
                                                    .wordA = 0,
                                                    .wordB = 0,
                                                    .priorityVlanTag = 0,
                                                    .rxMask = kAllRx,
                                                    .checksum = 0,
                                                    .ieee8021q = 0},
                                           InfoCase{.name = "Ipv6Udp",
                                                    .wordA = kUdp | (1u << 29),
                                                    .wordB = 0,
                                                    .priorityVlanTag = 0,
                                                    .rxMask = kAllRx,
                                                    .checksum = RX_CHECKSUM_UDP_SUCCEEDED,
                                                    .ieee8021q = 0},
                                           InfoCase{.name = "Ipv6OffloadOff",
                                                    .wordA = kUdp | (1u << 29),
                                                    .wordB = 0,
                                                    .priorityVlanTag = 0,
                                                    .rxMask = kAllRx & ~0x40u,
                                                    .checksum = 0,
                                                    .ieee8021q = 0},
                                           InfoCase{.name = "Ipv4OffloadOff",
                                                    .wordA = kTcp,
                                                    .wordB = 0,
                                                    .priorityVlanTag = 0,
                                                    .rxMask = kAllRx & ~0x1u,
                                                    .checksum = 0,
                                                    .ieee8021q = 0},
                                           InfoCase{.name = "Tagged",
                                                    .wordA = 1u << 23,
                                                    .wordB = 0xA00C,
                                                    .priorityVlanTag = 1,
                                                    .rxMask = 0,
                                                    .checksum = 0,
                                                    .ieee8021q = Ieee8021QInfo(5, 0, 12)},
                                           InfoCase{.name = "TaggedWithTagsOff",
                                                    .wordA = 1u << 23,
                                                    .wordB = 0xA00C,
                                                    .priorityVlanTag = 0,
                                                    .rxMask = 0,
                                                    .checksum = 0,
                                                    .ieee8021q = 0},
                                           // Each L4 result follows its own offload bit, and only its own.
                                           InfoCase{.name = "UdpGoodOverIpv4",
                                                    .wordA = kUdp,
                                                    .wordB = 0,
                                                    .priorityVlanTag = 0,
                                                    .rxMask = kAllRx,
                                                    .checksum = RX_CHECKSUM_UDP_SUCCEEDED | RX_CHECKSUM_IP_SUCCEEDED,
                                                    .ieee8021q = 0},
                                           InfoCase{.name = "UdpBadOverIpv4",
                                                    .wordA = kUdp | (1u << 30),
                                                    .wordB = 0,
                                                    .priorityVlanTag = 0,
                                                    .rxMask = kAllRx,
                                                    .checksum = RX_CHECKSUM_UDP_FAILED | RX_CHECKSUM_IP_SUCCEEDED,
                                                    .ieee8021q = 0},
                                           InfoCase{.name = "UdpIpv4WithTcpOff",
                                                    .wordA = kUdp,
                                                    .wordB = 0,
                                                    .priorityVlanTag = 0,
                                                    .rxMask = kAllRx & ~0x8u,
                                                    .checksum = RX_CHECKSUM_UDP_SUCCEEDED | RX_CHECKSUM_IP_SUCCEEDED,
                                                    .ieee8021q = 0},
                                           InfoCase{.name = "UdpIpv4WithUdpOff",
                                                    .wordA = kUdp,
                                                    .wordB = 0,
                                                    .priorityVlanTag = 0,
                                                    .rxMask = kAllRx & ~0x10u,
                                                    .checksum = RX_CHECKSUM_IP_SUCCEEDED,
                                                    .ieee8021q = 0},
                                           InfoCase{.name = "TcpIpv4WithUdpOff",
                                                    .wordA = kTcp,
                                                    .wordB = 0,
                                                    .priorityVlanTag = 0,
                                                    .rxMask = kAllRx & ~0x10u,
                                                    .checksum = RX_CHECKSUM_TCP_SUCCEEDED | RX_CHECKSUM_IP_SUCCEEDED,
                                                    .ieee8021q = 0},
                                           InfoCase{.name = "TcpIpv4WithTcpOff",
                                                    .wordA = kTcp,
                                                    .wordB = 0,
                                                    .priorityVlanTag = 0,
                                                    .rxMask = kAllRx & ~0x8u,
                                                    .checksum = RX_CHECKSUM_IP_SUCCEEDED,
                                                    .ieee8021q = 0},
                                           InfoCase{.name = "UdpIpv6WithTcpOff",
                                                    .wordA = kUdp | (1u << 29),
                                                    .wordB = 0,
                                                    .priorityVlanTag = 0,
                                                    .rxMask = kAllRx & ~0x200u,
                                                    .checksum = RX_CHECKSUM_UDP_SUCCEEDED,
                                                    .ieee8021q = 0},
                                           InfoCase{.name = "UdpIpv6WithUdpOff",
                                                    .wordA = kUdp | (1u << 29),
                                                    .wordB = 0,
                                                    .priorityVlanTag = 0,
                                                    .rxMask = kAllRx & ~0x400u,
                                                    .checksum = 0,
                                                    .ieee8021q = 0},
                                           InfoCase{.name = "TcpIpv6WithUdpOff",
                                                    .wordA = kTcp | (1u << 29),
                                                    .wordB = 0,
                                                    .priorityVlanTag = 0,
                                                    .rxMask = kAllRx & ~0x400u,
                                                    .checksum = RX_CHECKSUM_TCP_SUCCEEDED,
                                                    .ieee8021q = 0},
                                           InfoCase{.name = "TcpIpv6WithTcpOff",
                                                    .wordA = kTcp | (1u << 29),
                                                    .wordB = 0,
                                                    .priorityVlanTag = 0,
                                                    .rxMask = kAllRx & ~0x200u,
                                                    .checksum = 0,
                                                    .ieee8021q = 0}),
                         hf2test::CaseName());

// One header judged under one packet filter. inList says whether the frame's group is in the
// multicast list, and badFrames whether the adapter keeps frames with errors.
struct FilterCase {
    const char* name;
    ULONG filter;
    ULONG wordA;
    USHORT wordC;
    bool inList, badFrames;
    bool accepted;
};
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }
class RxFilter : public ::testing::TestWithParam<FilterCase> {};

// Calls the acceptance check directly on a hand-made header and an adapter with only the fields it
// needs, the receive lock among them.
TEST_P(RxFilter, AcceptsWhatThePacketFilterAsksFor) {
    const auto& c = GetParam();
    kerneltest::KernelRun run;  // the multicast list is matched under the receive lock
    AdapterContext a{};
    NdisAllocateSpinLock(&a.rcbLock);
    a.packetFilter = c.filter;
    a.RxBadPkts = c.badFrames;
    const UCHAR group[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    const UCHAR other[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x02};
    NdisMoveMemory(a.multicastList, other, 6);
    // The group goes behind another address, so finding it means searching past the first entry;
    // the count tells the search how many entries are valid.
    if (c.inList) NdisMoveMemory(a.multicastList + 6, group, 6);
    a.multicastCount = c.inList ? 2 : 1;
    Bytes block;
    // Length 64 is joined to the case's status bits, which all lie above the 14-bit length field.
    PutLe(block, c.wordA | 64, 4);
    PutLe(block, 0, 4);
    PutLe(block, c.wordC, 2);
    // Every case has the same group address as its destination, even the directed and broadcast
    // ones: the class of a frame comes from the bits in word A, and the address serves only for
    // the search in the list.
    block.insert(block.end(), group, group + 6);
    block.resize(74, 0);
    EXPECT_EQ(AcceptRxFrame(&a, block.data()), c.accepted);
    NdisFreeSpinLock(&a.rcbLock);
    // The kernel model must have nothing to report either, which covers the use of the lock during
    // the search.
    EXPECT_TRUE(run.Kinds().empty()) << run.Report();
}

// Bits 24 and 25 mark multicast and broadcast; a frame with neither counts as directed. A bad
// frame carries two error bits together.
constexpr ULONG kMc = 1u << 24, kBc = 1u << 25, kBadCrc = (1u << 22) | (1u << 16);
// The filter values combine directed 0x1, multicast 0x2, all multicast 0x4, broadcast 0x8 and
// promiscuous 0x20. Under 0x3 a group needs its place in the list, under 0x7 it does not, and
// under 0x1 being listed does not help. Broadcast passes even with 0x8 clear. The mark 0xC000 in
// word C drops a frame unless the filter is promiscuous.
INSTANTIATE_TEST_SUITE_P(Driver, RxFilter,
                         ::testing::Values(FilterCase{.name = "MulticastNotInList",
                                                      .filter = 0x3,
                                                      .wordA = kMc,
                                                      .wordC = 0,
                                                      .inList = false,
                                                      .badFrames = false,
                                                      .accepted = false},
                                           FilterCase{.name = "AllMulticast",
                                                      .filter = 0x7,
                                                      .wordA = kMc,
                                                      .wordC = 0,
                                                      .inList = false,
                                                      .badFrames = false,
                                                      .accepted = true},
                                           FilterCase{.name = "MulticastInList",
                                                      .filter = 0x3,
                                                      .wordA = kMc,
                                                      .wordC = 0,
                                                      .inList = true,
                                                      .badFrames = false,
                                                      .accepted = true},
                                           FilterCase{.name = "MulticastOff",
                                                      .filter = 0x1,
                                                      .wordA = kMc,
                                                      .wordC = 0,
                                                      .inList = true,
                                                      .badFrames = false,
                                                      .accepted = false},
                                           FilterCase{.name = "BroadcastWhateverTheFilter",
                                                      .filter = 0x1,
                                                      .wordA = kBc,
                                                      .wordC = 0,
                                                      .inList = false,
                                                      .badFrames = false,
                                                      .accepted = true},
                                           FilterCase{.name = "DirectedOff",
                                                      .filter = 0x8,
                                                      .wordA = 0,
                                                      .wordC = 0,
                                                      .inList = false,
                                                      .badFrames = false,
                                                      .accepted = false},
                                           FilterCase{.name = "BadFrame",
                                                      .filter = 0x1,
                                                      .wordA = kBadCrc,
                                                      .wordC = 0,
                                                      .inList = false,
                                                      .badFrames = false,
                                                      .accepted = false},
                                           FilterCase{.name = "BadFrameKept",
                                                      .filter = 0x1,
                                                      .wordA = kBadCrc,
                                                      .wordC = 0,
                                                      .inList = false,
                                                      .badFrames = true,
                                                      .accepted = true},
                                           FilterCase{.name = "DropMark",
                                                      .filter = 0x1,
                                                      .wordA = 0,
                                                      .wordC = 0xC000,
                                                      .inList = false,
                                                      .badFrames = false,
                                                      .accepted = false},
                                           FilterCase{.name = "DropMarkPromiscuous",
                                                      .filter = 0x20,
                                                      .wordA = 0,
                                                      .wordC = 0xC000,
                                                      .inList = false,
                                                      .badFrames = false,
                                                      .accepted = true}),
                         hf2test::CaseName());

// The captures played into the wire's far end come up as they were sent (tags taken off into the
// list's information), each checksum result agreeing with the test's own check of the frame; the
// malformed captures come up without a read past any frame.
class Captures : public ::testing::TestWithParam<const char*> {};

TEST_P(Captures, CrossTheWireIntoTheStack) {
    const auto records = dpkit::Capture(GetParam());
    // Tagging is on so that VLAN tags move into the list's information, and the jumbo size lets
    // the longer captured frames through.
    DataPathRun run(Config(27, {{"*PriorityVlanTag", 3}, {"*JumboPacket", 9014}}));
    size_t expected = 0;
    // The captures are addressed to other stations, so the filter is made promiscuous; otherwise
    // address filtering would hide most of what is to be compared.
    run.Run(
        [&](AdapterContext* a) {
            for (const auto& r : records) {
                run.FromWire(r);
                // The controller's own count of frames received is taken as the target, because it
                // drops some records. The counter is a running total, so the last reading is the
                // one that stands.
                expected = run.path->Receiver().Counters().frames;
            }
            ASSERT_TRUE(Receive(run, a, expected));
        },
        [](AdapterContext* a) { a->packetFilter = NDIS_PACKET_TYPE_PROMISCUOUS; });
    const auto got = run.Indicated();
    ASSERT_EQ(got.size(), expected);
    // next walks the records once and is never set back, which makes the comparison one of order
    // as well as content. checked counts the frames that carried any checksum result.
    size_t next = 0, checked = 0;
    for (const auto& f : got) {
        // The controller dropped what it could not take (runts, frames too long); the rest in order.
        Bytes want;
        // Skips records the controller dropped until one matches the frame in hand.
        for (; next < records.size(); ++next) {
            want = dpkit::OnWire(records[next]);
            ULONG tci = 0;
            // Rebuilds what the driver should hand up from a tagged record: at least 18 bytes, for
            // the 14-byte header and the 4-byte tag. Only type 0x8100 is taken off; a frame with
            // another outer tag must come up unchanged.
            if (want.size() >= 18 && dpkit::Be16(want, 12) == 0x8100) {
                tci = dpkit::Be16(want, 14);
                want.erase(want.begin() + 12, want.begin() + 16);
                // Taking out 4 bytes can bring a short frame below the minimum: 60 becomes 56 and
                // is filled up with zeros to 60 again.
                if (want.size() < 60) want.resize(60, 0);
            }
            if (want == f.bytes) {
                // An untagged record leaves tci at 0, so it must come up with id 0. Only the id is
                // compared, not the priority.
                EXPECT_EQ(VlanIdOf(f.ieee8021qInfo), tci & 0xFFF);
                break;
            }
        }
        // Running off the end means that the frame matches no record left: it was altered,
        // repeated or out of order.
        ASSERT_LT(next, records.size()) << "a frame that was never sent";
        // Steps past the matched record, so that one record cannot account for two frames.
        ++next;
        const ULONG info = f.checksumInfo;
        checked += info != 0;
        // No result is a valid answer and is not judged; a result that is given must agree with
        // the test's own computation, whether it says good or bad.
        if (info & (RX_CHECKSUM_IP_SUCCEEDED | RX_CHECKSUM_IP_FAILED)) {
            EXPECT_EQ(dpkit::IpHeaderGood(f.bytes), (info & RX_CHECKSUM_IP_SUCCEEDED) != 0);
        }
        const ULONG l4Good = RX_CHECKSUM_TCP_SUCCEEDED | RX_CHECKSUM_UDP_SUCCEEDED;
        // TCP and UDP are judged alike: any success bit must go with a good checksum, and a
        // failure bit alone with a bad one.
        if (info & (l4Good | RX_CHECKSUM_TCP_FAILED | RX_CHECKSUM_UDP_FAILED)) {
            EXPECT_EQ(dpkit::L4Good(f.bytes), (info & l4Good) != 0);
        }
    }
    const std::string name = GetParam();
    // The checks above pass for frames without any result, so a driver that never reported one
    // would go unnoticed. For captures whose names start with dns or ipv4_tcp every frame must
    // carry one.
    if (name.rfind("dns", 0) == 0 || name.rfind("ipv4_tcp", 0) == 0) {
        EXPECT_EQ(checked, got.size());
    }
}

// The set mixes ordinary traffic with tagged, oversized and malformed frames. The names need their
// own function, as gtest does not allow the dots and hyphens of file names in a test name.
INSTANTIATE_TEST_SUITE_P(Driver, Captures,
                         ::testing::Values("ipv4_tcp_http_xml.pcap", "dns_udp.pcap", "dns_tcp.pcap",
                                           "802.1ad_QinQ.pcap", "icmpv6.pcap", "ipv6-routing-header.pcap",
                                           "lldp_8021_linkagg.pcap", "gso-ipv4.pcap", "gso-ipv6.pcap",
                                           "heapoverflow-in_checksum.pcap", "ipv6_invalid_length.pcap",
                                           "ipv6-too-long-jumbo.pcap"),
                         drivertest::CaptureTestName);

}  // namespace
