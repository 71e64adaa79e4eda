// The configuration value table read back from images the builder made from ini files: every row
// against what the file says, in each memory's layout, and the reading rules at their edges.
#include <gtest/gtest.h>

#include <set>

#include "src/HF2/QEN1200/user/ImageBuilder.h"
#include "src/HF2/QEN1200/user/IniReader.h"
#include "src/HF2/QEN1200/values/LanValueRead.h"
#include "src/HF2/QEN1200/values/LanValueTable.h"
#include "tests/QEN1200/user/GoldenImages.h"
#include "tests/QEN1200/user/IniFixture.h"
#include "tests/QEN1200/values/ValueExpectations.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// One memory to build an image for. The chip decides whether SuperSpeed values exist, the target
// whether the OTP signature is checked, and memorySize how many bytes are read back, unless the
// image holds a second OTP configuration.
struct Layout {
    const char* name;
    uint16_t chip;
    uint32_t target;
    int memorySize;
    int32_t otpSignature;
    int32_t otpOffset;
};
// GoogleTest finds this overload by the argument's type, so it has to stay in the namespace of
// Layout; without it a failure would show the raw bytes of the struct.
void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

// Builds the file into the layout and reads every row back from the bytes the memory would give.
void ReadBackEveryRow(IniText text, const Layout& l) {
    // Must come before the text is handed to RunOnIni, since the product ID and the SuperSpeed
    // keys have to suit the chip of the record.
    if (l.chip == kChipQen1230) text = ForUsb2(text);
    // An ASSERT inside the lambda leaves only the lambda, not this function. The outcome is judged
    // at the end through r.child, with the log attached to the message.
    auto r = RunOnIni(text.Text(), [&](const std::string& path) {
        LanAdapterRecord record = FreshRecord(l.chip, l.target, l.memorySize);
        record.settings.OtpSignature = l.otpSignature;
        record.settings.otpOffset = l.otpOffset;
        // The steps share one record and build on each other: settings are read, checked and then
        // turned into record.image. Each must return 0, and ASSERT stops at the first that does
        // not, so no row is compared against an image from incomplete settings.
        ASSERT_EQ(read_ini_file(path.c_str(), record), 0);
        ASSERT_EQ(check_required_sections(record), 0);
        // An EEPROM layout has no OTP signature to check, so the step applies to OTP targets
        // alone.
        if (l.target == LAN_MEMORY_OTP) {
            ASSERT_EQ(check_otp_signature(record), 0);
        }
        ASSERT_EQ(build_image(record, l.target), 0);
        // A second OTP configuration is read from OTP byte 0x100: 256 bytes whose word pointer
        // starts at 128.
        const bool second = record.image[0] == kImageSignatureOtpSecond;
        // The view only borrows the bytes of record.image, so the record must outlive it. With
        // base 128 a pointer of 224 means word 96 of the view, which is byte 192. span::first
        // requires that the image holds at least as many bytes as are asked for.
        const LanImageView view{std::span<const uint8_t>(record.image).first(second ? 256 : l.memorySize),
                                second ? 128 : 0};
        LanValueMaps maps;
        BuildLanWidgetTable(maps);
        // The base has to be the one given to the view, since the address rows include it: a
        // string at byte 192 reads as 96 with base 0 and as 224 with base 128.
        const Expected expected = FromSettings(record.settings, l.chip == kChipQen1200, second ? 128 : 0);
        // The table drives the loop, so a new row needs an entry in FromSettings, even if only
        // nullopt. The ASSERT_NE also keeps it->second from being used on the end iterator.
        for (const LanValueRow& row : LanValueRows()) {
            const auto it = expected.find(row.name);
            ASSERT_NE(it, expected.end()) << "no expectation for " << row.name;
            const LanValueText got = read_value_by_name(maps, view, row.name);
            EXPECT_EQ(got, it->second) << row.name << ": read " << Show(got) << ", expected " << Show(it->second);
        }
    });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
}

// Holds no state of its own; it exists so that both tests below run once for each layout in the
// list.
class EveryRow : public ::testing::TestWithParam<Layout> {};

TEST_P(EveryRow, GoldenFileReadsBackAsWritten) { ReadBackEveryRow(IniText::Golden(), GetParam()); }

// Rich turns the wake-up filter on, so here the filter rows must carry values, among them the four
// mask words and the negative configuration word.
TEST_P(EveryRow, EveryFieldSetReadsBackAsWritten) { ReadBackEveryRow(Rich(), GetParam()); }

// Neighbouring layouts differ in few points, so the names of the failing cases point to the cause:
// memory size, target, otpOffset or chip. Designated initialisers have to follow the order in
// which Layout declares its fields.
INSTANTIATE_TEST_SUITE_P(Memories, EveryRow,
                         ::testing::Values(Layout{.name = "Eeprom512",
                                                  .chip = kChipQen1200,
                                                  .target = LAN_MEMORY_EEPROM,
                                                  .memorySize = 512,
                                                  .otpSignature = 0,
                                                  .otpOffset = 0},
                                           Layout{.name = "Eeprom256",
                                                  .chip = kChipQen1200,
                                                  .target = LAN_MEMORY_EEPROM,
                                                  .memorySize = 256,
                                                  .otpSignature = 0,
                                                  .otpOffset = 0},
                                           Layout{.name = "FirstOtp",
                                                  .chip = kChipQen1200,
                                                  .target = LAN_MEMORY_OTP,
                                                  .memorySize = 512,
                                                  .otpSignature = 0,
                                                  .otpOffset = 0},
                                           Layout{.name = "SecondOtp",
                                                  .chip = kChipQen1200,
                                                  .target = LAN_MEMORY_OTP,
                                                  .memorySize = 512,
                                                  .otpSignature = 0,
                                                  .otpOffset = 0x101},
                                           Layout{.name = "Usb2Eeprom512",
                                                  .chip = kChipQen1230,
                                                  .target = LAN_MEMORY_EEPROM,
                                                  .memorySize = 512,
                                                  .otpSignature = 0,
                                                  .otpOffset = 0},
                                           Layout{.name = "Usb2SecondOtp",
                                                  .chip = kChipQen1230,
                                                  .target = LAN_MEMORY_OTP,
                                                  .memorySize = 512,
                                                  .otpSignature = 0,
                                                  .otpOffset = 0x101}),
                         hf2test::CaseName());

// Long strings put the serial number and the filter block past byte 256 of a 512-byte memory.
class PastByte256 : public ::testing::TestWithParam<Layout> {};

// The manufacturer string lies first, so its length moves everything stored after it: 60
// characters take 2 + 2 * 60 = 122 bytes, or 61 words. One-byte pointers still reach that far
// because they count words, up to 255 * 2 = 510.
TEST_P(PastByte256, StringsAndBlocksReadWhereTheyAre) {
    ReadBackEveryRow(Rich().Set("[String]", "ManufacturerString", std::string(60, 'M')), GetParam());
}

// Only layouts read back in 512 bytes belong here. The view of a 256-byte EEPROM or of a second
// OTP configuration ends at byte 256, so nothing could lie past it.
INSTANTIATE_TEST_SUITE_P(Memories, PastByte256,
                         ::testing::Values(Layout{.name = "Eeprom512",
                                                  .chip = kChipQen1200,
                                                  .target = LAN_MEMORY_EEPROM,
                                                  .memorySize = 512,
                                                  .otpSignature = 0,
                                                  .otpOffset = 0},
                                           Layout{.name = "FirstOtp",
                                                  .chip = kChipQen1200,
                                                  .target = LAN_MEMORY_OTP,
                                                  .memorySize = 512,
                                                  .otpSignature = 0,
                                                  .otpOffset = 0},
                                           Layout{.name = "Usb2Eeprom512",
                                                  .chip = kChipQen1230,
                                                  .target = LAN_MEMORY_EEPROM,
                                                  .memorySize = 512,
                                                  .otpSignature = 0,
                                                  .otpOffset = 0}),
                         hf2test::CaseName());

// Pins the size of the table and what the maps built from it contain. The counts change with every
// row or name added, so they have to be updated together with the table.
TEST(ValueTable, RowsAndNames) {
    EXPECT_EQ(LanValueRows().size(), 83u);
    std::set<std::string> rows;
    // insert reports false for a name already in the set. Names must be unique because they are
    // the keys of the maps, where two rows of one name could not both be kept.
    for (const LanValueRow& row : LanValueRows()) EXPECT_TRUE(rows.insert(row.name).second) << row.name;
    auto names = eth_widgets();
    // ASSERT, not EXPECT, because back() on an empty list is undefined. The closing "END" is
    // counted here but is not a value, which is why the list in the maps has 56 names and not 57.
    ASSERT_EQ(names.size(), 57u);
    EXPECT_STREQ(names.back(), "END");

    LanValueMaps maps;
    // The leftover entry shows that a build replaces the name list: appending would leave "stale"
    // at the front, and the second build would double the count.
    maps.LanValueNameList = {"stale"};
    BuildLanWidgetTable(maps);
    BuildLanWidgetTable(maps);  // a second build sets the same entries
    EXPECT_EQ(maps.LanValueNameList.size(), 56u);
    EXPECT_EQ(maps.LanValueNameList.front(), "macaddr");
    EXPECT_EQ(maps.LanValueOffsetMap.size(), 83u);
    // Keys are the row name behind "QEN1200_". Byte 0x36 holds the word pointer to the USB 2
    // device descriptor, and for such a row the mask map holds the place within the descriptor:
    // 0x0A is where the product ID stands.
    EXPECT_EQ(maps.LanValueOffsetMap.at("QEN1200_usb2pid"), 0x36);
    EXPECT_EQ(maps.LanValueMaskMap.at("QEN1200_usb2pid"), 0x0A);
    EXPECT_EQ(maps.LanValueSizeMap.at("QEN1200_FilterEnable"), 4);
    // The enable flag is bit 31 of a four-byte word, so the mask is compared as unsigned to keep
    // its sign out of the comparison.
    EXPECT_EQ(static_cast<uint32_t>(maps.LanValueMaskMap.at("QEN1200_FilterEnable")), 0x80000000u);
    // Two configuration names of the file have no row.
    EXPECT_EQ(maps.LanValueOffsetMap.count("QEN1200_SWModePolarity"), 0u);
}

// Hand-made images for the rules at their edges.
struct EdgeCase {
    const char* name;
    // Each pair is a start position and the bytes from there on. They must fit into size, because
    // the copy in the test does not check it.
    std::vector<std::pair<size_t, std::vector<uint8_t>>> bytes;  // written over an image of zeros
    size_t size;
    // The word number of the first byte of the image: 0, or 128 for a second OTP configuration,
    // where a pointer of 100 lies below the start and the value is not present.
    int base;
    const char* value;
    // An empty text and nullopt are different results: a string too short for its header reads as
    // "", one that cannot be located reads as not present.
    LanValueText expected;
};
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

// Field pointers count words. For usb2vid, 200 at byte 0x36 leads to byte 400, and the vendor ID
// stands 8 bytes further, at 408, where 01 01 reads as 257. A pointer of 255 leads to 510 + 8 =
// 518, past the 512 bytes, so the value is not present.
class ReadingRules : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(ReadingRules, Read) {
    const EdgeCase& c = GetParam();
    std::vector<uint8_t> image(c.size, 0);
    // Later pairs overwrite earlier ones where they overlap, and bytes not named stay zero. A case
    // therefore lists only what its rule depends on, and a pointer left out is a zero pointer.
    for (const auto& [pos, bytes] : c.bytes) std::copy(bytes.begin(), bytes.end(), image.begin() + pos);
    LanValueMaps maps;
    BuildLanWidgetTable(maps);
    // The view refers to the local vector without owning it, so the image has to live until the
    // read is done.
    EXPECT_EQ(read_value_by_name(maps, LanImageView{image, c.base}, c.value), c.expected);
}

// Bytes 37 and 38 hold the length and word pointer of the manufacturer string. {10, 254} leads to
// byte 508 and promises four characters, but after the header only two bytes remain before 512, so
// just "A" is read. Lengths 0 and 1 are shorter than the two-byte header and give empty text,
// whatever lies at the pointer. Multi-byte values are little-endian: 1D D8 00 82 is 0x8200D81D,
// which reads as -2113873891, whereas the flags row with bit 31 set reads as plain hex. An unknown
// name gives "0", not nullopt.
INSTANTIATE_TEST_SUITE_P(
    Edges, ReadingRules,
    ::testing::Values(EdgeCase{.name = "LengthByteOneIsEmpty",
                               .bytes = {{37, {1, 96}}, {192, {1, 3, 'A', 0}}},
                               .size = 512,
                               .base = 0,
                               .value = "manufacturer",
                               .expected = ""},
                      EdgeCase{.name = "LengthByteZeroIsEmpty",
                               .bytes = {{37, {0, 96}}},
                               .size = 512,
                               .base = 0,
                               .value = "manufacturer",
                               .expected = ""},
                      EdgeCase{.name = "StringWithZeroPointerIsNotPresent",
                               .bytes = {{37, {10, 0}}},
                               .size = 512,
                               .base = 0,
                               .value = "manufacturer",
                               .expected = std::nullopt},
                      EdgeCase{.name = "StringCutAtTheEndOfTheBytesRead",
                               .bytes = {{37, {10, 254}}, {508, {10, 3, 'A', 0}}},
                               .size = 512,
                               .base = 0,
                               .value = "manufacturer",
                               .expected = "A"},
                      EdgeCase{.name = "StringHeaderPastTheBytesRead",
                               .bytes = {{37, {10, 255}}},
                               .size = 256,
                               .base = 0,
                               .value = "manufacturer",
                               .expected = std::nullopt},
                      EdgeCase{.name = "SecondConfigurationPointerBelowItsBase",
                               .bytes = {{37, {4, 100}}},
                               .size = 256,
                               .base = 128,
                               .value = "manufacturer",
                               .expected = std::nullopt},
                      EdgeCase{.name = "ByteFieldWithZeroPointerIsNotPresent",
                               .bytes = {{7, {0xAA, 0xBB}}},
                               .size = 512,
                               .base = 0,
                               .value = "SSmaxpower",
                               .expected = std::nullopt},
                      EdgeCase{.name = "WordFieldWithZeroPointerIsNotPresent",
                               .bytes = {},
                               .size = 512,
                               .base = 0,
                               .value = "usb2vid",
                               .expected = std::nullopt},
                      EdgeCase{.name = "FieldPast256NotWrapped",
                               .bytes = {{0x36, {200}}, {408, {0x01, 0x01}}},
                               .size = 512,
                               .base = 0,
                               .value = "usb2vid",
                               .expected = "257"},
                      EdgeCase{.name = "FieldPastTheBytesRead",
                               .bytes = {{0x36, {255}}},
                               .size = 512,
                               .base = 0,
                               .value = "usb2vid",
                               .expected = std::nullopt},
                      EdgeCase{.name = "AddressReadAsNumber",
                               .bytes = {{37, {10, 0xA0}}},
                               .size = 512,
                               .base = 0,
                               .value = "manufacturerAddr",
                               .expected = "160"},
                      EdgeCase{.name = "IndexReadThroughTheDeviceDescriptor",
                               .bytes = {{0x36, {78}}, {156 + 16, {3}}},
                               .size = 512,
                               .base = 0,
                               .value = "serialUsb2Index",
                               .expected = "3"},
                      EdgeCase{.name = "ConfigFlagsWordWithBit31",
                               .bytes = {{19, {0x07, 0x80, 0xD1, 0x87}}},
                               .size = 512,
                               .base = 0,
                               .value = "eepromconfigflag0",
                               .expected = "87D18007"},
                      // Words are read as stored: no mask, and the enables keep the image's inverted bits.
                      EdgeCase{.name = "PinWordBeyondTwelvePinsUnmasked",
                               .bytes = {{72, {0xFF, 0xFF}}},
                               .size = 512,
                               .base = 0,
                               .value = "GPIOData",
                               .expected = "65535"},
                      EdgeCase{.name = "EnablesAsStored",
                               .bytes = {{78, {0x00, 0xF0}}},
                               .size = 512,
                               .base = 0,
                               .value = "GPIOEnable",
                               .expected = "61440"},
                      EdgeCase{.name = "EnablesOfNoPinAsStored",
                               .bytes = {{78, {0xFF, 0xFF}}},
                               .size = 512,
                               .base = 0,
                               .value = "GPIOEnable",
                               .expected = "65535"},
                      // Bus power reads the self-power bit itself.
                      EdgeCase{.name = "BusPowerWithSelfPower",
                               .bytes = {{19, {0x07}}},
                               .size = 512,
                               .base = 0,
                               .value = "enbuspower",
                               .expected = "1"},
                      EdgeCase{.name = "BusPowerWithoutSelfPower",
                               .bytes = {{19, {0x06}}},
                               .size = 512,
                               .base = 0,
                               .value = "enbuspower",
                               .expected = "0"},
                      EdgeCase{.name = "WakeUpConfigWithBit31IsSigned",
                               .bytes = {{0x3E, {100}}, {200, {0x1D, 0xD8, 0x00, 0x82}}},
                               .size = 512,
                               .base = 0,
                               .value = "FilterWakeUpConfig",
                               .expected = Dec(static_cast<int32_t>(0x8200D81Du))},
                      EdgeCase{.name = "UnknownNameReadsZero",
                               .bytes = {{0, {0xA5}}},
                               .size = 512,
                               .base = 0,
                               .value = "bogus",
                               .expected = "0"}),
    hf2test::CaseName());

}  // namespace
