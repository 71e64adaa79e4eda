// The area rules on images alone: directory formats, the usage counter in both modes, and the
// bounds of the directory walk over device data.
#include <gtest/gtest.h>

#include <cstring>

#include "src/HF2/hubservices/otp/OtpArea.h"
#include "tests/hubservices/BlockCodec.h"

using namespace hf2test;

namespace {

// For chip type 2 the firmware number picks the format: 0x0107 gives 0, 0x0108 gives 1, 0x0109
// gives 2, and the row with format byte 0xA0 still gives 2. The rows for chip types 4 and 5 keep
// the firmware at 289 and let the format byte decide: 0x00 gives 4, while 0x01, 0xA0 and 0xB0 give
// 5. A format byte of 0x02, or chip type 3, gives 0.
TEST(OtpLayout, DirectoryFormatByChipTypeFirmwareAndFormatByte) {
    struct Row {
        uint8_t chip;
        uint16_t firmware;
        uint8_t formatByte;
        uint8_t format;
    };
    for (const Row& r : {Row{.chip = 2, .firmware = 0x0107, .formatByte = 0, .format = 0},
                         Row{.chip = 2, .firmware = 0x0108, .formatByte = 0, .format = 1},
                         Row{.chip = 2, .firmware = 0x0109, .formatByte = 0, .format = 2},
                         Row{.chip = 2, .firmware = 0x0121, .formatByte = 0xA0, .format = 2},
                         Row{.chip = 4, .firmware = 289, .formatByte = 0x00, .format = 4},
                         Row{.chip = 4, .firmware = 289, .formatByte = 0x01, .format = 5},
                         Row{.chip = 5, .firmware = 289, .formatByte = 0xA0, .format = 5},
                         Row{.chip = 5, .firmware = 289, .formatByte = 0xB0, .format = 5},
                         Row{.chip = 4, .firmware = 289, .formatByte = 0x02, .format = 0},
                         Row{.chip = 3, .firmware = 289, .formatByte = 0x00, .format = 0}}) {
        // The int casts print the chip type and the format byte as numbers; a uint8_t would go to
        // the stream as a character.
        EXPECT_EQ(OtpDirectoryFormatOf(r.chip, r.firmware, r.formatByte), r.format)
            << int(r.chip) << " " << r.firmware << " " << int(r.formatByte);
    }
    // The counter takes two bytes, so on chip type 5 it fills offsets 5 and 6 and the data begins
    // at 7.
    const OtpLayout five = MakeOtpLayout(5, OTP_DIR_INDEXED_4, 8192);
    EXPECT_EQ(five.counterAt, 5);
    EXPECT_EQ(five.dataStart, 7);
    EXPECT_EQ(MakeOtpLayout(2, OTP_DIR_FIVE_BYTE, 2048).entrySize, 5);
}

// One append: the two counter bytes before and after AdvanceOtpCounter, as hex text in the form
// ToHex gives.
struct CounterCase {
    uint8_t chip;
    // True when a block is counted by turning a 1 bit into 0, false when by turning a 0 into 1;
    // the inverted low byte of chip type 2 is cleared in both modes.
    bool clearing;
    // Bears on setting mode: with false, chip type 4 stays at 00 00, yet a requested lock still
    // gives 80 00. In clearing mode FF FF goes to FF FE either way.
    bool settingAllowed;
    // Asks for bit 7 of c0 to be set along with the append. In these rows only chip type 4 obeys:
    // 00 00 becomes 80 01 there, but 00 01 on chip type 5.
    bool lock;
    const char* before;  // c0 c1
    const char* after;
};

// The bits are used in a fixed order: c1 first, from bit 0 up, then c0. On chip type 2 in setting
// mode c1 runs from FF down to 00 and then c0 from 00 up to FF, so 00 00 is the half-way state and
// is followed by 01 00, not 00 01. Chip type 4 goes from 00 FF to 01 FF and is full at 7F FF,
// since bit 7 of c0 holds no count. A full counter stays as it is, and so does that of chip type
// 3.
TEST(OtpCounter, AppendingABlockAdvancesTheCounterByOneBit) {
    const CounterCase cases[] = {
        // chip type 2, setting mode: the low byte is stored inverted
        {.chip = 2, .clearing = false, .settingAllowed = true, .lock = false, .before = "00 00", .after = "01 00"},
        {.chip = 2, .clearing = false, .settingAllowed = true, .lock = false, .before = "01 00", .after = "03 00"},
        {.chip = 2,
         .clearing = false,
         .settingAllowed = true,
         .lock = false,
         .before = "FF 00",
         .after = "FF 00"},  // full
        {.chip = 2,
         .clearing = false,
         .settingAllowed = true,
         .lock = false,
         .before = "00 FF",
         .after = "00 FE"},  // the first block: one cleared bit of the inverted byte
        {.chip = 2, .clearing = false, .settingAllowed = true, .lock = false, .before = "00 FE", .after = "00 FC"},
        {.chip = 2,
         .clearing = false,
         .settingAllowed = true,
         .lock = true,
         .before = "00 00",
         .after = "01 00"},  // no lock bit
        // chip type 2, clearing mode
        {.chip = 2, .clearing = true, .settingAllowed = true, .lock = false, .before = "FF FF", .after = "FF FE"},
        {.chip = 2, .clearing = true, .settingAllowed = true, .lock = false, .before = "FF FE", .after = "FF FC"},
        {.chip = 2, .clearing = true, .settingAllowed = true, .lock = false, .before = "80 00", .after = "00 00"},
        {.chip = 2,
         .clearing = true,
         .settingAllowed = true,
         .lock = false,
         .before = "00 00",
         .after = "00 00"},  // full
        // chip type 4, setting mode: fifteen bits, bit 7 of c0 is the lock bit
        {.chip = 4, .clearing = false, .settingAllowed = true, .lock = false, .before = "00 00", .after = "00 01"},
        {.chip = 4, .clearing = false, .settingAllowed = true, .lock = false, .before = "00 FF", .after = "01 FF"},
        {.chip = 4,
         .clearing = false,
         .settingAllowed = true,
         .lock = false,
         .before = "7F FF",
         .after = "7F FF"},  // full
        {.chip = 4, .clearing = false, .settingAllowed = true, .lock = true, .before = "00 00", .after = "80 01"},
        {.chip = 4,
         .clearing = false,
         .settingAllowed = true,
         .lock = false,
         .before = "80 01",
         .after = "80 03"},  // a burnt lock bit is kept
        {.chip = 4,
         .clearing = false,
         .settingAllowed = false,
         .lock = false,
         .before = "00 00",
         .after = "00 00"},  // not yet opened: setting mode leaves it
        {.chip = 4, .clearing = false, .settingAllowed = false, .lock = true, .before = "00 00", .after = "80 00"},
        // chip type 4, clearing mode
        {.chip = 4, .clearing = true, .settingAllowed = true, .lock = false, .before = "FF FF", .after = "FF FE"},
        {.chip = 4, .clearing = true, .settingAllowed = false, .lock = false, .before = "FF FF", .after = "FF FE"},
        {.chip = 4, .clearing = true, .settingAllowed = true, .lock = false, .before = "00 00", .after = "00 00"},
        // chip type 5: no lock bit, but a set bit 7 is never cleared either
        {.chip = 5, .clearing = false, .settingAllowed = true, .lock = true, .before = "00 00", .after = "00 01"},
        {.chip = 5, .clearing = false, .settingAllowed = true, .lock = false, .before = "80 01", .after = "80 03"},
        {.chip = 3, .clearing = false, .settingAllowed = true, .lock = true, .before = "00 00", .after = "00 00"},
    };
    for (const CounterCase& c : cases) {
        const OtpLayout l = MakeOtpLayout(c.chip, c.chip == 2 ? OTP_DIR_INDEXED : OTP_DIR_INDEXED_4, 2048);
        // Sixteen bytes are enough although the layout speaks of 2048, because the counter lies
        // near the front, for chip type 5 at offsets 5 and 6.
        Bytes image(16, 0);
        const Bytes before = Hex(c.before);
        std::memcpy(image.data() + l.counterAt, before.data(), 2);
        AdvanceOtpCounter(l, image, c.clearing, c.settingAllowed, c.lock);
        EXPECT_EQ(ToHex(Bytes(image.begin() + l.counterAt, image.begin() + l.counterAt + 2)), c.after)
            << "chip " << int(c.chip) << (c.clearing ? " clearing " : " setting ") << c.before;
        // Nothing but the two counter bytes changes.
        image[l.counterAt] = image[l.counterAt + 1] = 0;
        // With both counter bytes zeroed the image must equal the blank it started from, so a
        // stray write elsewhere shows.
        EXPECT_EQ(image, Bytes(16, 0));
    }
}

// In these rows the count is the number of used bits. Chip type 2 in setting mode adds the zero
// bits of c1 to the one bits of c0: 00 F0 gives 4 and 07 00 gives 8 + 3 = 11. In clearing mode it
// adds the zero bits of both, up to 16. Chip type 4 leaves out bit 7 of c0, so 80 03 gives 2, FF
// FF gives 15, and in clearing mode 7F FF gives 0.
TEST(OtpCounter, BlocksCountedFromTheCounterBytes) {
    struct Row {
        uint8_t chip;
        bool clearing;
        uint8_t c0, c1;
        uint16_t count;
    };
    for (const Row& r : {
             // Two zero bytes are not a blank counter here: c1 is stored inverted, so its eight
             // cleared bits already count as 8 blocks.
             Row{.chip = 2, .clearing = false, .c0 = 0x00, .c1 = 0x00, .count = 8},
             Row{.chip = 2, .clearing = false, .c0 = 0x01, .c1 = 0x00, .count = 9},
             Row{.chip = 2, .clearing = false, .c0 = 0xFF, .c1 = 0x00, .count = 16},
             Row{.chip = 2, .clearing = false, .c0 = 0x00, .c1 = 0xFF, .count = 0},
             Row{.chip = 2, .clearing = false, .c0 = 0x00, .c1 = 0xFE, .count = 1},
             Row{.chip = 2, .clearing = false, .c0 = 0x00, .c1 = 0xFC, .count = 2},
             Row{.chip = 2, .clearing = false, .c0 = 0x00, .c1 = 0xF0, .count = 4},
             Row{.chip = 2, .clearing = false, .c0 = 0x07, .c1 = 0x00, .count = 11},
             Row{.chip = 2, .clearing = true, .c0 = 0x00, .c1 = 0x00, .count = 16},
             Row{.chip = 2, .clearing = true, .c0 = 0xFF, .c1 = 0xFF, .count = 0},
             Row{.chip = 2, .clearing = true, .c0 = 0xFF, .c1 = 0xFE, .count = 1},
             Row{.chip = 4, .clearing = false, .c0 = 0x00, .c1 = 0x00, .count = 0},
             Row{.chip = 4, .clearing = false, .c0 = 0x00, .c1 = 0x03, .count = 2},
             Row{.chip = 4, .clearing = false, .c0 = 0x00, .c1 = 0xFF, .count = 8},
             Row{.chip = 4, .clearing = false, .c0 = 0x03, .c1 = 0xFF, .count = 10},
             Row{.chip = 4, .clearing = false, .c0 = 0x7F, .c1 = 0xFF, .count = 15},
             Row{.chip = 4, .clearing = false, .c0 = 0x80, .c1 = 0x03, .count = 2},
             Row{.chip = 4, .clearing = false, .c0 = 0xFF, .c1 = 0xFF, .count = 15},
             Row{.chip = 5, .clearing = false, .c0 = 0x00, .c1 = 0x01, .count = 1},
             Row{.chip = 4, .clearing = true, .c0 = 0x00, .c1 = 0x00, .count = 15},
             Row{.chip = 4, .clearing = true, .c0 = 0x7F, .c1 = 0xFF, .count = 0},
             Row{.chip = 4, .clearing = true, .c0 = 0xFF, .c1 = 0xFE, .count = 1},
             Row{.chip = 3, .clearing = false, .c0 = 0x00, .c1 = 0x00, .count = 17},
         }) {
        // The last argument, 17, comes back for chip type 3. It lies above the largest count of
        // 16, so the fallback cannot pass for a real count.
        EXPECT_EQ(CountOtpBlocks(r.chip, r.clearing, r.c0, r.c1, 17), r.count)
            << "chip " << int(r.chip) << (r.clearing ? " clearing " : " setting ") << int(r.c0) << " " << int(r.c1);
    }
}

// The counter and the count agree: every append on a blank area counts one more block until full.
TEST(OtpCounter, CountFollowsEveryAppendUntilFull) {
    // The loop body reads the counter straight from image[0] and image[1]. That fits chip types 2
    // and 4, but would miss a counter at offset 5, as chip type 5 has.
    for (const uint8_t chip : {uint8_t{2}, uint8_t{4}}) {
        const OtpLayout l = MakeOtpLayout(chip, chip == 2 ? OTP_DIR_INDEXED : OTP_DIR_INDEXED_4, 2048);
        Bytes image(8, 0);
        // A zeroed image starts at 8 on chip type 2, whose inverted c1 reads as used up, and at 0
        // on chip type 4, so the loop makes 8 appends for the one and 15 for the other.
        const uint16_t start = CountOtpBlocks(chip, false, 0, 0, 0);
        const uint16_t full = chip == 2 ? 16 : 15;
        for (uint16_t n = start; n < full; ++n) {
            // Checked before each append, and fatal, so a wrong step is reported at the count
            // where it happens.
            ASSERT_EQ(CountOtpBlocks(chip, false, image[0], image[1], 0), n) << "chip " << int(chip);
            AdvanceOtpCounter(l, image, false, true, false);
        }
        EXPECT_EQ(CountOtpBlocks(chip, false, image[0], image[1], 0), full);
        // One append beyond full must leave the image alone; a counter that wrapped would make a
        // full area look as if it held fewer blocks.
        const Bytes fullImage = image;
        AdvanceOtpCounter(l, image, false, true, false);
        EXPECT_EQ(image, fullImage);
    }
}

// Writes one directory entry at byte offset slot by plain memcpy with no bounds check, so slot
// plus the entry size must fit in the image. The checksum is taken as given, which lets a case
// write an entry that contradicts its data.
void PutIdx(Bytes& image, size_t slot, uint8_t checksum, uint16_t offset, uint16_t length) {
    const ConfigRecordIndexEntry e = ConfigRecordIndexEntry::Make(checksum, offset, length);
    std::memcpy(image.data() + slot, &e, sizeof e);
}

// One area of 512 bytes and what WalkOtpArea must report for it; end, slot and bad are compared
// only when code is 0.
struct WalkCase {
    const char* name;
    uint8_t format;
    // Changes the zeroed area before the walk; an empty function leaves it blank.
    std::function<void(Bytes&)> fill;
    // Decides what becomes of an entry with a wrong checksum: true takes the end from the data and
    // lists the slot in bad, false believes the entry and lists nothing.
    bool recover;
    uint32_t code;
    // end is the offset just past the last data, slot that of the next free directory entry. Data
    // grows upwards and the directory grows down towards it.
    uint16_t end, slot;
    std::vector<uint16_t> bad;
};

// The walk starts at the topmost slot, 512 - 8 = 504 or 512 - 5 = 507, and goes down to a free
// one. Offset and length are checked as a sum: 0x1F0 + 0x20 = 528 runs past 512 although each fits
// alone. The data must also end before the free slot at 496, so a block at 2 of length 493 ends at
// 495 and passes, while length 494 ends at 496 and is refused. A block at offset 0 would cover the
// counter and is refused too.
TEST(OtpDirectory, TheWalkStaysInsideTheAreaAndChecksDeviceDataWhole) {
    const WalkCase cases[] = {
        {.name = "BlankFormat2",
         .format = OTP_DIR_INDEXED,
         .fill = {},
         .recover = true,
         .code = 0,
         .end = 2,
         .slot = 504,
         .bad = {}},
        {.name = "BlankFormat1EndsAtTheFirstSlot",
         .format = OTP_DIR_FIVE_BYTE,
         .fill = {},
         .recover = true,
         .code = 0,
         .end = 2,
         .slot = 507,
         .bad = {}},
        {.name = "Format1EndMarker",
         .format = OTP_DIR_FIVE_BYTE,
         .fill =
             [](Bytes& a) {
                 // The entry at 507 describes this one byte at offset 2, which puts the end at 3.
                 a[2] = 0x01;
                 std::memcpy(a.data() + 507, Hex("01 00 02 00 01").data(), 5);
                 // This entry closes the list without describing a block, and its own slot, 502,
                 // is reported as the free one.
                 std::memcpy(a.data() + 502, Hex("00 00 FF 00 00").data(), 5);
             },
         .recover = true,
         .code = 0,
         .end = 3,
         .slot = 502,
         .bad = {}},
        {.name = "EverySlotTaken",
         .format = OTP_DIR_INDEXED,
         .fill =
             [](Bytes& a) {
                 // Blocks of length 0 at offset 2 break no bound, so what remains to refuse is the
                 // lack of a free slot. Slot 0 is written apart because s is unsigned: s >= 0
                 // would hold for good and the loop would wrap.
                 for (size_t s = 504; s >= 8; s -= 8) PutIdx(a, s, 0, 2, 0);
                 PutIdx(a, 0, 0, 2, 0);
             },
         .recover = true,
         .code = 0xFFFF,
         .end = 0,
         .slot = 0,
         .bad = {}},
        {.name = "EveryFormat1SlotTaken",
         .format = OTP_DIR_FIVE_BYTE,
         .fill =
             [](Bytes& a) {
                 // Steps of 5 from 507 end at slot 2, right where the data starts, which makes 102
                 // entries. The signed s can then step to -3 and end the loop.
                 for (int s = 507; s >= 2; s -= 5) std::memcpy(a.data() + s, Hex("00 00 02 00 00").data(), 5);
             },
         .recover = true,
         .code = 0xFFFF,
         .end = 0,
         .slot = 0,
         .bad = {}},
        {.name = "OffsetAndLengthEachInsideButNotTogether",
         .format = OTP_DIR_INDEXED,
         .fill = [](Bytes& a) { PutIdx(a, 504, 0, 0x01F0, 0x0020); },
         .recover = true,
         .code = 0xFFFF,
         .end = 0,
         .slot = 0,
         .bad = {}},
        {.name = "BlockBelowTheData",
         .format = OTP_DIR_INDEXED,
         .fill = [](Bytes& a) { PutIdx(a, 504, 0, 0, 1); },
         .recover = true,
         .code = 0xFFFF,
         .end = 0,
         .slot = 0,
         .bad = {}},
        {.name = "DataReachingTheFreeSlot",
         .format = OTP_DIR_INDEXED,
         .fill = [](Bytes& a) { PutIdx(a, 504, 0, 2, 494); },
         .recover = true,
         .code = 0xFFFF,
         .end = 0,
         .slot = 0,
         .bad = {}},
        {.name = "DataOneShortOfTheFreeSlot",
         .format = OTP_DIR_INDEXED,
         .fill = [](Bytes& a) { PutIdx(a, 504, 0, 2, 493); },
         .recover = true,
         .code = 0,
         .end = 495,
         .slot = 496,
         .bad = {}},
        {.name = "BadEntryRecovered",
         .format = OTP_DIR_INDEXED,
         .fill =
             [](Bytes& a) {
                 // The data gives 0x80 ^ 0x30 = 0xB0, not the 0xAA in the entry, so its length of
                 // 10 is not believed. The last nonzero byte is at 3, hence the end at 4 instead
                 // of 12.
                 a[2] = 0x80;
                 a[3] = 0x30;
                 PutIdx(a, 504, 0xAA, 2, 10);
             },
         .recover = true,
         .code = 0,
         .end = 4,
         .slot = 496,
         .bad = {504}},
        {.name = "BadEntryTrusted",
         .format = OTP_DIR_INDEXED,
         .fill =
             [](Bytes& a) {
                 // The same bytes as in the recovered case, but with recover false the entry is
                 // taken at its word: 2 + 10 = 12.
                 a[2] = 0x80;
                 a[3] = 0x30;
                 PutIdx(a, 504, 0xAA, 2, 10);
             },
         .recover = false,
         .code = 0,
         .end = 12,
         .slot = 496,
         .bad = {}},
        {.name = "GoodEntryAfterABadOneStillRecoversFromTheData",
         .format = OTP_DIR_INDEXED,
         .fill =
             [](Bytes& a) {
                 // Checksum 0x00 does not match the single 0x80, so 504 is listed as bad and the
                 // walk goes on. The second entry matches, 0x01 ^ 0x02 = 0x03, and the end is 14
                 // by its offset and length as well as by the last nonzero byte.
                 a[2] = 0x80;
                 PutIdx(a, 504, 0x00, 2, 10);
                 a[12] = 0x01;
                 a[13] = 0x02;
                 PutIdx(a, 496, 0x03, 12, 2);
             },
         .recover = true,
         .code = 0,
         .end = 14,
         .slot = 488,
         .bad = {504}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes area(512, 0);
        // Calling an empty std::function throws, so the blank cases must skip it.
        if (c.fill) c.fill(area);
        const OtpLayout l = MakeOtpLayout(2, c.format, 512);
        uint16_t end = 0, slot = 0;
        std::vector<uint16_t> bad;
        // Fatal: a wrong code ends the test here and the later cases do not run.
        ASSERT_EQ(WalkOtpArea(l, area, true, c.recover, end, slot, &bad), c.code);
        // After a refusal the outputs are not compared; the zeros in those rows say nothing about
        // what the walk leaves there.
        if (c.code != 0) continue;
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(slot, c.slot);
        EXPECT_EQ(bad, c.bad);
    }
}

// The image must cover the whole size named by the layout, and 511 bytes for an area of 512 is one
// short.
TEST(OtpDirectory, AnImageSmallerThanTheAreaIsRefused) {
    const Bytes area(511, 0);
    uint16_t end = 0, slot = 0;
    EXPECT_EQ(WalkOtpArea(MakeOtpLayout(2, OTP_DIR_INDEXED, 512), area, true, true, end, slot, nullptr), 0xFFFFu);
    // The size is right here, so the refusal comes from the format alone.
    EXPECT_EQ(WalkOtpArea(MakeOtpLayout(2, OTP_DIR_UNSUPPORTED, 512), Bytes(512, 0), true, true, end, slot, nullptr),
              0xFFFFu);
}

}  // namespace
