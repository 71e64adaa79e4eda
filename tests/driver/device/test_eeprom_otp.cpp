// EEPROM and OTP access against the controller model: the exact register sequences, both OTP
// variants, the boundary offsets, busy and time-out, the one-time rule and a fault at each step.
#include <numeric>

#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/device/EepromOtp.h"
#include "tests/driver/RegisterTranscript.h"
#include "tests/support/Checks.h"

namespace {

using drivertest::FailTransfersFrom;
using drivertest::QenAdapterRun;
using drivertest::RegisterOps;
using Ops = std::vector<std::string>;

// Revision words that make OtpIsWindowed answer true and false, so a test picks its OTP variant
// through the revision it gives the model.
constexpr uint32_t kWindowed = 0x0010, kIndexed = 0;

// Each byte is seed + 7 * i cut to eight bits: Pattern(512, 3)[5] is 3 + 35 = 38. Since 7 is odd,
// 256 consecutive bytes are all different, so a read that is off by one shows up. The sequence
// repeats after 256 bytes, so the high address bit is checked through the register words instead.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// Starts from the shared default and overrides just what these tests vary. An eeprom of 0 models a
// board without the part, and 256 one whose ninth address bit has no effect.
sim::QenConfig Config(uint16_t chip = 0x1207, uint32_t revision = kIndexed, uint32_t eeprom = 512) {
    auto c = drivertest::DefaultQen();
    c.chipId = chip;
    c.revision = revision;
    c.eepromSize = eeprom;
    return c;
}

// Pairs one model configuration and its memory images with a bound adapter. The images are given
// as {EEPROM, OTP}; the tests that name just one leave the other empty.
struct MemRun : QenAdapterRun {
    explicit MemRun(sim::QenConfig c = Config(), sim::QenMemories mem = {})
        : QenAdapterRun(std::move(c), 0x0300, 1, std::move(mem)) {}
    // Runs fn on a bound adapter whose chip has been checked, as after the bring-up's first step.
    void Go(const std::function<void(AdapterContext*)>& fn) {
        // A failed ASSERT returns from this lambda alone, so fn is skipped when the chip check or
        // the revision read fails, but the code after Go in the test still runs.
        WithAdapter([&](AdapterContext* a) {
            ASSERT_TRUE(CheckChipId(a));
            ULONG rev = 0;
            ASSERT_EQ(ReadRegister(a, REG_REVISION_WORD, &rev), 0u);
            // OtpIsWindowed decides from this field and not from the device, so it has to be
            // filled in before fn runs.
            a->revisionWord = rev;
            fn(a);
        });
    }
};

// ---------- EEPROM ----------

TEST(Eeprom, AByteReadIsTheFrameThenTheCommandPollAndData) {
    MemRun run(Config(), {Pattern(512, 3), {}});
    run.Go([&](AdapterContext* a) {
        // Taken inside Go, after the chip check and revision read, so the transcript compared
        // below holds the requests of this one operation.
        const size_t mark = run.Mark();
        UCHAR b = 0;
        EXPECT_EQ(ReadEepromByte(a, 5, &b), 0u);
        EXPECT_EQ(b, Pattern(512, 3)[5]);
        // The command word is bit 31, which starts the operation and reads back as busy, joined
        // with the byte offset: 0x80000000 | 5. One poll of 0x040 finds it clear, and the data is
        // then fetched from 0x044.
        EXPECT_EQ(RegisterOps(run, mark), (Ops{"W 040=00000400", "W 040=80000005", "R 040", "R 044"}));
    });
}

TEST(Eeprom, OnChip1200TheLedPinsAreReleasedAroundEachOperationAndGivenBack) {
    auto c = Config(0x1200);
    // The two bits of 0x00300000 are the ones the driver must clear and put back. Bit 0x10 is set
    // as well to prove that the rest of the register survives: 0x00300010 becomes 0x00000010
    // during the operation.
    c.registers[0x010] = 0x00300010;
    MemRun run(c, {Pattern(512, 9), {}});
    run.Go([&](AdapterContext* a) {
        size_t mark = run.Mark();
        UCHAR b = 0;
        EXPECT_EQ(ReadEepromByte(a, 300, &b), 0u);
        EXPECT_EQ(b, Pattern(512, 9)[300]);
        EXPECT_EQ(RegisterOps(run, mark), (Ops{"R 010", "W 010=00000010", "W 040=00000400", "W 040=8000012C", "R 040",
                                               "R 044", "W 010=00300010"}));
        // The restore follows a failed operation too: here the data read fails for good.
        mark = run.Mark();
        // Counting from here, the sixth request is the data read: R 010, W 010, W 040, W 040 and R
        // 040 succeed, then R 044 fails.
        FailTransfersFrom(run, 6);
        EXPECT_EQ(ReadEepromByte(a, 1, &b), 1u);
        // b still held the byte from offset 300, so a zero here shows that a failed read
        // overwrites the caller's variable.
        EXPECT_EQ(b, 0);
        const Ops ops = RegisterOps(run, mark);
        EXPECT_EQ(ops.back(), "W 010=00300010");
        // Five requests succeed, and four more entries run from the first failing data read up to
        // the restore, which is the last.
        EXPECT_EQ(ops.size(), 9u);
    });
}

TEST(Eeprom, OnOtherChipsTheHardwareConfigurationIsNotTouched) {
    auto c = Config(0x1207);
    // Sets the bits that chip 0x1200 would have to release, so that a wrong chip decision would
    // have something to act on.
    c.registers[0x010] = 0x00300000;
    MemRun run(c, {Pattern(512, 1), {}});
    run.Go([&](AdapterContext* a) {
        const size_t mark = run.Mark();
        EXPECT_EQ(WriteEepromByte(a, 2, 0x44), 0u);
        // The space in front ties the match to the address field. A value ending in 010, as in "W
        // 040=00000010", does not match.
        for (const auto& op : RegisterOps(run, mark)) EXPECT_EQ(op.find(" 010"), std::string::npos) << op;
    });
}

TEST(Eeprom, AWholeBlockIsOneFrameOfByteReads) {
    const auto image = Pattern(512, 11);
    MemRun run(Config(), {image, {}});
    run.Go([&](AdapterContext* a) {
        const size_t mark = run.Mark();
        std::vector<UCHAR> buf(512);
        EXPECT_EQ(ReadEepromBlock(a, 0, 512, buf.data()), 0u);
        EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.end()), image);
        // One frame write plus 512 commands gives 513 writes. The last command is 0x80000000 | 511
        // = 0x800001FF. The size is asserted first because the loop below indexes up to element
        // 512.
        const auto clears = drivertest::WritesTo(run, mark, 0x040);
        ASSERT_EQ(clears.size(), 513u);
        EXPECT_EQ(clears[0], 0x400u);
        for (uint32_t n = 0; n < 512; ++n) EXPECT_EQ(clears[n + 1], 0x80000000u | n);
    });
}

// One call that must be refused for its arguments alone. The lambdas capture nothing, so their
// output goes to the globals declared before the instantiation.
struct BadArgument {
    const char* name;
    std::function<ULONG(AdapterContext*)> call;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name in a
// failure message, where it would otherwise dump the object's bytes.
void PrintTo(const BadArgument& b, std::ostream* os) { *os << b.name; }
class BadArguments : public ::testing::TestWithParam<BadArgument> {};

TEST_P(BadArguments, FailBeforeAnyRegisterIsTouched) {
    // Chip 0x1200 with both pin bits set is the strictest set-up: if an EEPROM call released the
    // LED pins before checking its arguments, the transcript would not be empty. The windowed
    // calls can run on the indexed revision too, since they have to fail before they reach a
    // register.
    auto c = Config(0x1200, kIndexed);
    c.registers[0x010] = 0x00300000;
    MemRun run(c);
    run.Go([&](AdapterContext* a) {
        const size_t mark = run.Mark();
        EXPECT_EQ(GetParam().call(a), 1u);
        EXPECT_TRUE(run.Transfers(mark).empty());
    });
}

// Targets shared by the captureless lambdas here and in the fault tests. 600 bytes is more than
// the 512 of either memory and more than the 513 asked for in one of the refused calls.
UCHAR g_buf[600];
ULONG g_status, g_word;
UCHAR g_byte;
// Most cases sit one step past a limit: 511 + 2, 510 + 3 and 1 + 512 all give 513, and a word at
// 509 would need cell 512. In the overflow case 8 + 0xFFFFFFFC wraps to 4 in 32 bits, so a check
// on the plain sum would let it through. A windowed word must also be aligned, which refuses
// offset 6, while the indexed variant accepts that offset.
INSTANTIATE_TEST_SUITE_P(
    Driver, BadArguments,
    ::testing::Values(
        BadArgument{"EepromBlockPastTheEnd", [](AdapterContext* a) { return ReadEepromBlock(a, 511, 2, g_buf); }},
        BadArgument{"EepromBlockOfNothing", [](AdapterContext* a) { return ReadEepromBlock(a, 0, 0, g_buf); }},
        BadArgument{"EepromBlockOverflowingLength",
                    [](AdapterContext* a) { return ReadEepromBlock(a, 8, 0xFFFFFFFC, g_buf); }},
        BadArgument{"EepromByte512", [](AdapterContext* a) { return ReadEepromByte(a, 512, &g_byte); }},
        BadArgument{"EepromWrite512", [](AdapterContext* a) { return WriteEepromByte(a, 512, 1); }},
        BadArgument{"EepromCommandWithAddress", [](AdapterContext* a) { return IssueEepromCommand(a, 0x20000001); }},
        BadArgument{"EepromCommandWithBusy", [](AdapterContext* a) { return IssueEepromCommand(a, 0x80000000); }},
        BadArgument{"WindowWordUnaligned",
                    [](AdapterContext* a) { return OtpWindowReadWord(a, 6, &g_word, &g_status); }},
        BadArgument{"WindowWriteWord512", [](AdapterContext* a) { return OtpWindowWriteWord(a, 512, 0, &g_status); }},
        BadArgument{"WindowBlockPastTheEnd",
                    [](AdapterContext* a) { return OtpWindowReadBlock(a, 510, 3, g_buf, &g_status); }},
        BadArgument{"WindowWriteBlockPastTheEnd",
                    [](AdapterContext* a) { return OtpWindowWriteBlock(a, 0, 513, g_buf, &g_status); }},
        BadArgument{"IndexedWord509", [](AdapterContext* a) { return OtpIndexedReadWord(a, 509, &g_word, &g_status); }},
        BadArgument{"IndexedWriteWord511", [](AdapterContext* a) { return OtpIndexedWriteWord(a, 511, 0, &g_status); }},
        BadArgument{"IndexedBlockPastTheEnd",
                    [](AdapterContext* a) { return OtpIndexedReadBlock(a, 1, 512, g_buf, &g_status); }},
        BadArgument{"IndexedWriteBlockOfNothing",
                    [](AdapterContext* a) { return OtpIndexedWriteBlock(a, 0, 0, g_buf, &g_status); }},
        BadArgument{"IndexedByte512", [](AdapterContext* a) { return OtpIndexedWriteByte(a, 512, 1, &g_status); }}),
    hf2test::CaseName());

TEST(Eeprom, TheLastBytesOfEachPartAndTheAliasOfA256BytePart) {
    auto image = Pattern(256, 40);
    // The driver's limit stays at 512 whatever the size of the part, so offsets 256 to 511 are
    // accepted and fold back onto the lower half: 256 reads byte 0 and 511 reads byte 255.
    MemRun run(Config(0x1207, kIndexed, 256), {image, {}});
    run.Go([&](AdapterContext* a) {
        UCHAR b = 0;
        EXPECT_EQ(ReadEepromByte(a, 255, &b), 0u);
        EXPECT_EQ(b, image[255]);
        EXPECT_EQ(ReadEepromByte(a, 256, &b), 0u);  // the ninth address bit is not wired
        EXPECT_EQ(b, image[0]);
        UCHAR tail[1] = {};
        EXPECT_EQ(ReadEepromBlock(a, 511, 1, tail), 0u);
        EXPECT_EQ(tail[0], image[255]);
    });
}

TEST(Eeprom, CommandWordsEnableWriteEraseAndDisableAsTheClientSendsThem) {
    MemRun run(Config(), {Pattern(512, 2), {}});
    run.Go([&](AdapterContext* a) {
        // Success means that the controller finished the command, not that the byte was stored.
        // The part ignores the write silently, so a caller has to enable writing first.
        EXPECT_EQ(WriteEepromByte(a, 300, 0x5A), 0u);  // not write-enabled: the part keeps its byte
        EXPECT_EQ(run.model->EepromPart().Bytes()[300], Pattern(512, 2)[300]);
        EXPECT_EQ(IssueEepromCommand(a, 0x20000000), 0u);
        EXPECT_EQ(WriteEepromByte(a, 300, 0x5A), 0u);
        // Looks into the model's memory rather than reading back through the driver, so an error
        // shared by the read and write paths cannot hide.
        EXPECT_EQ(run.model->EepromPart().Bytes()[300], 0x5A);
        // The erase is sent while writing is still enabled from the command above, and it leaves
        // 0xFF in every byte.
        EXPECT_EQ(IssueEepromCommand(a, 0x60000000), 0u);
        for (uint8_t v : run.model->EepromPart().Bytes()) ASSERT_EQ(v, 0xFF);
        EXPECT_EQ(IssueEepromCommand(a, 0x10000000), 0u);
        EXPECT_EQ(WriteEepromByte(a, 7, 0x00), 0u);
        // With writing disabled again the command still reports success, and the byte keeps its
        // erased value.
        EXPECT_EQ(run.model->EepromPart().Bytes()[7], 0xFF);
    });
}

TEST(Eeprom, WithoutAPartEveryOperationTimesOutAndReadsGiveZero) {
    MemRun run(Config(0x1207, kIndexed, 0));
    run.Go([&](AdapterContext* a) {
        // A value that the driver must replace: the timeout has to leave zero here, not the
        // caller's old content.
        UCHAR b = 0xEE;
        EXPECT_EQ(ReadEepromByte(a, 0, &b), 1u);
        EXPECT_EQ(b, 0);
        EXPECT_EQ(ReloadEeprom(a), 1u);
        EXPECT_EQ(IssueEepromCommand(a, 0x20000000), 1u);
        EXPECT_FALSE(TestFlags(a, FLAG_HARDWARE_ERROR));  // an answer, not a broken transfer
    });
}

TEST(Eeprom, ABusyBitThatNeverClearsFailsAfterThreeHundredPolls) {
    MemRun run;
    run.Go([&](AdapterContext* a) {
        // From here on the model keeps the busy bit set. The fault is added before the mark, so
        // the poll count belongs to this read alone.
        run.machine.faults.Add(sim::FailCall("qen:busy:eeprom", 0, 0));
        const size_t mark = run.Mark();
        UCHAR b = 0;
        EXPECT_EQ(ReadEepromByte(a, 0, &b), 1u);
        const Ops ops = RegisterOps(run, mark);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "R 040"), 300);
        // After the timeout the data register must not be read, because no finished command stands
        // behind its content.
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "R 044"), 0);
    });
}

TEST(Eeprom, ReloadClearsTheLoadedBitBeforeAndAfterAndLoadsTheAddress) {
    auto image = Pattern(512, 0);
    image[0] = 0xA5;
    MemRun run(Config(), {image, {}});
    run.Go([&](AdapterContext* a) {
        // Wipes the low half of the address, so that the value compared at the end can come from
        // nowhere but the reload.
        EXPECT_EQ(WriteRegister(a, REG_MAC_ADDR_LO, 0), 0u);
        const size_t mark = run.Mark();
        // Clearing the loaded bit, 0x200, first keeps a result left by an earlier load from being
        // taken for this one. The command word 0xF0000000 is the start bit joined with 0x70000000
        // and carries no address.
        EXPECT_EQ(ReloadEeprom(a), 0u);
        EXPECT_EQ(RegisterOps(run, mark),
                  (Ops{"W 040=00000400", "W 040=00000200", "W 040=F0000000", "R 040", "R 040", "W 040=00000200"}));
        ULONG lo = 0;
        ReadRegister(a, REG_MAC_ADDR_LO, &lo);
        // The address begins at byte 1 of the image, lowest byte first. Pattern gives 0x07, 0x0E,
        // 0x15 and 0x1C there, so the register holds 0x1C150E07.
        EXPECT_EQ(lo, ULONG{image[1]} | ULONG{image[2]} << 8 | ULONG{image[3]} << 16 | ULONG{image[4]} << 24);
    });
}

// ---------- OTP, windowed ----------

TEST(WindowedOtp, TheVariantFollowsTheRevisionWord) {
    AdapterContext a{};
    // 0x22 and 0x23 are neighbours on opposite sides of the choice. 0x4010 adds a higher bit to
    // 0x10 without changing the answer. A bare context is enough because the decision needs no
    // transfer.
    const std::pair<ULONG, bool> cases[] = {{0, false}, {0x10, true}, {0x22, true}, {0x23, false}, {0x4010, true}};
    for (auto [rev, windowed] : cases) {
        a.revisionWord = rev;
        EXPECT_EQ(OtpIsWindowed(&a), windowed) << rev;
    }
}

// A command as the caller gives it, and the word that must reach the control register once the
// driver has completed it.
struct CommandCase {
    const char* name;
    ULONG word;
    ULONG written;  // to the control register; 0: none
    ULONG result;
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
class WindowCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(WindowCommand, CompletesTheWordWaitsForItsModeAndClearsTheStatus) {
    const CommandCase& c = GetParam();
    MemRun run(Config(0x1207, kWindowed));
    run.Go([&](AdapterContext* a) {
        const size_t mark = run.Mark();
        ULONG status = 0xEE;
        EXPECT_EQ(OtpWindowCommand(a, c.word, &status), c.result);
        const auto control = drivertest::WritesTo(run, mark, 0x900);
        if (c.written) {
            EXPECT_EQ(control, std::vector<uint32_t>{c.written});
        } else {
            EXPECT_TRUE(control.empty());
        }
        // The status is cleared with a single write of 0x80 in every case, the refused ones
        // included, and the caller's 0xEE must become 0.
        EXPECT_EQ(drivertest::WritesTo(run, mark, 0x904), std::vector<uint32_t>{0x80});
        EXPECT_EQ(status, 0u);
    });
}

// The low bits choose the mode and the driver adds what that mode needs: 0 gains 0x02000000, 1
// gains 0x04000000 and 2 gains 0x06000000. Words that already carry these bits pass unchanged, as
// do power-down, 0x8000 and 0x4. Modes 3, 6 and 7 return 1 without a control write.
INSTANTIATE_TEST_SUITE_P(
    Driver, WindowCommand,
    ::testing::Values(CommandCase{.name = "PowerUpForReading", .word = 0x02000000, .written = 0x02000000, .result = 0},
                      CommandCase{.name = "ReadingCompletesBit25", .word = 0x0, .written = 0x02000000, .result = 0},
                      CommandCase{.name = "Mode1", .word = 0x1, .written = 0x04000001, .result = 0},
                      CommandCase{
                          .name = "PowerUpForProgramming", .word = 0x06000002, .written = 0x06000002, .result = 0},
                      CommandCase{.name = "ProgrammingCompletesBits", .word = 0x2, .written = 0x06000002, .result = 0},
                      CommandCase{.name = "PowerDown", .word = 0x01000000, .written = 0x01000000, .result = 0},
                      CommandCase{.name = "ModeQ", .word = 0x8000, .written = 0x8000, .result = 0},
                      CommandCase{.name = "Mode4", .word = 0x4, .written = 0x4, .result = 0},
                      CommandCase{.name = "Refused3", .word = 0x3, .written = 0, .result = 1},
                      CommandCase{.name = "Refused6", .word = 0x6, .written = 0, .result = 1},
                      CommandCase{.name = "Refused7", .word = 0x7, .written = 0, .result = 1}),
    hf2test::CaseName());

TEST(WindowedOtp, WordsBytesAndBlocksReadBackTheMemoryUpToItsLastByte) {
    const auto image = Pattern(512, 5);
    MemRun run(Config(0x1207, kWindowed), {{}, image});
    run.Go([&](AdapterContext* a) {
        ULONG status = 0, word = 0;
        // The model starts powered down and refuses reads in that state, so each windowed read
        // test that expects data sends this command first.
        ASSERT_EQ(OtpWindowCommand(a, OTP_POWER_UP_READ, &status), 0u);
        EXPECT_EQ(OtpWindowReadWord(a, 508, &word, &status), 0u);
        EXPECT_EQ(word, image[508] | ULONG{image[509]} << 8 | ULONG{image[510]} << 16 | ULONG{image[511]} << 24);
        UCHAR b = 0;
        EXPECT_EQ(OtpWindowReadByte(a, 511, &b, &status), 0u);
        EXPECT_EQ(b, image[511]);
        // The ranges cover a short tail that stops at byte 511, a span over three words (2-3, 4-7
        // and 8), the whole memory, and a single byte at the end of a word.
        for (auto [offset, length] : {std::pair<ULONG, ULONG>{509, 3}, {2, 7}, {0, 512}, {3, 1}}) {
            std::vector<UCHAR> buf(length);
            const size_t mark = run.Mark();
            EXPECT_EQ(OtpWindowReadBlock(a, offset, length, buf.data(), &status), 0u);
            EXPECT_TRUE(std::equal(buf.begin(), buf.end(), image.begin() + offset)) << offset;
            EXPECT_EQ(drivertest::WritesTo(run, mark, 0x904).size(), 0u);  // success leaves the status
        }
    });
}

TEST(WindowedOtp, AReadWhilePoweredDownFailsWithTheStatusAndClearsIt) {
    MemRun run(Config(0x1207, kWindowed), {{}, Pattern(512, 1)});
    run.Go([&](AdapterContext* a) {
        ULONG status = 0, word = 0xEE;
        const size_t mark = run.Mark();
        EXPECT_EQ(OtpWindowReadWord(a, 8, &word, &status), 1u);
        EXPECT_EQ(word, 0u);
        // The caller gets the status as it was at the failure, although the driver has since
        // cleared the register.
        EXPECT_EQ(status & 0xF00, 0x200u);
        // A failed read clears the status by writing 0, unlike the mode command, which writes
        // 0x80.
        EXPECT_EQ(drivertest::WritesTo(run, mark, 0x904), std::vector<uint32_t>{0});
    });
}

TEST(WindowedOtp, ABusyStatusRunsOutAfterThirteenThousandReads) {
    MemRun run(Config(0x1207, kWindowed));
    run.Go([&](AdapterContext* a) {
        ULONG status = 0, word = 0;
        ASSERT_EQ(OtpWindowCommand(a, OTP_POWER_UP_READ, &status), 0u);
        // Added after the power-up, which itself waits on the device and must still succeed. The
        // count below is then that of the word read alone.
        run.machine.faults.Add(sim::FailCall("qen:busy:otp", 0, 0));
        const size_t mark = run.Mark();
        EXPECT_EQ(OtpWindowReadWord(a, 0, &word, &status), 1u);
        // Bit 0 is the busy bit, so the caller can tell from the returned status that the wait ran
        // out.
        EXPECT_EQ(status & 1, 1u);
        const Ops ops = RegisterOps(run, mark);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "R 904"), 13000);
    });
}

TEST(WindowedOtp, ABlockWriteIsHeadBytesWholeWordsAndTailBytes) {
    auto image = std::vector<uint8_t>(512, 0);
    // Bytes 1 and 9 lie just outside the written range 2 to 8 but share words with it, so they
    // reveal a partial write that fails to preserve its neighbours.
    image[1] = 0x11;
    image[9] = 0x99;
    MemRun run(Config(0x1207, kWindowed), {{}, image});
    run.Go([&](AdapterContext* a) {
        ULONG status = 0;
        ASSERT_EQ(OtpWindowCommand(a, OTP_POWER_UP_PROGRAM, &status), 0u);
        const UCHAR data[7] = {0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
        const size_t mark = run.Mark();
        EXPECT_EQ(OtpWindowWriteBlock(a, 2, 7, data, &status), 0u);
        // Word writes land at 0x1000 (offset 2 and 3, each a read-modify-write), 0x1004, 0x1008.
        std::vector<std::string> words;
        // The prefix "W 10" selects the memory window from 0x1000 and "W 900" the mode switches.
        // The status writes to 0x904 are left out.
        for (const auto& op : RegisterOps(run, mark))
            if (op.rfind("W 10", 0) == 0 || op.rfind("W 900", 0) == 0) words.push_back(op);
        // A single byte needs its whole word: switch to reading, fetch the word, switch to
        // programming, write it back merged. Word 0 goes from 0x00001100 to 0x00A21100 and then to
        // 0xA3A21100, and the tail merges 0xA8 with 0x99 into 0x000099A8. The word at 0x1004 is
        // covered completely, so it is written without a read or a mode switch.
        EXPECT_EQ(words,
                  (Ops{"W 900=02000000", "W 900=06000002", "W 1000=00A21100", "W 900=02000000", "W 900=06000002",
                       "W 1000=A3A21100", "W 1004=A7A6A5A4", "W 900=02000000", "W 900=06000002", "W 1008=000099A8"}));
        const auto now = run.model->OtpPart().Bytes();
        const uint8_t expect[] = {0, 0x11, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0x99, 0};
        EXPECT_TRUE(std::equal(std::begin(expect), std::end(expect), now.begin()));
    });
}

TEST(WindowedOtp, AByteWriteOutsideProgrammingModeIsRefusedBeforeAnythingChanges) {
    MemRun run(Config(0x1207, kWindowed));
    run.Go([&](AdapterContext* a) {
        ULONG status = 0;
        // 0x8002 has the programming mode in its low bits but bit 15 set as well, and that
        // combination must not count as programming mode.
        for (ULONG mode : {OTP_POWER_UP_READ, OTP_POWER_DOWN, 0x8002u}) {
            ASSERT_EQ(OtpWindowCommand(a, mode, &status), 0u);
            const size_t mark = run.Mark();
            EXPECT_EQ(OtpWindowWriteByte(a, 4, 0x5A, &status), 1u);
            // The mode is taken from the control register itself, and that one read is the whole
            // operation: no mode switch and no memory access may come before the refusal.
            EXPECT_EQ(RegisterOps(run, mark), Ops{"R 900"});
        }
        EXPECT_FALSE(run.model->OtpPart().Changed());
    });
}

TEST(WindowedOtp, ProgrammingOnlySetsBits) {
    auto image = std::vector<uint8_t>(512, 0);
    image[20] = 0xF0;
    MemRun run(Config(0x1207, kWindowed), {{}, image});
    run.Go([&](AdapterContext* a) {
        ULONG status = 0;
        ASSERT_EQ(OtpWindowCommand(a, OTP_POWER_UP_PROGRAM, &status), 0u);
        // Cells can go from 0 to 1 but not back, so 0xF0 programmed with 0x0F ends as 0xFF, and
        // the write still reports success.
        EXPECT_EQ(OtpWindowWriteByte(a, 20, 0x0F, &status), 0u);
        UCHAR b = 0;
        ASSERT_EQ(OtpWindowCommand(a, OTP_POWER_UP_READ, &status), 0u);
        EXPECT_EQ(OtpWindowReadByte(a, 20, &b, &status), 0u);
        EXPECT_EQ(b, 0xFF);
    });
}

// ---------- OTP, indexed ----------

TEST(IndexedOtp, AWordIsTheFourBytesFromItsOffsetUpToTheLastCell) {
    const auto image = Pattern(512, 77);
    MemRun run(Config(0x1207, kIndexed), {{}, image});
    run.Go([&](AdapterContext* a) {
        ULONG status = 0, word = 0;
        ASSERT_EQ(OtpIndexedCommand(a, OTP_POWER_UP_READ, &status), 0u);
        // Offset 6 is unaligned, which this variant allows because it fetches a word cell by cell.
        // 508 is the last offset whose four bytes still fit.
        for (ULONG offset : {6u, 508u}) {
            const size_t mark = run.Mark();
            EXPECT_EQ(OtpIndexedReadWord(a, offset, &word, &status), 0u);
            EXPECT_EQ(word, image[offset] | ULONG{image[offset + 1]} << 8 | ULONG{image[offset + 2]} << 16 |
                                ULONG{image[offset + 3]} << 24);
            const auto lo = drivertest::WritesTo(run, mark, 0x1008);
            // The address is split in two: the low eight bits go to 0x1008 and the rest to 0x1004.
            // For 508 = 0x1FC the low parts are FC, FD, FE and FF with a high part of 1.
            EXPECT_EQ(lo, (std::vector<uint32_t>{(offset)&0xFF, (offset + 1) & 0xFF, (offset + 2) & 0xFF,
                                                 (offset + 3) & 0xFF}));
            for (uint32_t hi : drivertest::WritesTo(run, mark, 0x1004)) EXPECT_LT(hi, 2u);  // never beyond the OTP
        }
        std::vector<UCHAR> all(512);
        EXPECT_EQ(OtpIndexedReadBlock(a, 0, 512, all.data(), &status), 0u);
        EXPECT_TRUE(std::equal(all.begin(), all.end(), image.begin()));
    });
}

TEST(IndexedOtp, AByteReadAndProgramAreTheirExactSequences) {
    MemRun run(Config(0x1207, kIndexed));
    run.Go([&](AdapterContext* a) {
        ULONG status = 0;
        size_t mark = run.Mark();
        ASSERT_EQ(OtpIndexedCommand(a, OTP_POWER_UP_PROGRAM, &status), 0u);
        EXPECT_EQ(RegisterOps(run, mark), (Ops{"W 1000=00000000", "W 1014=00000001"}));
        mark = run.Mark();
        EXPECT_EQ(OtpIndexedWriteByte(a, 0x105, 0x3C, &status), 0u);
        // Offset 0x105 splits into 1 and 5, and the data goes to 0x1010. Then 0x1024 selects
        // programming and 0x1028 starts it. The poll of 0x1030 has to end before the pass/fail
        // result in 0x102C means anything.
        EXPECT_EQ(RegisterOps(run, mark), (Ops{"W 1004=00000001", "W 1008=00000005", "W 1010=0000003C",
                                               "W 1024=00000008", "W 1028=00000001", "R 1030", "R 102C"}));
        EXPECT_EQ(run.model->OtpPart().Bytes()[0x105], 0x3C);
        mark = run.Mark();
        UCHAR b = 0;
        EXPECT_EQ(OtpIndexedReadByte(a, 0x105, &b, &status), 0u);
        EXPECT_EQ(b, 0x3C);
        // A read uses the same address, start and poll steps, but selects its function through
        // 0x1020 and takes the byte from 0x1018.
        EXPECT_EQ(RegisterOps(run, mark), (Ops{"W 1004=00000001", "W 1008=00000005", "W 1020=00000001",
                                               "W 1028=00000001", "R 1030", "R 1018"}));
        mark = run.Mark();
        EXPECT_EQ(OtpIndexedCommand(a, 0x01008000, &status), 0u);
        // Compared with the power-up above, bit 24 turns the write to 0x1000 from 0 into 1, and
        // bit 15 adds the write of 4 to 0x1020. The write to 0x1014 closes both sequences.
        EXPECT_EQ(RegisterOps(run, mark), (Ops{"W 1000=00000001", "W 1020=00000004", "W 1014=00000001"}));
        EXPECT_EQ(status, 0u);
    });
}

TEST(IndexedOtp, AProgramThatDoesNotPassFailsAndAWordGoesLeastSignificantFirst) {
    MemRun run(Config(0x1207, kIndexed));
    run.Go([&](AdapterContext* a) {
        ULONG status = 0;
        EXPECT_EQ(OtpIndexedWriteByte(a, 0, 0x01, &status), 1u);  // powered down: pass/fail reads 1
        ASSERT_EQ(OtpIndexedCommand(a, OTP_POWER_UP_PROGRAM, &status), 0u);
        EXPECT_EQ(OtpIndexedWriteWord(a, 508, 0x44332211, &status), 0u);
        const auto now = run.model->OtpPart().Bytes();
        // 0x44332211 is stored as 11, 22, 33, 44 in cells 508 to 511.
        EXPECT_EQ(now[508], 0x11);
        EXPECT_EQ(now[511], 0x44);
        // The attempt made while powered down must have left cell 0 blank, not merely returned an
        // error.
        EXPECT_EQ(now[0], 0);
    });
}

TEST(IndexedOtp, ABusyStatusRunsOutAfterThirtyTwoHundredReads) {
    MemRun run(Config(0x1207, kIndexed));
    run.Go([&](AdapterContext* a) {
        ULONG status = 0;
        UCHAR b = 0xEE;
        // No power-up is sent first: the read polls for busy before it looks at any data, so the
        // wait runs out in any mode.
        run.machine.faults.Add(sim::FailCall("qen:busy:otp", 0, 0));
        const size_t mark = run.Mark();
        EXPECT_EQ(OtpIndexedReadByte(a, 0, &b, &status), 1u);
        EXPECT_EQ(b, 0);
        const Ops ops = RegisterOps(run, mark);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "R 1030"), 3200);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "R 1018"), 0);
    });
}

// ---------- A fault at each step ----------

struct Operation {
    const char* name;
    uint32_t revision;
    std::function<ULONG(AdapterContext*)> prepare;  // puts the OTP in the mode the operation needs
    std::function<ULONG(AdapterContext*)> call;
    // Entries are compared with the first five characters of a transcript line: the direction and
    // a three-digit address, such as "W 904".
    std::vector<std::string> cleanup;  // requests allowed after the failing one
    // The EEPROM operations end by restoring register 0x010 and do not report a failure of that
    // write, so a fault placed there would not make them return 1.
    size_t unchecked = 0;              // last requests whose failure the operation does not see
};
void PrintTo(const Operation& o, std::ostream* os) { *os << o.name; }
class FaultAtEachStep : public ::testing::TestWithParam<Operation> {};

// A device that stops answering at any one request fails the operation, and nothing follows the
// failed request but the operation's own clean-up: no write of a value that was never read.
TEST_P(FaultAtEachStep, EndsTheOperationAndWritesNothingAfterIt) {
    const Operation& o = GetParam();
    auto c = Config(0x1200, o.revision);
    // With these bits set on chip 0x1200 the EEPROM operations also release and restore the LED
    // pins, so those requests are among the steps that get a fault.
    c.registers[0x010] = 0x00300000;
    size_t steps = 0;
    {
        MemRun clean(c);
        clean.Go([&](AdapterContext* a) {
            ASSERT_EQ(o.prepare(a), 0u);
            const size_t mark = clean.Mark();
            ASSERT_EQ(o.call(a), 0u);
            // A first run without faults measures how many requests the operation makes, so the
            // test adapts when a sequence changes length.
            steps = clean.Transfers(mark).size();
        });
    }
    // Without this check an operation that made no requests would pass, because the loop below
    // would not run at all.
    ASSERT_GT(steps, 0u);
    // An EEPROM byte read makes seven requests here and has unchecked = 1, so k runs from 1 to 6
    // and leaves out the final restore.
    for (size_t k = 1; k + o.unchecked <= steps; ++k) {
        // Each step gets a fresh model and adapter, so neither the fault nor the error state of
        // one round reaches the next.
        MemRun run(c);
        run.Go([&](AdapterContext* a) {
            ASSERT_EQ(o.prepare(a), 0u);
            const size_t mark = run.Mark();
            // Placed after prepare, so that k counts the requests of the operation itself and the
            // mode set-up still succeeds.
            FailTransfersFrom(run, static_cast<int>(k));
            EXPECT_EQ(o.call(a), 1u) << "step " << k;
            const Ops ops = RegisterOps(run, mark);
            // Entry k - 1 is the failing request, and the next two are passed over to leave room
            // for its repeats. For the EEPROM read with k = 6 this skips entries 5 to 7 and checks
            // entry 8, the restore.
            for (size_t i = k + 2; i < ops.size(); ++i) {
                const std::string target = ops[i].substr(0, 5);
                EXPECT_TRUE(std::find(o.cleanup.begin(), o.cleanup.end(), target) != o.cleanup.end())
                    << "step " << k << ": " << ops[i];
            }
        });
    }
}

// For operations that work from the power-on state: the EEPROM calls and the OTP commands that set
// a mode themselves.
ULONG NoPrep(AdapterContext*) { return 0; }
// These helpers bring the OTP into the mode an operation requires. A block or byte write needs
// programming mode, since it is refused in any other.
ULONG WindowProgramming(AdapterContext* a) { return OtpWindowCommand(a, OTP_POWER_UP_PROGRAM, &g_status); }
ULONG WindowReading(AdapterContext* a) { return OtpWindowCommand(a, OTP_POWER_UP_READ, &g_status); }
ULONG IndexedProgramming(AdapterContext* a) { return OtpIndexedCommand(a, OTP_POWER_UP_PROGRAM, &g_status); }

// Windowed operations may still clear their status at 0x904 after a fault, and EEPROM operations
// may restore 0x010. The indexed ones have an empty clean-up list, so nothing at all may follow
// their failed request.
INSTANTIATE_TEST_SUITE_P(
    Driver, FaultAtEachStep,
    ::testing::Values(
        Operation{.name = "EepromRead",
                  .revision = kIndexed,
                  .prepare = NoPrep,
                  .call = [](AdapterContext* a) { return ReadEepromByte(a, 3, &g_byte); },
                  .cleanup = {"W 010"},
                  .unchecked = 1},
        Operation{.name = "EepromWrite",
                  .revision = kIndexed,
                  .prepare = NoPrep,
                  .call = [](AdapterContext* a) { return WriteEepromByte(a, 3, 7); },
                  .cleanup = {"W 010"},
                  .unchecked = 1},
        Operation{.name = "EepromBlock",
                  .revision = kIndexed,
                  .prepare = NoPrep,
                  .call = [](AdapterContext* a) { return ReadEepromBlock(a, 500, 12, g_buf); },
                  .cleanup = {"W 010"},
                  .unchecked = 1},
        Operation{.name = "EepromCommand",
                  .revision = kIndexed,
                  .prepare = NoPrep,
                  .call = [](AdapterContext* a) { return IssueEepromCommand(a, 0x20000000); },
                  .cleanup = {"W 010"},
                  .unchecked = 1},
        Operation{.name = "WindowReadBlock",
                  .revision = kWindowed,
                  .prepare = WindowReading,
                  .call = [](AdapterContext* a) { return OtpWindowReadBlock(a, 2, 9, g_buf, &g_status); },
                  .cleanup = {"W 904"}},
        Operation{.name = "WindowWriteByte",
                  .revision = kWindowed,
                  .prepare = WindowProgramming,
                  .call = [](AdapterContext* a) { return OtpWindowWriteByte(a, 5, 0x81, &g_status); },
                  .cleanup = {"W 904"}},
        Operation{.name = "WindowWriteBlock",
                  .revision = kWindowed,
                  .prepare = WindowProgramming,
                  .call =
                      [](AdapterContext* a) {
                          // Six bytes from offset 3 make up a head byte at 3, a whole word at 4 to
                          // 7 and a tail byte at 8, so faults strike all three parts of a block
                          // write.
                          static const UCHAR d[6] = {1, 2, 3, 4, 5, 6};
                          return OtpWindowWriteBlock(a, 3, 6, d, &g_status);
                      },
                  .cleanup = {"W 904"}},
        Operation{.name = "WindowCommand",
                  .revision = kWindowed,
                  .prepare = NoPrep,
                  .call = [](AdapterContext* a) { return OtpWindowCommand(a, OTP_POWER_UP_PROGRAM, &g_status); },
                  .cleanup = {"W 904"}},
        Operation{.name = "IndexedWriteWord",
                  .revision = kIndexed,
                  .prepare = IndexedProgramming,
                  .call = [](AdapterContext* a) { return OtpIndexedWriteWord(a, 100, 0x01020304, &g_status); },
                  .cleanup = {}},
        Operation{.name = "IndexedReadWord",
                  .revision = kIndexed,
                  .prepare = IndexedProgramming,
                  .call = [](AdapterContext* a) { return OtpIndexedReadWord(a, 100, &g_word, &g_status); },
                  .cleanup = {}},
        Operation{.name = "IndexedCommand",
                  .revision = kIndexed,
                  .prepare = NoPrep,
                  .call = [](AdapterContext* a) { return OtpIndexedCommand(a, 0x01008000, &g_status); },
                  .cleanup = {}}),
    hf2test::CaseName());

}  // namespace
