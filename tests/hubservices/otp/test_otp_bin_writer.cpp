/*
 * Feeds address, mode and value edits to OtpBinWriter and checks the block stream it builds, both
 * byte for byte and by decoding it back into the same edits. The table holds the exact encodings
 * at the edges of runs, skips and mode changes, and a random test covers mixtures of them. The
 * remaining tests drive the writer to its limits: no data, a full buffer and an invalid mode. Once
 * an edit cannot be stored the writer is spoilt, and from then on neither FinishConfigBlock nor
 * CreateOtpBinFile may succeed.
 */
#include <gtest/gtest.h>

#include <random>

#include "src/HF2/hubservices/otp/OtpBinWriter.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/BlockCodec.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// n write edits at consecutive addresses from start, data 0, 1, 2, ...
std::vector<Edit> Consecutive(uint16_t start, int n, int mode = W) {
    // Both casts wrap: the data byte starts again at 0 after 256 edits, and the address after
    // 0xFFFF.
    std::vector<Edit> edits;
    for (int k = 0; k < n; ++k) edits.push_back({static_cast<uint16_t>(start + k), mode, static_cast<uint8_t>(k)});
    return edits;
}

std::vector<Edit> Plus(std::vector<Edit> a, const std::vector<Edit>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The expected bytes of Consecutive(start, n) as runs: an address record, then 127-byte runs.
Bytes RunsOf(int n) {
    // Builds the runs only; the cases add the address record and the end marker with Cat. For n =
    // 128 this gives 7F with data 00 to 7E, then 01 7F.
    Bytes out;
    for (int k = 0; k < n; k += 127) {
        const int len = std::min(127, n - k);
        out.push_back(static_cast<uint8_t>(len));
        for (int j = 0; j < len; ++j) out.push_back(static_cast<uint8_t>(k + j));
    }
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The expected bytes are the whole stream, with the closing FF included.
struct EncodeCase {
    const char* name;
    std::vector<Edit> edits;
    Bytes expected;
};
// GoogleTest finds this overload by argument lookup and prints the case name in place of the edits
// and bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class EncodeTable : public ::testing::TestWithParam<EncodeCase> {};

// A run that reaches 127 bytes is followed by a fresh header byte. More data fills it with a
// count, finishing turns it into FF, and a jump, skip or mode change leaves it behind as 00, an
// empty run that the decoder has to accept.
TEST_P(EncodeTable, ExactBytes) {
    const EncodeCase& c = GetParam();
    const Bytes block = Encode(c.edits);
    EXPECT_EQ(ToHex(block), ToHex(c.expected));
    // The round trip also catches an expected string that matches the writer but does not mean the
    // edits.
    EXPECT_EQ(Decode(block), c.edits) << "the block must read back as the edits fed";
}

// The first byte of each record tells its kind: 01 to 7F heads a run of that many bytes, 00 is an
// empty run, 80 is followed by a two-byte address with the high byte first, 81 to FD skip 1 to 125
// addresses, FE is followed by a mode, and FF ends the block. From 0x3000 to 0x307E, 125 addresses
// are skipped, which gives FD; one more would give FE, the mode record, so an address record takes
// over there.
INSTANTIATE_TEST_SUITE_P(
    Writer, EncodeTable,
    ::testing::Values(
        EncodeCase{"WorkedExample",
                   {{0x3000, W, 0x12}, {0x3001, W, 0x34}, {0x3006, S, 0x80}, {0x3006, C, 0x01}},
                   Hex("80 30 00 02 12 34 84 FE 01 01 80 80 30 06 FE 02 01 01 FF")},
        EncodeCase{"FirstByteAlwaysGetsAnAddressRecord", {{0x0001, W, 0x01}}, Hex("80 00 01 01 01 FF")},
        EncodeCase{"SkipOfOne", {{0x3000, W, 1}, {0x3002, W, 2}}, Hex("80 30 00 01 01 81 01 02 FF")},
        EncodeCase{"JumpOf126IsTheLongestSkip", {{0x3000, W, 1}, {0x307E, W, 2}}, Hex("80 30 00 01 01 FD 01 02 FF")},
        EncodeCase{
            "JumpOf127NeedsAnAddressRecord", {{0x3000, W, 1}, {0x307F, W, 2}}, Hex("80 30 00 01 01 80 30 7F 01 02 FF")},
        // A repeated address must not turn into a skip byte 0xFF, which would end the block.
        EncodeCase{
            "RepeatedAddressSameMode", {{0x3000, S, 1}, {0x3000, S, 2}}, Hex("80 30 00 FE 01 01 01 80 30 00 01 02 FF")},
        EncodeCase{
            "RepeatedAddressWriteMode", {{0x3000, W, 1}, {0x3000, W, 2}}, Hex("80 30 00 01 01 80 30 00 01 02 FF")},
        EncodeCase{"LowerAddressGetsAnAddressRecord",
                   {{0x3005, W, 0x11}, {0x3001, W, 0x22}},
                   Hex("80 30 05 01 11 80 30 01 01 22 FF")},
        EncodeCase{"NoRunAcrossTheTopOfTheAddressSpace",
                   {{0xFFFF, W, 1}, {0x0000, W, 2}},
                   Hex("80 FF FF 01 01 80 00 00 01 02 FF")},
        EncodeCase{
            "ModeChangeAtTheNextAddress", {{0x3000, W, 1}, {0x3001, S, 2}}, Hex("80 30 00 01 01 FE 01 01 02 FF")},
        EncodeCase{
            "BackToWriteMode", {{0x3000, S, 0xAA}, {0x3001, W, 0xBB}}, Hex("80 30 00 FE 01 01 AA FE 00 01 BB FF")},
        EncodeCase{"FullBitMaskIsPlainData", {{0x3000, C, 0xFF}}, Hex("80 30 00 FE 02 01 FF FF")},
        EncodeCase{"Run127EndsWithTheReservedHeaderAsEnd", Consecutive(0x3000, 127),
                   Cat({Hex("80 30 00"), RunsOf(127), Hex("FF")})},
        EncodeCase{"Run128IsCut", Consecutive(0x3000, 128), Cat({Hex("80 30 00"), RunsOf(128), Hex("FF")})},
        EncodeCase{"Run254IsTwoFullRuns", Consecutive(0x3000, 254), Cat({Hex("80 30 00"), RunsOf(254), Hex("FF")})},
        EncodeCase{"FullRunThenJumpLeavesAnEmptyRun", Plus(Consecutive(0x3000, 127), {{0x3146, W, 0xAA}}),
                   Cat({Hex("80 30 00"), RunsOf(127), Hex("00 80 31 46 01 AA FF")})},
        EncodeCase{"FullRunThenModeChangeLeavesAnEmptyRun", Plus(Consecutive(0x3000, 127), {{0x307F, S, 0xAA}}),
                   Cat({Hex("80 30 00"), RunsOf(127), Hex("00 FE 01 01 AA FF")})},
        EncodeCase{"FullRunThenSkipLeavesAnEmptyRun", Plus(Consecutive(0x3000, 127), {{0x3080, W, 0xAA}}),
                   Cat({Hex("80 30 00"), RunsOf(127), Hex("00 81 01 AA FF")})}),
    hf2test::CaseName());

TEST(Writer, FinishWithoutBytesFails) {
    OtpBinWriter w;
    EXPECT_FALSE(w.FinishConfigBlock());
    // A failed finish must not leave a lone end marker in the stream.
    EXPECT_EQ(w.DataOffset(), 0);
}

TEST(Writer, FinishedLengthIsTheStreamLength) {
    OtpBinWriter w;
    w.AddConfigByte(0x3000, OTP_MODE_WRITE, 0x12);
    // Finishing therefore has only the FF to add, which takes the length from 5 to 6.
    EXPECT_EQ(ToHex(Stream(w)), "80 30 00 01 12") << "the open run's header always holds its count";
    ASSERT_TRUE(w.FinishConfigBlock());
    EXPECT_EQ(w.DataOffset(), 6);
    EXPECT_FALSE(w.Spoilt());
}

// Any order of edits, with repeats, short and long jumps and mode changes, must read back unchanged.
TEST(Writer, RandomEditStreamsReadBack) {
    // The fixed seed repeats the same streams in each run, so a reported round number can be
    // reproduced.
    std::mt19937 rng(1234);
    // The step 1 is listed three times so that runs form; 125 to 128 lie on both sides of the
    // longest skip, and 0 and the negative steps force address records.
    const int jumps[] = {0, 1, 1, 1, 2, 125, 126, 127, 128, 300, -1, -50};
    for (int round = 0; round < 200; ++round) {
        std::vector<Edit> edits;
        int address = static_cast<int>(rng() % 0x10000);
        const int n = 1 + static_cast<int>(rng() % 600);
        for (int k = 0; k < n; ++k) {
            // The mask keeps the address in 16 bits in both directions: 0 with a step of -50
            // becomes 0xFFCE.
            address = (address + jumps[rng() % std::size(jumps)]) & 0xFFFF;
            // About seven edits in nine get mode 0, which leaves room for longer runs between the
            // mode changes.
            edits.push_back({static_cast<uint16_t>(address), static_cast<int>(rng() % 3 == 0 ? rng() % 3 : 0),
                             static_cast<uint8_t>(rng())});
        }
        const Bytes block = Encode(edits);
        // An edit costs at most 7 bytes, so 600 of them stay near 4200 bytes and cannot fill the
        // buffer.
        ASSERT_FALSE(block.empty()) << "round " << round;
        ASSERT_EQ(Decode(block), edits) << "round " << round;
    }
}

// 8124 consecutive bytes make a block of exactly 8192 bytes (address record, 64 run headers, data,
// end marker); one byte more does not fit and the block is refused rather than cut.
TEST(Writer, BlockBufferBound) {
    const LogRun r = RunWithLog([] {
        OtpBinWriter fits;
        // 8124 is 63 full runs of 127 plus one of 123, so the sum is 3 + 64 + 8124 + 1 = 8192.
        for (const Edit& e : Consecutive(0x0000, 8124)) fits.AddConfigByte(e.address, OTP_MODE_WRITE, e.value);
        ASSERT_TRUE(fits.FinishConfigBlock());
        EXPECT_EQ(fits.DataOffset(), OtpBinWriter::kBufferSize);
        EXPECT_EQ(Decode(Stream(fits)).size(), 8124u);

        OtpBinWriter over;
        for (const Edit& e : Consecutive(0x0000, 8125)) over.AddConfigByte(e.address, OTP_MODE_WRITE, e.value);
        // The overflow shows while the edit is added, not at the finish, because room for the end
        // marker has to stay free. The log names the refused edit: 0x1FBC is 8124, the address of
        // the last one.
        EXPECT_TRUE(over.Spoilt());
        EXPECT_LE(over.DataOffset(), OtpBinWriter::kBufferSize);
        EXPECT_FALSE(over.FinishConfigBlock());
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "OtpBinWriter : block buffer full (address 1fbc, mode 0), the block is dropped\n"))
        << r.log;
}

// The costliest edits (address record, mode record, header and one byte each) from a full record list.
TEST(Writer, WorstCaseEditsNeverRunPastTheBuffer) {
    const LogRun r = RunWithLog([] {
        OtpBinWriter w;
        // Falling addresses rule out runs and skips, and modes 1 and 2 alternate, so each edit
        // takes 3 + 2 + 1 + 1 = 7 bytes. The buffer is full after about 1170 of the 8192 edits,
        // and the rest must leave the offset within bounds.
        for (int k = 0; k < 2048 * 4; ++k)
            w.AddConfigByte(static_cast<uint16_t>(0x8000 - k), static_cast<OtpWriteMode>(1 + k % 2), 0x01);
        EXPECT_TRUE(w.Spoilt());
        EXPECT_LE(w.DataOffset(), OtpBinWriter::kBufferSize);
        EXPECT_FALSE(w.FinishConfigBlock());
        // The data offset is not zero here, so the check for an empty block would not stop the
        // file; the spoilt state has to.
        EXPECT_FALSE(w.CreateOtpBinFile("spoilt.cfg"));
        EXPECT_FALSE(Exists("spoilt.cfg"));
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "CreateOtpBinFile : the block is incomplete, spoilt.cfg not written\n")) << r.log;
}

// Mode 3 would be read as a five-byte record by one decoder; the writer refuses to emit it.
TEST(Writer, ModeOutsideTheGrammarSpoilsTheBlock) {
    const LogRun r = RunWithLog([] {
        OtpBinWriter w;
        w.AddConfigByte(0x3000, OTP_MODE_WRITE, 0x01);
        w.AddConfigByte(0x3001, static_cast<OtpWriteMode>(3), 0x02);
        // This edit is valid on its own but comes after the refused one. It must not be stored, or
        // the block would silently miss 0x3001.
        w.AddConfigByte(0x3002, OTP_MODE_WRITE, 0x03);
        EXPECT_TRUE(w.Spoilt());
        EXPECT_EQ(ToHex(Stream(w)), "80 30 00 01 01");
        EXPECT_FALSE(w.FinishConfigBlock());
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "OtpBinWriter : invalid write mode (address 3001, mode 3), the block is dropped\n"))
        << r.log;
}

}  // namespace
