// Programming ".cfg" blocks into the OTP area of the bench's WinUSB-road hubs, end to end on the
// simulated one-time-programmable area: exact bytes of block, entry and counter, the reset, and the
// block's edits in the registers once the hub is back.
#include <gtest/gtest.h>

#include "sim/Faults.h"
#include "sim/tools/ClassFilter.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubservices/otp/OtpArea.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/otp/OtpProgramBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Positions are byte offsets from the start of the area, and byte strings are hex as ToHex prints
// them.
struct BlankCase {
    const char* name;
    BenchHub hub;
    JsonPatch patch;
    // The counter takes two bytes and the first block follows directly: offset 2 for a counter at
    // 0, offset 7 for one at 5.
    size_t counterAt;
    // A blank chip type 2 area already counts 8, because its low byte 00 reads as FF once
    // inverted. The test therefore compares counts relative to this value.
    uint16_t countBefore;
    // The second block starts where the first one ends: 2 + 19 = 21, or 7 + 19 = 26.
    size_t firstAt, secondAt;   // where the blocks land
    // The directory grows down from the end of the area while the blocks grow up. With eight-byte
    // entries in 2048 bytes that gives 2040 and then 2032; format 1 has five-byte entries, hence
    // 2043 and 2038.
    size_t entry1At, entry2At;  // their directory entries
    // The last five bytes are the block's XOR, its offset and its length, both with the high byte
    // first: DB, 00 02, 00 13 is XOR 0xDB at offset 2 with 19 bytes. Format 1 has just these five;
    // the other formats put 49 44 58 in front.
    const char* entry1;         // entry bytes
    const char* entry2;
    // Each block sets one more bit. On chip type 2 the bits go into the first byte, as the blank
    // low byte already stands for eight: 01 00 reads as 0x01FF, which is 9. The other chips start
    // in the second byte.
    const char* counter1;  // counter bytes after each block
    const char* counter2;
};
void PrintTo(const BlankCase& c, std::ostream* os) { *os << c.name; }

// The 512-byte case differs from the first one only in where the directory lies; the blocks,
// entries and counter stay the same.
const BlankCase kBlankCases[] = {
    {.name = "Format2Chip2",
     .hub = kQhb6398,
     .patch = {},
     .counterAt = 0,
     .countBefore = 8,
     .firstAt = 2,
     .secondAt = 21,
     .entry1At = 2040,
     .entry2At = 2032,
     .entry1 = "49 44 58 DB 00 02 00 13",
     .entry2 = "49 44 58 19 00 15 00 06",
     .counter1 = "01 00",
     .counter2 = "03 00"},
    {.name = "Format2Chip2Of512Bytes",
     .hub = kQhb6398,
     .patch = [](nlohmann::json& j) { j["hubs"]["qhb6398"]["registers"]["0x201C"] = "0x06"; },
     .counterAt = 0,
     .countBefore = 8,
     .firstAt = 2,
     .secondAt = 21,
     .entry1At = 504,
     .entry2At = 496,
     .entry1 = "49 44 58 DB 00 02 00 13",
     .entry2 = "49 44 58 19 00 15 00 06",
     .counter1 = "01 00",
     .counter2 = "03 00"},
    {.name = "Format1Chip2",
     .hub = kQhb6396,
     .patch = {},
     .counterAt = 0,
     .countBefore = 8,
     .firstAt = 2,
     .secondAt = 21,
     .entry1At = 2043,
     .entry2At = 2038,
     .entry1 = "DB 00 02 00 13",
     .entry2 = "19 00 15 00 06",
     .counter1 = "01 00",
     .counter2 = "03 00"},
    {.name = "Format4Chip4",
     .hub = kQhb3198,
     .patch = {},
     .counterAt = 0,
     .countBefore = 0,
     .firstAt = 2,
     .secondAt = 21,
     .entry1At = 8184,
     .entry2At = 8176,
     .entry1 = "49 44 58 DB 00 02 00 13",
     .entry2 = "49 44 58 19 00 15 00 06",
     .counter1 = "00 01",
     .counter2 = "00 03"},
    {.name = "Format5Chip4",
     .hub = kQhb3198,
     .patch = [](nlohmann::json& j) { j["hubs"]["qhb3198"]["configFormat"] = 0xA0; },
     .counterAt = 0,
     .countBefore = 0,
     .firstAt = 2,
     .secondAt = 21,
     .entry1At = 8184,
     .entry2At = 8176,
     .entry1 = "49 44 58 DB 00 02 00 13",
     .entry2 = "49 44 58 19 00 15 00 06",
     .counter1 = "00 01",
     .counter2 = "00 03"},
    {.name = "Format4Chip5",
     .hub = kQhb3298,
     .patch = Qhb3298OnWinUsb,
     .counterAt = 5,
     .countBefore = 0,
     .firstAt = 7,
     .secondAt = 26,
     .entry1At = 8184,
     .entry2At = 8176,
     .entry1 = "49 44 58 DB 00 07 00 13",
     .entry2 = "49 44 58 19 00 1A 00 06",
     .counter1 = "00 01",
     .counter2 = "00 03"},
};

class BlankArea : public ::testing::TestWithParam<BlankCase> {};

// Programs two blocks with a reset and a reopen after each one, and checks the area before the
// reopen and the registers after it. The second round shows that the end of the used area and the
// next entry are found from what the first round left.
TEST_P(BlankArea, TwoBlocksLandBehindEachOtherAndTakeEffectAfterTheReset) {
    const BlankCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            const Bytes first = WorkedBlock();
            const Bytes second = SecondBlock();
            // The offsets, lengths and XOR values of the table rest on these exact bytes, so a
            // change in the encoder shows up here first.
            ASSERT_EQ(ToHex(first), "80 30 00 02 12 34 84 FE 01 01 80 80 30 06 FE 02 01 01 FF");
            ASSERT_EQ(ToHex(second), "80 30 01 01 56 FF");
            WriteBlockFile("first.cfg", first);
            WriteBlockFile("second.cfg", second);

            uint8_t index = OpenBenchHub(c.hub);
            ASSERT_NE(index, 255);
            ASSERT_TRUE(AreaBlank(c.hub));
            EXPECT_EQ(GetOtpBlockCount(index), c.countBefore);
            ASSERT_TRUE(ProgramOtpFromFile("first.cfg", index));
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), 0u);
            EXPECT_EQ(AreaBytes(c.hub, c.firstAt, first.size()), first);
            // Eight or five bytes, depending on the directory format of the case.
            const size_t entrySize = Hex(c.entry1).size();
            EXPECT_EQ(ToHex(AreaBytes(c.hub, c.entry1At, entrySize)), c.entry1);
            EXPECT_EQ(ToHex(AreaBytes(c.hub, c.counterAt, 2)), c.counter1);
            // Bit 2 of 0x0804 was set before the reset, and the hub left the bus once.
            EXPECT_EQ(Requests(c.hub, "41 03 04 08 00 00 01 00 | 04"), 1u);
            EXPECT_EQ(HubModel(c.hub).Resets(), 1);

            // Programming has reset the hub, and the new listing may give it another number, so
            // the index has to be taken from here.
            index = ReopenAfterReset(c.hub, index);
            ASSERT_NE(index, 255);
            uint8_t regs[7] = {};
            // Seven bytes from 0x3000 reach up to 0x3006, so regs[6] is the register with the bit
            // edits.
            ASSERT_TRUE(GetHubInstance()->XDataRead(index, 0x3000, regs, sizeof regs, nullptr));
            EXPECT_EQ(regs[0], 0x12);
            EXPECT_EQ(regs[1], 0x34);
            // The block sets bit 7 and clears bit 0; the other six bits belong to the hub and are
            // left out of the check.
            EXPECT_EQ(regs[6] & 0x81, 0x80);

            EXPECT_EQ(GetOtpBlockCount(index), c.countBefore + 1);
            ASSERT_TRUE(ProgramOtpFromFile("second.cfg", index));
            EXPECT_EQ(AreaBytes(c.hub, c.secondAt, second.size()), second);
            EXPECT_EQ(ToHex(AreaBytes(c.hub, c.entry2At, entrySize)), c.entry2);
            EXPECT_EQ(ToHex(AreaBytes(c.hub, c.counterAt, 2)), c.counter2);
            // The first block and its entry are as they were.
            EXPECT_EQ(AreaBytes(c.hub, c.firstAt, first.size()), first);
            EXPECT_EQ(ToHex(AreaBytes(c.hub, c.entry1At, entrySize)), c.entry1);

            index = ReopenAfterReset(c.hub, index);
            ASSERT_NE(index, 255);
            EXPECT_EQ(GetOtpBlockCount(index), c.countBefore + 2);
            // Both blocks are applied, in directory order.
            ASSERT_TRUE(GetHubInstance()->XDataRead(index, 0x3000, regs, sizeof regs, nullptr));
            EXPECT_EQ(regs[0], 0x12);
            // The first block wrote 34 here and the second 56. With the order reversed, 34 would
            // be left.
            EXPECT_EQ(regs[1], 0x56);
            EXPECT_EQ(regs[6] & 0x81, 0x80);
        },
        OtpBench(c.patch));
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "Config block from file first.cfg updated into OTP successfully")) << r.log;
    EXPECT_TRUE(Contains(r.log, "Config block from file second.cfg updated into OTP successfully")) << r.log;
}

INSTANTIATE_TEST_SUITE_P(OtpProgram, BlankArea, ::testing::ValuesIn(kBlankCases), hf2test::CaseName());

TEST(OtpProgram, AreaSizeOfChipType2FollowsRegister201C) {
    auto r = RunWithLog(
        [] {
            const uint8_t index = OpenBenchHub(kQhb6398);
            ASSERT_NE(index, 255);
            // Bits 1 and 2 select the size: none set gives 2048, either one 1024, both 512. 0xF9
            // has all the other bits set and still gives 2048.
            for (const auto& [reg, size] : {std::pair{0x00, 2048}, std::pair{0x02, 1024}, std::pair{0x04, 1024},
                                            std::pair{0x06, 512}, std::pair{0xF9, 2048}}) {
                // The hub stays open while the register changes, so GetOtpSize has to read it anew
                // on each call.
                HubModel(kQhb6398).Xdata()[0x201C] = static_cast<uint8_t>(reg);
                uint16_t s = 0;
                EXPECT_EQ(GetOtpSize(index, &s), 0u);
                EXPECT_EQ(s, size) << reg;
            }
            EXPECT_EQ(GetOtpSize(index, nullptr), HUB_ERR_OUT_OF_RANGE);
            sim::Current().faults.Add(sim::FailCall("ctl:04", 31, 1));
            // The 7 is a marker: it must survive both the failed read and the chip type without an
            // area, up to the check below.
            uint16_t s = 7;
            EXPECT_EQ(GetOtpSize(index, &s), HUB_ERR_OS);
            // Another chip type has no area: success, and the size is left as the caller set it.
            GetHubInstance()->GetHubRecord(index)->abHubInfo[3] = 3;
            EXPECT_EQ(GetOtpSize(index, &s), 0u);
            EXPECT_EQ(s, 7);
            // GetOtpSize reports success for this chip type, yet programming fails. Success alone
            // does not mean that there is an area; the size has to be looked at as well.
            EXPECT_EQ(OTPProgramHandler(index, WorkedBlock().data(), 19), HUB_ERR_OS);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

TEST(OtpProgram, DirectoryWalksOnTheImagesOfOpenedHubs) {
    auto r = RunWithLog(
        [] {
            // One listing for the three: a later listing renumbers the records.
            const std::vector<uint8_t> opened = OpenBenchHubs({kQhb6398, kQhb6396, kQhb3198});
            ASSERT_EQ(opened.size(), 3u);
            const uint8_t chip2 = opened[0], format1 = opened[1], chip4 = opened[2];
            ASSERT_NE(chip2, 255);
            ASSERT_NE(format1, 255);
            ASSERT_NE(chip4, 255);
            // A half-written block: its entry's checksum does not match.
            Bytes image(2048, 0);
            const Bytes block = WorkedBlock();
            // Only 10 of the 19 bytes get into the image, at offsets 2 to 11, while the entry
            // below still claims the full length and the XOR of the whole block.
            std::copy(block.begin(), block.begin() + 10, image.begin() + 2);
            const Bytes entry = Hex("49 44 58 DB 00 02 00 13");
            std::copy(entry.begin(), entry.end(), image.begin() + 2040);

            uint16_t end = 0, slot = 0;
            // The end comes from the entry, 2 + 19 = 21, whatever the data looks like. Note the
            // argument order: slot then end here, end then slot in GetOtpEndOffset. Both are
            // uint16_t pointers, so the compiler does not notice a swap.
            EXPECT_EQ(WalkOtpDirectory(chip2, image, &slot, &end), 0u);
            EXPECT_EQ(end, 21);
            EXPECT_EQ(slot, 2032);
            EXPECT_EQ(image[2043], 0xDB);  // the walk for the SPI area marks nothing
            // An image must be as long as the hub's area: 2048 bytes are too few for the 8192 of
            // chip type 4, and 2047 are one short for chip type 2.
            EXPECT_EQ(WalkOtpDirectory(chip4, image, &slot, &end), 0xFFFFu);
            EXPECT_EQ(WalkOtpDirectory(chip2, Bytes(2047, 0), &slot, &end), 0xFFFFu);
            EXPECT_EQ(WalkOtpDirectory(format1, Bytes(2048, 0), &slot, &end), 0u);
            // In a blank area the free slot is the topmost one: 2048 less an entry of five bytes.
            EXPECT_EQ(slot, 2043);

            g_CmdFlags.autoReprogram = 0;
            // Works on a copy, so the original stays unmarked for the comparison and for the call
            // with the flag set.
            Bytes trusted = image;
            EXPECT_EQ(GetOtpEndOffset(chip2, trusted, &end, &slot), 0u);
            EXPECT_EQ(end, 21);
            EXPECT_EQ(trusted, image);
            g_CmdFlags.autoReprogram = 1;
            EXPECT_EQ(GetOtpEndOffset(chip2, image, &end, &slot), 0u);
            // With the flag set the XOR is checked and fails, so the end is taken from the data
            // really there: the last written byte is at 11, which makes 12 the first free offset.
            EXPECT_EQ(end, 12);
            // The bad entry keeps its place and the next one goes below it.
            EXPECT_EQ(slot, 2032);
            // This is the XOR byte of the entry at 2040. Going from DB to FF only sets bits, which
            // a one-time-programmable area allows.
            EXPECT_EQ(image[2043], 0xFF);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

// A hub controller last enabled through the filter driver is reset with the filter's enable command,
// whose result is the programming's: without the filter the block is in the area but not active.
class FilterEnableReset : public ::testing::TestWithParam<bool> {};

// Runs the same programming with and without the filter driver; only the reset at the end can
// differ.
TEST_P(FilterEnableReset, TheResetIsTheEnableCommandAndItsResultCounts) {
    const bool filter = GetParam();
    auto r = RunWithLog(
        [&] {
            WriteBlockFile("block.cfg", WorkedBlock());
            const uint8_t index = OpenBenchHub(kQhb6398);
            ASSERT_NE(index, 255);
            // This flag selects the filter's enable command for the reset that follows the
            // programming.
            g_HubEnabledViaFilter = 1;
            EXPECT_EQ(ProgramOtpFromFile("block.cfg", index), filter);
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index) == 0, filter);
            // Holds for both parameters, since the area is written before the reset. A false
            // result therefore does not mean that the area is untouched.
            EXPECT_EQ(ToHex(AreaBytes(kQhb6398, 2040, 8)), "49 44 58 DB 00 02 00 13");
            // Not the plain reset request: the enable words through the filter, or nothing.
            EXPECT_EQ(Requests(kQhb6398, "41 03 0A 08"), 0u);
            size_t enableWords = 0;
            // The prefix stops in the middle of the second data byte, so both enable words match
            // it whatever their last digit is.
            for (const auto& l : sim::Current().transcript.lines)
                if (l.rfind("vsm qhb6398 40 02 00 00 00 00 02 00 | 01 0", 0) == 0) ++enableWords;
            EXPECT_EQ(enableWords, filter ? 2u : 0u);
            EXPECT_EQ(HubModel(kQhb6398).Resets(), filter ? 1 : 0);
        },
        OtpBench({}, [filter](sim::Machine& m) {
            // Without the filter the machine stays as the default bench sets it up, and the enable
            // command finds no driver to carry it.
            if (!filter) return;
            sim::AddFilterServiceAndFile(m);
            sim::ListClassFilterFirst(m);
        }));
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "Resetting device using VSM Hub Controller Enable command\n")) << r.log;
    EXPECT_EQ(static_cast<bool>(Contains(r.log, "OTP Programmed Success. Device Reset Failed, error")), !filter)
        << r.log;
    EXPECT_EQ(static_cast<bool>(Contains(r.log, "updated into OTP successfully")), filter) << r.log;
}

// Names the two instances by what they stand for, where GoogleTest would otherwise number them.
INSTANTIATE_TEST_SUITE_P(OtpProgram, FilterEnableReset, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "FilterInstalled" : "NoFilter"); });

}  // namespace
