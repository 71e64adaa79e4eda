// Kept byte runs and frames waiting in the receive buffer: what comes back is what went in, however
// the storage grew, moved up or was handed over in the meantime.
#include <gtest/gtest.h>

#include "DataPathKit.h"
#include "sim/qen12xx/BulkIn.h"
#include "sim/wire/ByteRecord.h"

namespace {

using dpkit::Bytes;
using sim::wire::ByteRecord;
using namespace sim::qenrx;

Bytes Numbered(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + seed);
    return b;
}

// Runs that fill a block to its last byte, one that does not fit what is left, one larger than a
// block and small ones after it: each reads back as kept, and none moves as later ones arrive.
TEST(ByteRecord, RunsReadBackAcrossBlocksAndOversizedRuns) {
    ByteRecord r;
    std::vector<Bytes> kept;
    std::vector<ByteRecord::Run> runs;
    std::vector<const uint8_t*> where;
    const size_t sizes[] = {100, ByteRecord::kBlock - 100, 1, ByteRecord::kBlock, 20, 3 * ByteRecord::kBlock, 7, 0, 60};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        kept.push_back(Numbered(sizes[i], static_cast<uint8_t>(i)));
        runs.push_back(r.Append(kept.back()));
        where.push_back(r.Bytes(runs.back()).data());
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        const auto got = r.Bytes(runs[i]);
        EXPECT_EQ(Bytes(got.begin(), got.end()), kept[i]) << i;
        EXPECT_EQ(got.data(), where[i]) << "run " << i << " moved";
    }
    EXPECT_EQ(runs[1].block, runs[0].block) << "the first block filled to its end";
    EXPECT_NE(runs[3].block, runs[2].block) << "a run that does not fit goes to a new block";

    // Room taken for more than is written: only what was written is kept, the rest is room again.
    uint8_t* room = r.Room(50);
    std::fill_n(room, 10, 0xAB);
    const auto part = r.Keep(10);
    const auto after = r.Append(Numbered(5, 9));
    EXPECT_EQ(Bytes(r.Bytes(part).begin(), r.Bytes(part).end()), Bytes(10, 0xAB));
    EXPECT_EQ(r.Bytes(after).data(), r.Bytes(part).data() + 10);

    r.Clear();
    const auto fresh = r.Append(Numbered(4, 1));
    EXPECT_EQ(Bytes(r.Bytes(fresh).begin(), r.Bytes(fresh).end()), Numbered(4, 1));
    EXPECT_EQ(fresh.block, 0u) << "a cleared record keeps one block for the runs to come";
}

// The expected transfer entries, built one frame at a time as the controller reports each.
Bytes EntryOf(const Bytes& wire) {
    RxCounters c;
    return EncodeEntry(*Receive(wire, {}, c), false);
}

// Frames added while transfers smaller than what waits are taken, so that the buffer is moved up
// many times, and transfers that take everything, so that it is handed over: every frame comes
// back once, in order, with its own header and bytes, and nothing of an earlier frame shows.
TEST(Aggregation, WaitingFramesSurviveTheirBufferMovingAndBeingHandedOver) {
    Aggregator agg({});
    std::vector<Bytes> expected, got;
    size_t added = 0;
    const auto add = [&](size_t count) {
        for (size_t i = 0; i < count; ++i, ++added) {
            Bytes f = dpkit::OnWire(Numbered(60 + added % 50, static_cast<uint8_t>(added)));
            if (added % 7 == 3) f = {0x01, 0x00, 0x5E, 0, 0, 1, 2, 2, 2, 2, 2, 2, 0x81, 0x00, 0x20, 0x05, 0x88, 0xB5};
            if (added % 7 == 3) f.resize(64 + added % 3, static_cast<uint8_t>(added));
            if (added % 11 == 5) {
                RxEntry e;
                e.a = kErrorSummary | kCrcError;
                e.c = 6;
                e.frame = Numbered(70, static_cast<uint8_t>(added));
                agg.AddEntry(e);
                expected.push_back(EncodeEntry(e, false));
                continue;
            }
            ASSERT_TRUE(agg.Add(f));
            expected.push_back(EntryOf(f));
        }
    };
    const auto take = [&](size_t room) {
        const Bytes t = agg.Next(room);
        size_t at = 0;
        for (const auto& s : dpkit::Walk(t, false)) {
            at = (at + 3) & ~size_t{3};
            got.emplace_back(t.begin() + static_cast<std::ptrdiff_t>(at),
                             t.begin() + static_cast<std::ptrdiff_t>(at + 10 + s.frame.size()));
            at += 10 + s.frame.size();
        }
        EXPECT_EQ(at, t.size()) << "nothing after the last entry";
    };
    for (int round = 0; round < 6; ++round) {
        add(700);
        while (agg.Pending() > 100) take(300 + round * 200);
        add(50);
        take(16384);
        ASSERT_TRUE(agg.Empty());
        add(5);
        take(16384);  // all of it from the first: the buffer is handed over
        ASSERT_TRUE(agg.Empty());
    }
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "entry " << i;
}

}  // namespace
