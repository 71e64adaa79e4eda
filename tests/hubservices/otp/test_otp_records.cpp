/*
 * Checks the path from single edits at an address to an encoded config block: records are built,
 * sorted by address, merged where bit edits can be joined, and fed to an OtpBinWriter, whose
 * FinishConfigBlock completes the stream. Sorting, merging and feeding share one list and take the
 * index of the last record, inclusive, so the same index serves all three. The order the sort
 * leaves among equal addresses carries through to the bytes, which is why the tables pin it
 * exactly. Refusals are checked by the false result and by the text left in the log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "src/HF2/hubservices/otp/OtpRecordList.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/BlockCodec.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// A one-byte record; the tag in the mask tells records of equal address apart.
OtpConfigRecord RecordOf(uint16_t address, int mode, uint8_t value, uint16_t tag = 0) {
    OtpConfigRecord r;
    // With no data pointer the one byte comes from value, and the tag travels in the mask.
    MakeOtpConfigRecord(1, address, nullptr, tag, mode, value, r);
    return r;
}

// Here the bytes come from data, so the value argument is left at 0.
OtpConfigRecord RecBytes(uint16_t address, int mode, const Bytes& data) {
    OtpConfigRecord r;
    MakeOtpConfigRecord(static_cast<uint16_t>(data.size()), address, data.data(), 0, mode, 0, r);
    return r;
}

// Reads the masks back in list order, which shows where each record went even when addresses are
// equal.
std::vector<uint16_t> Tags(const std::vector<OtpConfigRecord>& list) {
    std::vector<uint16_t> tags;
    for (const auto& r : list) tags.push_back(r.mask);
    return tags;
}

// Covers both sources of data: a null pointer takes the single byte from the value argument, while
// a buffer fills the record up to its limit of 259 bytes.
TEST(Records, MakeFillsTheFields) {
    OtpConfigRecord one;
    ASSERT_TRUE(MakeOtpConfigRecord(1, 0x3006, nullptr, 0x80, S, 0x80, one));
    EXPECT_EQ(one.address, 0x3006);
    EXPECT_EQ(one.mask, 0x80);
    EXPECT_EQ(one.mode, S);
    EXPECT_EQ(one.count, 1);
    EXPECT_EQ(one.data[0], 0x80);

    const Bytes full(kOtpRecordDataSize, 0x5A);  // more than a byte can count
    OtpConfigRecord many;
    ASSERT_TRUE(MakeOtpConfigRecord(kOtpRecordDataSize, 0x4000, full.data(), 0xFFFF, W, 0, many));
    EXPECT_EQ(many.count, kOtpRecordDataSize);
    EXPECT_EQ(many.data[kOtpRecordDataSize - 1], 0x5A);
}

TEST(Records, MakeRefusesMoreBytesThanTheDataArea) {
    const LogRun r = RunWithLog([] {
        const Bytes big(kOtpRecordDataSize + 1, 0x11);
        // The record starts with count 1, so the 0 found after the refusal shows that the call
        // emptied it rather than left it alone.
        OtpConfigRecord rec = RecordOf(0x1234, W, 0x99);
        EXPECT_FALSE(MakeOtpConfigRecord(kOtpRecordDataSize + 1, 0x3000, big.data(), 0, W, 0, rec));
        EXPECT_EQ(rec.count, 0) << "the slot stays empty and is encoded as nothing";
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "MakeOtpConfigRecord : 260 data bytes at 3000 do not fit in one record of 259\n"))
        << r.log;
}

// The list comes at its full size, so a caller assigns into slots instead of appending; count 0
// marks a slot as empty.
TEST(Records, NewListIsFullSizeAndEmpty) {
    const auto list = NewOtpConfigRecordList();
    ASSERT_EQ(list.size(), static_cast<size_t>(kOtpRecordListSize));
    EXPECT_TRUE(std::all_of(list.begin(), list.end(), [](const auto& r) { return r.count == 0 && r.address == 0; }));
}

// Records of equal address come out in the order this quicksort leaves them, and that order is
// the order of the edits in the block.
struct SortCase {
    const char* name;
    std::vector<std::pair<uint16_t, uint16_t>> input;  // address, tag
    std::vector<uint16_t> expectedTags;
};
// googletest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const SortCase& c, std::ostream* os) { *os << c.name; }

class SortTable : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortTable, ExactOrder) {
    std::vector<OtpConfigRecord> list;
    for (auto [address, tag] : GetParam().input) list.push_back(RecordOf(address, S, 0, tag));
    // The last index is inclusive, hence size - 1.
    ASSERT_TRUE(SortOtpConfigRecords(list, 0, static_cast<int>(list.size()) - 1));
    EXPECT_EQ(Tags(list), GetParam().expectedTags);
}

// The sort is not stable, and the table fixes just how: three equal addresses tagged 1, 2, 3 come
// out as 2, 3, 1. Another algorithm, even a correct one, could reorder the edits in the block. The
// range matters as well: 0x3000, 0x3006, 0x3006 alone gives 1, 3, 2, but with an empty slot behind
// them the two equal records keep the order 2, 3.
INSTANTIATE_TEST_SUITE_P(
    Sort, SortTable,
    ::testing::Values(
        SortCase{"TwoOfFiveSwap", {{5, 1}, {3, 2}, {5, 3}, {1, 4}}, {4, 2, 3, 1}},
        SortCase{"ThreeEqual", {{2, 1}, {2, 2}, {2, 3}}, {2, 3, 1}},
        SortCase{"EqualPairAfterSmaller", {{1, 1}, {1, 2}, {0, 3}}, {3, 2, 1}},
        SortCase{"ExchangeInsidePartition", {{3, 1}, {5, 2}, {3, 3}, {1, 4}, {3, 5}}, {4, 3, 5, 1, 2}},
        // An empty slot (address 0) in the range moves the pivot's partners differently.
        SortCase{"TrailingEmptySlotChangesTheOrder", {{0x3000, 1}, {0x3006, 2}, {0x3006, 3}, {0, 4}}, {4, 1, 2, 3}},
        SortCase{"WithoutTheEmptySlot", {{0x3000, 1}, {0x3006, 2}, {0x3006, 3}}, {1, 3, 2}},
        SortCase{"AlreadySorted", {{1, 1}, {2, 2}, {3, 3}}, {1, 2, 3}}, SortCase{"Single", {{7, 1}}, {1}}),
    hf2test::CaseName());

// Both ends of the range belong to it: 1..2 exchanges 5 and 4, while the 9 before and the 1 behind
// stay put although they are out of order. A last index of -1, as size - 1 gives for an empty
// list, is a valid empty range.
TEST(Sort, OnlyTheGivenRange) {
    std::vector<OtpConfigRecord> list = {RecordOf(9, S, 0, 1), RecordOf(5, S, 0, 2), RecordOf(4, S, 0, 3),
                                         RecordOf(1, S, 0, 4)};
    ASSERT_TRUE(SortOtpConfigRecords(list, 1, 2));
    EXPECT_EQ(Tags(list), (std::vector<uint16_t>{1, 3, 2, 4}));
    EXPECT_TRUE(SortOtpConfigRecords(list, 0, -1)) << "an empty range is no error";
    EXPECT_EQ(Tags(list), (std::vector<uint16_t>{1, 3, 2, 4}));
}

// Descending or equal keys can split a quicksort into very uneven parts, so a full list of them
// also tries its depth. The fixed seed makes the random shape the same in each run.
TEST(Sort, FullListInAnyOrderEndsAscending) {
    std::mt19937 rng(7);
    for (const char* shape : {"descending", "random", "equal"}) {
        auto list = NewOtpConfigRecordList();
        for (int k = 0; k < kOtpRecordListSize; ++k) {
            const std::string s = shape;
            // The descending addresses run from the list size down to 1, so none of them is 0, the
            // address of an empty slot.
            const uint16_t address = s == "descending" ? static_cast<uint16_t>(kOtpRecordListSize - k)
                                     : s == "random"   ? static_cast<uint16_t>(rng() % 300)
                                                       : 0x3000;
            list[k] = RecordOf(address, S, 0, static_cast<uint16_t>(k));
        }
        ASSERT_TRUE(SortOtpConfigRecords(list, 0, kOtpRecordListSize - 1)) << shape;
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return a.address < b.address;
        })) << shape;
        // Ascending addresses would also hold if one record had overwritten another, so each tag
        // must still be there exactly once.
        auto tags = Tags(list);
        std::sort(tags.begin(), tags.end());
        for (int k = 0; k < kOtpRecordListSize; ++k) ASSERT_EQ(tags[k], k) << shape << ": records lost or doubled";
    }
}

// Index 2 is one past a list of two. Each of the three calls refuses it by itself: the tags keep
// their order after the sort, and the writer stays at offset 0 after the feed.
TEST(Sort, RangeBeyondTheListIsRefused) {
    const LogRun r = RunWithLog([] {
        std::vector<OtpConfigRecord> list = {RecordOf(2, S, 0, 1), RecordOf(1, S, 0, 2)};
        EXPECT_FALSE(SortOtpConfigRecords(list, 0, 2));
        EXPECT_EQ(Tags(list), (std::vector<uint16_t>{1, 2})) << "nothing is sorted";
        EXPECT_FALSE(MergeOtpConfigRecords(list, 2));
        OtpBinWriter w;
        EXPECT_FALSE(FeedOtpConfigRecords(list, 2, w));
        EXPECT_EQ(w.DataOffset(), 0);
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "SortOtpConfigRecords : records 0..2 are outside the list of 2\n")) << r.log;
}

// Merging, then feeding: the bytes of the block show what survived.
struct MergeCase {
    const char* name;
    std::vector<OtpConfigRecord> records;
    std::vector<Edit> expectedEdits;
};
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeTable : public ::testing::TestWithParam<MergeCase> {};

// Merging works in place and does not shorten the list, so last still fits the feed, which passes
// over the absorbed records. Decoding compares the edits, not how they are encoded.
TEST_P(MergeTable, EditsAfterMerge) {
    std::vector<OtpConfigRecord> list = GetParam().records;
    const int last = static_cast<int>(list.size()) - 1;
    ASSERT_TRUE(MergeOtpConfigRecords(list, last));
    OtpBinWriter w;
    ASSERT_TRUE(FeedOtpConfigRecords(list, last, w));
    ASSERT_TRUE(w.FinishConfigBlock());
    EXPECT_EQ(Decode(Stream(w)), GetParam().expectedEdits);
}

// A joined value is the OR of its parts and keeps the place of the first record. After a record
// absorbs another, the next one is skipped: with 01, 02, 04, 08 the first takes 02, passes 04 and
// takes 08, giving 0B, and 04 stays an edit of its own. Writes stay apart, as the OR of 01 and 02
// would leave 03 where the second write leaves 02.
INSTANTIATE_TEST_SUITE_P(
    Merge, MergeTable,
    ::testing::Values(
        // The second is absorbed; the third is not compared with the first after that.
        MergeCase{"ThreeSetsGiveTwo",
                  {RecordOf(0x3000, S, 0x01), RecordOf(0x3000, S, 0x02), RecordOf(0x3000, S, 0x04)},
                  {{0x3000, S, 0x03}, {0x3000, S, 0x04}}},
        MergeCase{"FourSetsGiveTwo",
                  {RecordOf(0x3000, S, 0x01), RecordOf(0x3000, S, 0x02), RecordOf(0x3000, S, 0x04),
                   RecordOf(0x3000, S, 0x08)},
                  {{0x3000, S, 0x0B}, {0x3000, S, 0x04}}},
        MergeCase{"ClearsMergeToo", {RecordOf(0x3006, C, 0x10), RecordOf(0x3006, C, 0x01)}, {{0x3006, C, 0x11}}},
        MergeCase{"NotOnlyNeighbours",
                  {RecordOf(0x3000, S, 0x01), RecordOf(0x4000, W, 0x55), RecordOf(0x3000, S, 0x80)},
                  {{0x3000, S, 0x81}, {0x4000, W, 0x55}}},
        MergeCase{"SetAndClearStayApart",
                  {RecordOf(0x3000, S, 0x01), RecordOf(0x3000, C, 0x02)},
                  {{0x3000, S, 0x01}, {0x3000, C, 0x02}}},
        MergeCase{"WritesNeverMerge",
                  {RecordOf(0x3000, W, 0x01), RecordOf(0x3000, W, 0x02)},
                  {{0x3000, W, 0x01}, {0x3000, W, 0x02}}},
        MergeCase{"TwoByteSetNeverMerges",
                  {RecBytes(0x3000, S, {0x01, 0x02}), RecordOf(0x3000, S, 0x04)},
                  {{0x3000, S, 0x01}, {0x3001, S, 0x02}, {0x3000, S, 0x04}}}),
    hf2test::CaseName());

struct FeedCase {
    const char* name;
    std::vector<OtpConfigRecord> records;
    // Says whether a bit edit is fed with all its bytes or just the first; a write keeps all of
    // its bytes under both rules.
    OtpFeedRule rule;
    Bytes expected;
};
void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }

class FeedTable : public ::testing::TestWithParam<FeedCase> {};

OtpConfigRecord Empty() { return OtpConfigRecord{}; }
// Changes the mode on a copy of a finished record, which gives a filled record with a mode the
// feed does not know.
OtpConfigRecord WithMode(OtpConfigRecord r, int mode) {
    r.mode = mode;
    return r;
}

TEST_P(FeedTable, ExactBytes) {
    const FeedCase& c = GetParam();
    OtpBinWriter w;
    ASSERT_TRUE(FeedOtpConfigRecords(c.records, static_cast<int>(c.records.size()) - 1, w, c.rule));
    ASSERT_TRUE(w.FinishConfigBlock());
    EXPECT_EQ(ToHex(Stream(w)), ToHex(c.expected));
}

// The rows also show how the address moves. Writing one byte at 0x3000 leaves it at 0x3001, so 81
// steps one further to 0x3002 for the set; after the one-byte clear at 0x3000, 8F steps fifteen
// from 0x3001 to 0x3010. Under FirstByteOfBitEdits the two-byte clear yields only 01, but the
// write keeps both 04 and 09.
INSTANTIATE_TEST_SUITE_P(
    Feed, FeedTable,
    ::testing::Values(FeedCase{.name = "WriteBytesAscend",
                               .records = {RecBytes(0x3000, W, {0x12, 0x34, 0x56})},
                               .rule = OtpFeedRule::AllBytes,
                               .expected = Hex("80 30 00 03 12 34 56 FF")},
                      FeedCase{.name = "EmptyAndUnknownModesArePassedOver",
                               .records = {Empty(), RecordOf(0x3000, W, 0x01), WithMode(RecordOf(0x3001, W, 0x02), 3),
                                           Empty(), RecordOf(0x3002, S, 0x04)},
                               .rule = OtpFeedRule::AllBytes,
                               .expected = Hex("80 30 00 01 01 81 FE 01 01 04 FF")},
                      FeedCase{.name = "BitEditsByteByByte",
                               .records = {RecBytes(0x3000, C, {0x01, 0x02})},
                               .rule = OtpFeedRule::AllBytes,
                               .expected = Hex("80 30 00 FE 02 02 01 02 FF")},
                      FeedCase{.name = "SerialBlockRuleTakesFirstBitByte",
                               .records = {RecBytes(0x3000, C, {0x01, 0x02}), RecBytes(0x3010, W, {0x04, 0x09})},
                               .rule = OtpFeedRule::FirstByteOfBitEdits,
                               .expected = Hex("80 30 00 FE 02 01 01 8F FE 00 02 04 09 FF")}),
    hf2test::CaseName());

TEST(Feed, RecordClaimingTooManyBytesFeedsNothing) {
    const LogRun r = RunWithLog([] {
        std::vector<OtpConfigRecord> list = {RecordOf(0x3000, W, 0x01), RecordOf(0x3001, W, 0x02)};
        // Set by hand, since MakeOtpConfigRecord refuses such a size.
        list[1].count = kOtpRecordDataSize + 1;
        OtpBinWriter w;
        EXPECT_FALSE(FeedOtpConfigRecords(list, 1, w));
        // Record 0 is valid, yet nothing was written: the counts are checked before the first
        // record is fed.
        EXPECT_EQ(w.DataOffset(), 0);
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "FeedOtpConfigRecords : record 1 at 3001 claims 260 data bytes, more than 259\n"))
        << r.log;
}

// The whole road of a programmer: sort, merge, feed, finish.
TEST(Records, SortMergeFeedBuildsTheBlock) {
    std::vector<OtpConfigRecord> list = {RecordOf(0x3006, S, 0x80), RecBytes(0x3000, W, {0x12, 0x34}),
                                         RecordOf(0x3006, S, 0x01), RecordOf(0x3006, C, 0x02)};
    const int last = 3;
    // A merge joins into the earlier of two records, so the sort before it decides where the
    // joined edit stands in the block.
    ASSERT_TRUE(SortOtpConfigRecords(list, 0, last));
    ASSERT_TRUE(MergeOtpConfigRecords(list, last));
    OtpBinWriter w;
    ASSERT_TRUE(FeedOtpConfigRecords(list, last, w));
    ASSERT_TRUE(w.FinishConfigBlock());
    // The sort leaves write, set 01, clear, set 80; the last set merges into the first across the clear.
    EXPECT_EQ(ToHex(Stream(w)), "80 30 00 02 12 34 84 FE 01 01 81 80 30 06 FE 02 01 02 FF");
}

}  // namespace
