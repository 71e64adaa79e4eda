// The SPI flash writer against the flash model behind the pass-through: the command tables per
// part, the blocks erased, the program commands, the read-back and the waits on a dead part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "src/HF2/hubaccess/spi/SpiFlashWrite.h"
#include "tests/hubaccess/SpiWriteBench.h"

using namespace hf2test;

namespace {

// An empty span passes too, so a caller has to hand over a range that holds bytes for the check to
// mean anything.
bool AllEqual(std::span<const uint8_t> bytes, uint8_t v) {
    return std::all_of(bytes.begin(), bytes.end(), [v](uint8_t b) { return b == v; });
}

// The sizes are compared first because std::equal takes its length from a alone and would read
// past the end of a shorter b.
bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// ---- The block at 0x10000 -------------------------------------------------------------------

struct ConfigBlockCase {
    const char* name;
    // Both the length given to the writer and the number of bytes compared afterwards. 0x10000 is
    // the last length that still fits below the second block.
    uint32_t length;
    bool eraseFlag;
    // The expected outcome for the block at 0x10000; the block at 0 is erased in each case.
    bool blockErased;
};
// GoogleTest finds this overload by the argument's type and shows the case name in place of a dump
// of the struct's bytes.
void PrintTo(const ConfigBlockCase& c, std::ostream* os) { *os << c.name; }
class ConfigBlock : public ::testing::TestWithParam<ConfigBlockCase> {};

// The flash starts out filled with 0x5A, which differs from the erased value 0xFF, so the bytes
// behind the image tell whether the second block was erased. The command list is checked for the
// same answer, so an erase that was sent and one that took effect are both covered.
TEST_P(ConfigBlock, IsErasedOnlyForALongerImageOrTheFlag) {
    const ConfigBlockCase c = GetParam();
    const auto image = TestImage(c.length, kSpiImageMax);
    const auto run = OnSpiHub(
        SpiHubConfig("W25X40"),
        [&](CHubClassVirtual&, HubRecord* r) {
            // A failed ASSERT returns from this lambda, not from the test; the check of run.child
            // at the end is what carries the failure out.
            ASSERT_EQ(WriteSpiFlashImage(image, r, c.eraseFlag, c.length), 0u);
            const auto flash = Model().Flash().Memory();
            EXPECT_TRUE(SameBytes(flash.first(c.length), std::span(image).first(c.length)));
            const auto texts = SpiCommandTexts(SpiCommands());
            // The status write with data 00 clears the protection bits, and D8 erases the block
            // whose 24-bit address follows, highest byte first.
            EXPECT_TRUE(HasCommand(texts, "01 00"));
            EXPECT_TRUE(HasCommand(texts, "D8 00 00 00"));
            // The result is kept as an object so that its message can be printed when the
            // expectation fails; the cast is there to compare it with a plain bool.
            const auto blockErase = HasCommand(texts, "D8 01 00 00");
            EXPECT_EQ(static_cast<bool>(blockErase), c.blockErased) << blockErase.message();
            // Four zero bytes go out in place of the second block erase, so exactly one of the two
            // commands is expected. With 0x10000 bytes and no flag it is the zero command, with
            // 0x10001 bytes it is D8 01 00 00.
            const auto blankBlock = HasCommand(texts, "00 00 00 00");
            EXPECT_EQ(static_cast<bool>(blankBlock), !c.blockErased) << blankBlock.message();
            // Everything from the image's end to the end of the second block: 0x10000 bytes for an
            // image of one block, 0xFFFF bytes for the image that is one byte longer.
            const auto rest = flash.subspan(c.length, 0x20000 - c.length);
            // Untouched, the block keeps the old content; erased, it holds nothing of the 0xCC fill.
            EXPECT_TRUE(AllEqual(rest, c.blockErased ? 0xFF : 0x5A));
            EXPECT_FALSE(Model().PassThrough());
        },
        std::vector<uint8_t>(kFlash512K, 0x5A));
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// The two exact-block cases differ in the flag alone, and the third passes the boundary by one
// byte without the flag, so each of the two reasons to erase is tested by itself.
INSTANTIATE_TEST_SUITE_P(
    SpiWrite, ConfigBlock,
    ::testing::Values(
        ConfigBlockCase{.name = "ExactlyOneBlock", .length = 0x10000, .eraseFlag = false, .blockErased = false},
        ConfigBlockCase{.name = "ExactlyOneBlockWithFlag", .length = 0x10000, .eraseFlag = true, .blockErased = true},
        ConfigBlockCase{.name = "OneByteMore", .length = 0x10001, .eraseFlag = false, .blockErased = true}));

// ---- Program commands -----------------------------------------------------------------------

struct ChunkCase {
    const char* name;
    // Goes into the hub's configuration and decides the expected chunk. The values are written in
    // mixed bases: 289 is 0x121, which is above 0x0108.
    uint16_t firmware;
    uint32_t length;
    // Data bytes in a full program command: 256 is a whole page, 128 is half of one.
    unsigned chunk;
};
void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }
class ProgramCommands : public ::testing::TestWithParam<ChunkCase> {};

// Every program command lies within one page and within the image; the last one carries only the
// image's remaining bytes, not the fill behind it. An image that reaches the boot tag (0xFFFA) has
// the tag's page programmed last, after everything behind it.
TEST_P(ProgramCommands, CoverTheImageOnceWithinPages) {
    const ChunkCase c = GetParam();
    const auto image = TestImage(c.length, kSpiImageMax);
    const auto run = OnSpiHub(SpiHubConfig("W25X40", 2, c.firmware), [&](CHubClassVirtual&, HubRecord* r) {
        ASSERT_EQ(WriteSpiFlashImage(image, r, false, c.length), 0u);
        std::vector<std::pair<uint32_t, uint32_t>> programs;  // address, bytes; in the order sent
        for (const auto& cmd : SpiCommands()) {
            // Other opcodes are passed over. The test for an empty command has to come first,
            // since the next operand reads byte 0.
            if (cmd.bytes.empty() || cmd.bytes[0] != 0x02) continue;
            // Opcode, three address bytes and at least one data byte. This also keeps the
            // subtraction of 4 below from wrapping around.
            ASSERT_GE(cmd.bytes.size(), 5u);
            // The address is sent highest byte first: 02 00 FF 00 gives 0xFF00.
            const uint32_t a = (cmd.bytes[1] << 16) | (cmd.bytes[2] << 8) | cmd.bytes[3];
            const uint32_t n = static_cast<uint32_t>(cmd.bytes.size() - 4);
            // Compares the command's own total with the bytes at hand, so that n can be relied on
            // as the true data count in the checks that follow.
            EXPECT_EQ(cmd.total, 4 + n);
            // A page program that runs over the end of its page wraps to the page's start on such
            // parts and spoils it. A 128-byte piece at 0xFF80 just fits: 128 + 128 = 256.
            EXPECT_LE(a % 256 + n, 256u) << "crosses a page at " << a;
            // A piece that ends before the image's end has to be full. With length 0x1001 the
            // piece at 0x1000 ends exactly at the length, so it is exempt and may carry its single
            // byte.
            if (a + n < c.length) {
                EXPECT_EQ(n, c.chunk);
            }
            programs.emplace_back(a, n);
        }
        ASSERT_FALSE(programs.empty());
        // 0xFFFE is the shortest length that holds four bytes from 0xFFFA on. The piece expected
        // last then starts at 0xFF00 for 256-byte chunks and at 0xFF80 for 128-byte chunks.
        if (c.length >= 0xFFFE) {
            EXPECT_EQ(programs.back().first, 0x10000u - c.chunk) << "the tag's page goes last";
        }
        // The tag's page is sent out of address order, so coverage has to be checked on a sorted
        // copy rather than on the order sent.
        std::vector<std::pair<uint32_t, uint32_t>> sorted = programs;
        std::sort(sorted.begin(), sorted.end());
        uint32_t next = 0;
        for (const auto& [a, n] : sorted) {
            // A gap makes the start larger than the end of the piece before it, an overlap or a
            // repeat makes it smaller; either one fails here.
            EXPECT_EQ(a, next) << "each byte once";
            next = a + n;
        }
        // Together with the start at 0 and the gapless chain, this proves that the pieces cover
        // the image from its first byte to its last and go no further.
        EXPECT_EQ(next, c.length);
        const auto flash = Model().Flash().Memory();
        EXPECT_TRUE(SameBytes(flash.first(c.length), std::span(image).first(c.length)));
        // Bytes behind the image have to stay erased; fill from the longer image buffer would show
        // up here.
        EXPECT_TRUE(AllEqual(flash.subspan(c.length, 0x400), 0xFF));
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// 0x1001 leaves one byte for the last command and 0x107FF leaves 255, while 0x1000 and 0x10800
// divide evenly. With 128-byte chunks 0x1001 takes 32 full commands and one of a single byte.
INSTANTIATE_TEST_SUITE_P(
    SpiWrite, ProgramCommands,
    ::testing::Values(ChunkCase{.name = "WholePages", .firmware = 289, .length = 0x1000, .chunk = 256},
                      ChunkCase{.name = "OddLength", .firmware = 289, .length = 0x1001, .chunk = 256},
                      ChunkCase{.name = "MergedImageLength", .firmware = 289, .length = 0x107FF, .chunk = 256},
                      ChunkCase{.name = "Firmware0108", .firmware = 0x0108, .length = 0x1001, .chunk = 128},
                      ChunkCase{
                          .name = "MergedImageFirmware0108", .firmware = 0x0108, .length = 0x10800, .chunk = 128}));

// An image buffer exactly as long as the image is all the writer reads.
TEST(SpiWrite, ReadsNothingBeyondAnImageOfOddLength) {
    // No second argument here, unlike the other tests: the buffer has to end with the image. The
    // comparison below takes the whole buffer, so it would also fail if the sizes differed.
    const auto image = TestImage(0x301);
    const auto run = OnSpiHub(SpiHubConfig("W25X40"), [&](CHubClassVirtual&, HubRecord* r) {
        ASSERT_EQ(WriteSpiFlashImage(image, r, false, 0x301), 0u);
        EXPECT_TRUE(SameBytes(Model().Flash().Memory().first(0x301), image));
        EXPECT_EQ(Model().Flash().Memory()[0x301], 0xFF);
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// ---- Tables per part ------------------------------------------------------------------------

struct PartCase {
    const char* name;
    const char* flash;
    std::vector<std::string> commands;  // the first commands other than status reads
    // Looked for in the whole recorded sequence, not just in the compared start.
    std::vector<std::string> never;
};
void PrintTo(const PartCase& c, std::ostream* os) { *os << c.name; }
class TableByPart : public ::testing::TestWithParam<PartCase> {};

TEST_P(TableByPart, UnprotectsErasesAndPrograms) {
    const PartCase c = GetParam();
    const uint32_t length = 0x9001;  // into the last low block of the parameter-block parts
    const auto image = TestImage(length, kSpiImageMax);
    const auto run = OnSpiHub(
        SpiHubConfig(c.flash),
        [&](CHubClassVirtual&, HubRecord* r) {
            ASSERT_EQ(WriteSpiFlashImage(image, r, false, length), 0u);
            // The texts are cut to four bytes, opcode and address, so that the first program
            // command compares as 02 00 00 00 whatever data it carries.
            auto texts = SpiCommandTexts(SpiCommands(), 4);
            // Needed before the resize: a list that is too short would otherwise be padded with
            // empty strings.
            ASSERT_GE(texts.size(), c.commands.size());
            texts.resize(c.commands.size());
            // Compares order as well as content: a missing or additional write enable shifts the
            // list and fails.
            EXPECT_EQ(texts, c.commands);
            for (const auto& t : c.never) EXPECT_FALSE(HasCommand(SpiCommandTexts(SpiCommands()), t)) << t;
            const auto flash = Model().Flash().Memory();
            EXPECT_TRUE(SameBytes(flash.first(length), std::span(image).first(length)));
        },
        std::vector<uint8_t>(FlashSize(c.flash), 0x5A));
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// The sequence for a table with one erase per 64 KB block: identification twice, the status write
// that unprotects, the erase at 0, then the zero command where a longer image would have its
// second block erase, and the first program command. 06 is the write enable, which such parts drop
// again after a write or an erase, hence its repetition.
const std::vector<std::string> kDefaultStart = {"9F",          "9F", "06",          "FF", "01 00", "06",
                                                "D8 00 00 00", "06", "00 00 00 00", "06", "06",    "02 00 00 00"};

// The first three parts share one expected start, including the part that is not listed. KFS64QV
// differs in two ways: 98 stands in place of the status write, and the low area is erased in steps
// of 0x2000. Length 0x9001 reaches into the step at 0x8000, so five erases are expected.
INSTANTIATE_TEST_SUITE_P(
    SpiWrite, TableByPart,
    ::testing::Values(
        PartCase{.name = "W25X40", .flash = "W25X40", .commands = kDefaultStart, .never = {"98", "D8 00 20 00"}},
        PartCase{.name = "ProtectedAtPowerUp", .flash = "AT25DF161", .commands = kDefaultStart, .never = {"98"}},
        PartCase{.name = "UnknownPart", .flash = "UNLISTED-2M", .commands = kDefaultStart, .never = {"98", "AD"}},
        PartCase{.name = "KFS64QV",
                 .flash = "KFS64QVXXXX",
                 .commands = {"9F", "9F", "06", "98", "06", "D8 00 00 00", "06", "D8 00 20 00", "06", "D8 00 40 00",
                              "06", "D8 00 60 00", "06", "D8 00 80 00", "06", "00 00 00 00", "06", "06", "02 00 00 00"},
                 .never = {"01 00", "FF"}}));

// A table's status step goes out, is repeated with its read until the part is idle, and is followed
// by the table's own read step.
TEST(SpiWrite, TableStatusStepIsRepeatedThenItsReadStepFollows) {
    const auto image = TestImage(0x100, kSpiImageMax);
    const auto run = OnSpiHub(SpiHubConfig("W25X40"), [&](CHubClassVirtual&, HubRecord* r) {
        // Transfers recorded before the write must not count, so the scan starts at the
        // transcript's present end.
        const size_t mark = sim::Current().transcript.lines.size();
        ASSERT_EQ(WriteSpiFlashImage(image, r, false, 0x100), 0u);
        // The pass-through transactions in order: "W" and the first byte sent, or "R" and the count.
        std::vector<std::string> wire;
        const auto& lines = sim::Current().transcript.lines;
        for (size_t i = mark; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            // Finding the prefix at position 0 means that the line starts with it. For a write,
            // the two digits behind the bar are the first byte sent. For a read, the 26-character
            // prefix is followed by the two length bytes, low byte first, so "04 00" becomes R4.
            if (l.rfind("ctl hub 41 61 ", 0) == 0)
                wire.push_back("W" + l.substr(l.find(" | ") + 3, 2));
            else if (l.rfind("ctl hub C1 04 10 4A 00 00 ", 0) == 0)
                wire.push_back("R" + std::to_string(ParseHex(l.substr(26, 5))[0]));
        }
        // Identification, the table's ID steps, then its write enable and first status step.
        const std::vector<std::string> start = {"W9F", "R4", "W9F", "R4", "W06", "W05", "W05", "R2", "R2", "WFF"};
        // Without this, the iterator range below could run past the end of a short list.
        ASSERT_GE(wire.size(), start.size());
        // After W06, the first W05 is the table's step, the second W05 with its R2 is the poll
        // that finds the part idle, and the second R2 is the table's read step. WFF already
        // belongs to the next step.
        EXPECT_EQ(std::vector<std::string>(wire.begin(), wire.begin() + start.size()), start);
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// ---- Word programming -----------------------------------------------------------------------

// The slow family: enable-write-status before the status write, one word per command after the
// first, write disable at the end; the odd last byte goes alone in a byte program.
TEST(SpiWrite, WordProgramFamilyWritesWordsAndAnOddLastByte) {
    // 0x400 words and one byte left over, so both the word path and the single-byte path are used.
    const uint32_t length = 0x801;
    const auto image = TestImage(length, kSpiImageMax);
    const auto run = OnSpiHub(
        SpiHubConfig("KFS63QVXXXX"),
        [&](CHubClassVirtual&, HubRecord* r) {
            ASSERT_EQ(WriteSpiFlashImage(image, r, false, length), 0u);
            const auto commands = SpiCommands();
            const auto texts = SpiCommandTexts(commands, 2);
            EXPECT_TRUE(HasCommand(texts, "50"));
            EXPECT_FALSE(HasCommand(texts, "FF"));
            size_t words = 0, firstAt = 0, disableAt = 0, byteAt = 0;
            for (size_t i = 0; i < commands.size(); ++i) {
                const auto& b = commands[i].bytes;
                if (b.empty()) continue;
                if (b[0] == 0xAD) {
                    // The first word command carries the address: opcode, three address bytes and
                    // two data bytes make six. Later ones have no address and three bytes, because
                    // the part advances by itself; words then gives the place in the image, so the
                    // second command holds image[2] and image[3].
                    if (words == 0) {
                        firstAt = i;
                        EXPECT_EQ(b, (std::vector<uint8_t>{0xAD, 0, 0, 0, image[0], image[1]}));
                        EXPECT_EQ(commands[i].total, 6u);
                    } else {
                        EXPECT_EQ(b, (std::vector<uint8_t>{0xAD, image[2 * words], image[2 * words + 1]}));
                        EXPECT_EQ(commands[i].total, 3u);
                    }
                    ++words;
                }
                // Keeps the position of the last write disable, since a later match overwrites an
                // earlier one.
                if (b[0] == 0x04 && b.size() == 1) disableAt = i;
                if (b[0] == 0x02) {
                    byteAt = i;
                    EXPECT_EQ(b, (std::vector<uint8_t>{0x02, 0x00, 0x08, 0x00, image[0x800]}));
                }
            }
            EXPECT_EQ(words, 0x400u);
            // Zero would mean that no word command was found, or that nothing came before it; it
            // also protects the index firstAt - 1.
            ASSERT_GT(firstAt, 0u);
            EXPECT_EQ(commands[firstAt - 1].bytes, std::vector<uint8_t>{0x06});
            EXPECT_GT(disableAt, firstAt);
            // The byte program has to follow the write disable that ends word mode. If no byte
            // program was sent, byteAt is still 0 and this fails as well.
            EXPECT_GT(byteAt, disableAt);
            const auto flash = Model().Flash().Memory();
            EXPECT_TRUE(SameBytes(flash.first(length), std::span(image).first(length)));
            EXPECT_EQ(flash[length], 0xFF);
            EXPECT_FALSE(Model().Flash().WordProgramActive());
        },
        std::vector<uint8_t>(FlashSize("KFS63QVXXXX"), 0x5A));
    HF2_EXPECT_CHILD_PASSES(run.child) << run.log;
}

// A word-programmed image that reaches the boot tag: the runs of words start anew at each piece,
// the tag's page last, each closed with write disable.
TEST(SpiWrite, WordProgramFamilyWritesTheTagPageLast) {
    // Gives three pieces: 0 to 0xFEFF, 0x10000 to 0x107FF, and the tag's page 0xFF00 to 0xFFFF.
    const uint32_t length = 0x10800;
    const auto image = TestImage(length, kSpiImageMax);
    const auto run = OnSpiHub(
        SpiHubConfig("KFS63QVXXXX"),
        [&](CHubClassVirtual&, HubRecord* r) {
            ASSERT_EQ(WriteSpiFlashImage(image, r, true, length), 0u);
            std::vector<uint32_t> starts;
            // A six-byte AD command is one with an address and so begins a run; the three-byte
            // ones that continue it are skipped.
            for (const auto& cmd : SpiCommands())
                if (cmd.bytes.size() == 6 && cmd.bytes[0] == 0xAD)
                    starts.push_back((cmd.bytes[1] << 16) | (cmd.bytes[2] << 8) | cmd.bytes[3]);
            EXPECT_EQ(starts, (std::vector<uint32_t>{0x0, 0x10000, 0xFF00}));
            const auto flash = Model().Flash().Memory();
            EXPECT_TRUE(SameBytes(flash.first(length), std::span(image).first(length)));
            EXPECT_FALSE(Model().Flash().WordProgramActive());
        },
        std::vector<uint8_t>(FlashSize("KFS63QVXXXX"), 0x5A));
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// ---- Failures -------------------------------------------------------------------------------

// A cell that will not program in the image's last byte: the read-back tells.
TEST(SpiWrite, ReadBackDifferenceInTheLastByteFails) {
    const uint32_t length = 0x2000;
    auto image = TestImage(length, kSpiImageMax);
    // With all bits meant to be 0, a bit that stays 1 is sure to differ. Had the image's own byte
    // contained 0x10, the fault would go unnoticed.
    image[length - 1] = 0x00;
    const auto run = OnSpiHub(SpiHubConfig("W25X40"), [&](CHubClassVirtual&, HubRecord* r) {
        Model().Flash().faults.stuckBits[length - 1] = 0x10;
        EXPECT_EQ(WriteSpiFlashImage(image, r, false, length), 0x100Bu);
        EXPECT_FALSE(Model().PassThrough());
        EXPECT_EQ(Model().Flash().Memory()[length - 1], 0x10);
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
    // The reported address is that of the last byte, 0x2000 - 1, which shows that the comparison
    // reaches the image's very end.
    EXPECT_TRUE(Contains(run.log, "read-back differs at 0x01fff")) << run.log;
}

// A part that never finishes its status write: the wait ends on the clock, the write fails with
// the transfer code and the pass-through is left; nothing is erased or programmed.
TEST(SpiWrite, FlashThatStaysBusyFailsAfterTheWaitLimit) {
    const auto image = TestImage(0x1000, kSpiImageMax);
    const auto run = OnSpiHub(
        SpiHubConfig("W25X40"),
        [&](CHubClassVirtual&, HubRecord* r) {
            Model().Flash().faults.busyForever = true;
            // Taken from the simulated clock, so the wait is measured in the machine's time and
            // not in the test's running time.
            const uint64_t start = sim::Current().clock.NowMs();
            EXPECT_EQ(WriteSpiFlashImage(image, r, false, 0x1000), 0x1003u);
            const uint64_t waited = sim::Current().clock.NowMs() - start;
            EXPECT_GE(waited, kSpiStatusWaitLimitMs);
            // The upper bound shows that the wait ends soon after the limit; the lower one above
            // rules out giving up early.
            EXPECT_LT(waited, kSpiStatusWaitLimitMs + 1000);
            EXPECT_FALSE(Model().PassThrough());
            // Cut to the opcode, so a program command to whatever address would match.
            EXPECT_FALSE(HasCommand(SpiCommandTexts(SpiCommands(), 1), "02"));
            EXPECT_FALSE(HasCommand(SpiCommandTexts(SpiCommands()), "D8 00 00 00"));
            EXPECT_TRUE(AllEqual(Model().Flash().Memory().first(0x10000), 0x5A));
        },
        std::vector<uint8_t>(kFlash512K, 0x5A));
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "SPI flash not ready after")) << run.log;
}

// The program command that fails is the image's last one: no read-back, the transfer code.
TEST(SpiWrite, FailedLastProgramCommandSkipsTheReadBack) {
    const uint32_t length = 0x1001;
    const auto image = TestImage(length, kSpiImageMax);
    // The model runs the same way each time: a first run tells which request 0x61 that is.
    const auto counted = OnSpiHub(SpiHubConfig("W25X40"), [&](CHubClassVirtual&, HubRecord* r) {
        ASSERT_EQ(WriteSpiFlashImage(image, r, false, length), 0u);
        const auto commands = SpiCommands();
        // A zero-based index that ends on the last match. It is printed plus one, because the
        // fault rule counts calls from 1.
        size_t last = 0;
        for (size_t i = 0; i < commands.size(); ++i)
            if (commands[i].bytes.size() > 4 && commands[i].bytes[0] == 0x02) last = i;
        // The count is found in the child, so it travels to the parent as text in the child's
        // output.
        std::printf("last program command: %zu\n", last + 1);
    });
    HF2_EXPECT_CHILD_PASSES(counted.child);
    const size_t at = counted.child.out.find("last program command: ");
    ASSERT_NE(at, std::string::npos) << counted.child.out;
    // 22 is the length of the searched text, so the number starts there; stoi stops at the line's
    // end.
    const int nth = std::stoi(counted.child.out.substr(at + 22));
    // The fault is added while the machine is set up, so it counts requests from the beginning of
    // the run, as the first run's list did. Both runs need the same part, image and length, or nth
    // would point to a different command.
    const auto run = OnSpiHub(
        SpiHubConfig("W25X40"),
        [&](CHubClassVirtual&, HubRecord* r) {
            const size_t mark = sim::Current().transcript.lines.size();
            EXPECT_EQ(WriteSpiFlashImage(image, r, false, length), 0x1003u);
            const auto commands = SpiCommands(mark);
            const auto failed = std::find_if(commands.begin(), commands.end(), [](auto& c) { return !c.ok; });
            ASSERT_NE(failed, commands.end());
            ASSERT_GE(failed->bytes.size(), 4u);
            // With length 0x1001 the last command programs the one byte at 0x1000. Checking its
            // address proves that the fault hit the intended command and not an earlier one.
            EXPECT_EQ(std::vector<uint8_t>(failed->bytes.begin(), failed->bytes.begin() + 4),
                      (std::vector<uint8_t>{0x02, 0x00, 0x10, 0x00}));
            // Request 60 enters the pass-through and 62 leaves it. One of each after the mark
            // means that the write cleaned up after itself and no second session followed.
            EXPECT_EQ(CountLines("ctl hub 41 60", mark), 1u) << "the read-back would enter again";
            EXPECT_EQ(CountLines("ctl hub 41 62", mark), 1u);
            EXPECT_FALSE(Model().PassThrough());
        },
        {}, [&](sim::Machine& m) { m.faults.Add(sim::FailCall("ctl:61", 31, nth)); });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

struct LengthCase {
    const char* name;
    // Kept apart from length so that a case can claim more bytes than the buffer has.
    size_t buffer;
    uint32_t length;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }
class BadLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(BadLength, IsARangeErrorBeforeAnyTransfer) {
    const LengthCase c = GetParam();
    const std::vector<uint8_t> image(c.buffer, 0x11);
    const auto run = OnSpiHub(SpiHubConfig("W25X40"), [&](CHubClassVirtual&, HubRecord* r) {
        // Only requests after this point count, so those made while the hub was being set up do
        // not disturb the zero expected below.
        const size_t mark = sim::Current().transcript.lines.size();
        EXPECT_EQ(WriteSpiFlashImage(image, r, false, c.length), 2u);
        EXPECT_EQ(CountLines("ctl hub", mark), 0u);
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// BeyondTheBuffer is one byte short of its claimed length. BeyondTwoBlocks has a buffer that is
// long enough, so just the limit of 0x20000 bytes can refuse it.
INSTANTIATE_TEST_SUITE_P(SpiWrite, BadLength,
                         ::testing::Values(LengthCase{"Empty", 0x100, 0}, LengthCase{"BeyondTheBuffer", 0xFF, 0x100},
                                           LengthCase{"BeyondTwoBlocks", 0x20001, 0x20001}));

struct FailureCase {
    const char* name;
    const char* flash;
    sim::FaultRule fault;
    uint32_t result;
    uint32_t lastError;  // the hub's last error afterwards
    bool left = true;    // the pass-through is left afterwards
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
class WriterFailure : public ::testing::TestWithParam<FailureCase> {};

// Whatever fails, the pass-through is not left entered (unless leaving it is what failed).
TEST_P(WriterFailure, GivesItsCodeAndLeavesThePassThrough) {
    const FailureCase c = GetParam();
    const auto image = TestImage(0x1000, kSpiImageMax);
    const auto run = OnSpiHub(SpiHubConfig(c.flash), [&](CHubClassVirtual&, HubRecord* r) {
        // Cleared so that the value checked afterwards comes from this write. The fault is added
        // after that, so its count does not include calls made during setup.
        r->dwLastError = 0;
        sim::Current().faults.Add(c.fault);
        EXPECT_EQ(WriteSpiFlashImage(image, r, false, 0x1000), c.result);
        // Separate from the returned code: when the read-back cannot enter, the writer returns
        // 0x100B while the hub keeps 0x1004, the code that EnterFails gets as its direct result.
        EXPECT_EQ(r->dwLastError, c.lastError);
        EXPECT_EQ(Model().PassThrough(), !c.left);
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// LeaveFails is the one case with left set to false, since the request that would end the
// pass-through is the one that fails. The others rely on the default and expect it to be left.
INSTANTIATE_TEST_SUITE_P(SpiWrite, WriterFailure,
                         ::testing::Values(FailureCase{.name = "EnterFails",
                                                       .flash = "W25X40",
                                                       .fault = sim::FailCall("ctl:60"),
                                                       .result = 0x1004,
                                                       .lastError = 0},
                                           FailureCase{.name = "IdentifyCommandFails",
                                                       .flash = "W25X40",
                                                       .fault = sim::FailCall("ctl:61"),
                                                       .result = 0x1003,
                                                       .lastError = 0},
                                           FailureCase{.name = "NoFlash",
                                                       .flash = "none",
                                                       .fault = sim::FailCall("ctl:7f"),
                                                       .result = 0x1005,
                                                       .lastError = 0},
                                           FailureCase{.name = "LeaveFails",
                                                       .flash = "W25X40",
                                                       .fault = sim::FailCall("ctl:62"),
                                                       .result = 0x1008,
                                                       .lastError = 0,
                                                       .left = false},
                                           // The read-back's own entry into the pass-through.
                                           FailureCase{.name = "ReadBackFails",
                                                       .flash = "W25X40",
                                                       .fault = sim::FailCall("ctl:60", 31, 2),
                                                       .result = 0x100B,
                                                       .lastError = 0x1004}));

}  // namespace
