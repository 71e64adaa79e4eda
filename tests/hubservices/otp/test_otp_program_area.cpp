// The area rules on the simulated OTP: the fit boundary, the recovery of a half-written block, and
// the lock bit that can never be cleared.
#include <gtest/gtest.h>

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubservices/otp/OtpArea.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/otp/OtpProgramBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// One row of the fit table. For a row that expects success, the test compares the burnt block and
// the entry bytes at entryAt; for a refused row it returns first, so entryAt and entry are
// placeholders there.
struct FitCase {
    const char* name;
    BenchHub hub;
    uint16_t length;
    uint32_t code;
    size_t entryAt;
    const char* entry;  // after a block that fits
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the struct's raw bytes.
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

// A blank area: data from 2, the first free slot at the top; one byte always stays free.
const FitCase kFitCases[] = {
    {.name = "Format2FillsTheSpace",
     .hub = kQhb6398,
     .length = 2038,
     .code = HUB_ERR_OTP_FULL,
     .entryAt = 0,
     .entry = ""},
    {.name = "Format2OneByteShorter",
     .hub = kQhb6398,
     .length = 2037,
     .code = HUB_SUCCESS,
     .entryAt = 2040,
     .entry = "49 44 58 11 00 02 07 F5"},
    {.name = "Format1FillsTheSpace",
     .hub = kQhb6396,
     .length = 2041,
     .code = HUB_ERR_OTP_FULL,
     .entryAt = 0,
     .entry = ""},
    {.name = "Format1OneByteShorter",
     .hub = kQhb6396,
     .length = 2040,
     .code = HUB_SUCCESS,
     .entryAt = 2043,
     .entry = "00 00 02 07 F8"},
    {.name = "Format4FillsTheSpace",
     .hub = kQhb3198,
     .length = 8182,
     .code = HUB_ERR_OTP_FULL,
     .entryAt = 0,
     .entry = ""},
    {.name = "Format4OneByteShorter",
     .hub = kQhb3198,
     .length = 8181,
     .code = HUB_SUCCESS,
     .entryAt = 8184,
     .entry = "49 44 58 11 00 02 1F F5"},
};

class FitBoundary : public ::testing::TestWithParam<FitCase> {};

// In the first pair the top entry takes 8 bytes from 2040, so data may use 2 to 2039. A block of
// 2037 bytes ends at 2038 and leaves 2039 free; one of 2038 bytes would take that last byte and is
// refused. The Format1 entry is 5 bytes from 2043, which moves the longest block to 2040 bytes.
TEST_P(FitBoundary, ABlockAsLongAsTheFreeSpaceIsRefusedBeforeAnyWrite) {
    const FitCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            const uint8_t index = OpenBenchHub(c.hub);
            // A failed ASSERT returns from the lambda only, so the check of r.child after
            // RunWithLog is still reached.
            ASSERT_NE(index, 255);
            const Bytes block(c.length, 0x11);
            EXPECT_EQ(OTPProgramHandler(index, block.data(), c.length), c.code);
            if (c.code != HUB_SUCCESS) {
                EXPECT_TRUE(AreaBlank(c.hub));
                // A blank area alone would not show a write of zeros, so the requests sent are
                // counted as well.
                EXPECT_EQ(OtpWritesAny(c.hub), 0u);
                return;
            }
            EXPECT_EQ(AreaBytes(c.hub, 2, c.length), block);
            // The expected text also sets how many bytes are read, 8 or 5. In an 8-byte entry the
            // tag 49 44 58 is followed by the XOR of the block's bytes, then offset and length,
            // high byte first: 2037 bytes of 0x11 are an odd number and give 11, the offset is 00
            // 02 and the length 07 F5.
            EXPECT_EQ(ToHex(AreaBytes(c.hub, c.entryAt, Hex(c.entry).size())), c.entry);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

INSTANTIATE_TEST_SUITE_P(OtpProgram, FitBoundary, ::testing::ValuesIn(kFitCases), hf2test::CaseName());

// The area as a programming that stopped half-way left it: the first 10 bytes of the worked block
// at 2, its full entry at the top (so its checksum does not match), and its counter bit.
void HalfWrittenBlock(sim::Machine& m) {
    sim::HubDevice& hub = *m.hubs.Find("qhb6398");
    const Bytes block = WorkedBlock();
    // These 10 bytes XOR to EE and the blank rest adds nothing, while the entry burnt next claims
    // DB over 19 bytes.
    ASSERT_TRUE(hub.ProgramOtp(2, Bytes(block.begin(), block.begin() + 10)));
    ASSERT_TRUE(hub.ProgramOtp(2040, Hex("49 44 58 DB 00 02 00 13")));
    ASSERT_TRUE(hub.ProgramOtp(0, Hex("01 00")));
}

// blockAt and the offset inside newEntry must agree: 12 is 00 0C and 21 is 00 15.
struct RecoveryCase {
    const char* name;
    int autoReprogram;
    size_t blockAt;
    const char* newEntry;
    const char* oldChecksum;
};
void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

class Recovery : public ::testing::TestWithParam<RecoveryCase> {};

// With autoReprogram on, the old checksum DB is burnt to FF, which only sets more bits, and the
// new block starts at 12, right after the 10 bytes really written. With it off, the old entry
// stays as it is and its full 19 bytes are skipped, so the block starts at 21.
TEST_P(Recovery, ABadEntryIsMarkedAndTheNextBlockGoesBehindTheWrittenBytes) {
    const RecoveryCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            g_CmdFlags.autoReprogram = c.autoReprogram;
            const Bytes block = WorkedBlock();
            WriteBlockFile("block.cfg", block);
            uint8_t index = OpenBenchHub(kQhb6398);
            ASSERT_NE(index, 255);
            ASSERT_TRUE(ProgramOtpFromFile("block.cfg", index));
            EXPECT_EQ(AreaBytes(kQhb6398, c.blockAt, block.size()), block);
            // Entries grow downwards from the top, so the second lies in the 8 bytes below the one
            // at 2040.
            EXPECT_EQ(ToHex(AreaBytes(kQhb6398, 2032, 8)), c.newEntry);
            EXPECT_EQ(ToHex(AreaBytes(kQhb6398, 2040, 8)), std::string("49 44 58 ") + c.oldChecksum + " 00 02 00 13");
            // The half-written block keeps its counter bit, and the new block adds the next one:
            // 01 becomes 03.
            EXPECT_EQ(ToHex(AreaBytes(kQhb6398, 0, 2)), "03 00");
            // The new block is the one the hub applies.
            index = ReopenAfterReset(kQhb6398, index);
            ASSERT_NE(index, 255);
            uint8_t regs[2] = {};
            // The worked block begins 80 30 00 02 12 34, which puts the two bytes 12 34 at
            // register 0x3000.
            ASSERT_TRUE(GetHubInstance()->XDataRead(index, 0x3000, regs, sizeof regs, nullptr));
            EXPECT_EQ(ToHex(Bytes(regs, regs + 2)), "12 34");
        },
        OtpBench({}, HalfWrittenBlock));
    HF2_EXPECT_CHILD_PASSES(r.child);
}

INSTANTIATE_TEST_SUITE_P(OtpProgram, Recovery,
                         ::testing::Values(RecoveryCase{.name = "AutoReprogramOn",
                                                        .autoReprogram = 1,
                                                        .blockAt = 12,
                                                        .newEntry = "49 44 58 DB 00 0C 00 13",
                                                        .oldChecksum = "FF"},
                                           RecoveryCase{.name = "AutoReprogramOff",
                                                        .autoReprogram = 0,
                                                        .blockAt = 21,
                                                        .newEntry = "49 44 58 DB 00 15 00 13",
                                                        .oldChecksum = "DB"}),
                         hf2test::CaseName());

TEST(OtpProgram, TheLockBitOnceSetStaysInEveryLaterImage) {
    auto r = RunWithLog(
        [] {
            WriteBlockFile("first.cfg", WorkedBlock());
            WriteBlockFile("second.cfg", SecondBlock());
            uint8_t index = OpenBenchHub(kQhb3198);
            ASSERT_NE(index, 255);
            g_CmdFlags.otpLock = 1;
            ASSERT_TRUE(ProgramOtpFromFile("first.cfg", index));
            EXPECT_EQ(ToHex(AreaBytes(kQhb3198, 0, 2)), "80 01");
            // Without the lock switch the bit is kept: the image agrees with what the OTP holds.
            g_CmdFlags.otpLock = 0;
            // A successful programming resets the hub, so the index must be taken again before
            // further use.
            index = ReopenAfterReset(kQhb3198, index);
            ASSERT_NE(index, 255);
            // The lock bit shares the counter's two bytes but must not be counted as a block.
            EXPECT_EQ(GetOtpBlockCount(index), 1);
            ASSERT_TRUE(ProgramOtpFromFile("second.cfg", index));
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), 0u);
            EXPECT_EQ(ToHex(AreaBytes(kQhb3198, 0, 2)), "80 03");
            // Each programming sends the counter bytes that change: the lock bit's byte, already
            // burnt, is not sent again.
            EXPECT_EQ(AreaWrites(kQhb3198), 1u);
            // The request carries offset 1, length 1 and the value 03; the 80 at offset 0 is not
            // part of it.
            EXPECT_EQ(Requests(kQhb3198, "41 00 01 00 00 00 01 00 | 03"), 1u);
            index = ReopenAfterReset(kQhb3198, index);
            ASSERT_NE(index, 255);
            EXPECT_EQ(GetOtpBlockCount(index), 2);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

TEST(OtpProgram, ChipTypesWithoutALockBitIgnoreTheSwitch) {
    for (const BenchHub& hub : {kQhb6398, kQhb3298}) {
        SCOPED_TRACE(hub.model);
        auto r = RunWithLog(
            [&] {
                WriteBlockFile("first.cfg", WorkedBlock());
                const uint8_t index = OpenBenchHub(hub);
                ASSERT_NE(index, 255);
                g_CmdFlags.otpLock = 1;
                ASSERT_TRUE(ProgramOtpFromFile("first.cfg", index));
                // The 80 in the first string is the block's own first byte at offset 2, not a lock
                // bit. On the other hub the first counter bit lands in byte 6, and the bytes
                // before it stay zero.
                EXPECT_EQ(ToHex(AreaBytes(hub, 0, 7)),
                          hub.pid == 0x6398 ? "01 00 80 30 00 02 12" : "00 00 00 00 00 00 01");
            },
            OtpBench(Qhb3298OnWinUsb));
        HF2_EXPECT_CHILD_PASSES(r.child);
    }
}

}  // namespace
