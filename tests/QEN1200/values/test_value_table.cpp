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

using namespace hf2test;

namespace {

struct Layout {
    const char* name;
    uint16_t chip;
    uint32_t target;
    int memorySize;
    int32_t otpSignature;
    int32_t otpOffset;
};
void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

// Builds the file into the layout and reads every row back from the bytes the memory would give.
void ReadBackEveryRow(IniText text, const Layout& l) {
    if (l.chip == kChipQen1230) text = ForUsb2(text);
    auto r = RunOnIni(text.Text(), [&](const std::string& path) {
        LanAdapterRecord record = FreshRecord(l.chip, l.target, l.memorySize);
        record.settings.OtpSignature = l.otpSignature;
        record.settings.otpOffset = l.otpOffset;
        ASSERT_EQ(read_ini_file(path.c_str(), record), 0);
        ASSERT_EQ(check_required_sections(record), 0);
        if (l.target == LAN_MEMORY_OTP) {
            ASSERT_EQ(check_otp_signature(record), 0);
        }
        ASSERT_EQ(build_image(record, l.target), 0);
        // A second OTP configuration is read from OTP byte 0x100: 256 bytes whose word pointer
        // starts at 128.
        const bool second = record.image[0] == kImageSignatureOtpSecond;
        const LanImageView view{std::span<const uint8_t>(record.image).first(second ? 256 : l.memorySize),
                                second ? 128 : 0};
        LanValueMaps maps;
        BuildLanWidgetTable(maps);
        const Expected expected = FromSettings(record.settings, l.chip == kChipQen1200, second ? 128 : 0);
        for (const LanValueRow& row : LanValueRows()) {
            const auto it = expected.find(row.name);
            ASSERT_NE(it, expected.end()) << "no expectation for " << row.name;
            const LanValueText got = read_value_by_name(maps, view, row.name);
            EXPECT_EQ(got, it->second) << row.name << ": read " << Show(got) << ", expected " << Show(it->second);
        }
    });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
}

class EveryRow : public ::testing::TestWithParam<Layout> {};

TEST_P(EveryRow, GoldenFileReadsBackAsWritten) { ReadBackEveryRow(IniText::Golden(), GetParam()); }

TEST_P(EveryRow, EveryFieldSetReadsBackAsWritten) { ReadBackEveryRow(Rich(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(Memories, EveryRow,
                         ::testing::Values(Layout{"Eeprom512", kChipQen1200, LAN_MEMORY_EEPROM, 512, 0, 0},
                                           Layout{"Eeprom256", kChipQen1200, LAN_MEMORY_EEPROM, 256, 0, 0},
                                           Layout{"FirstOtp", kChipQen1200, LAN_MEMORY_OTP, 512, 0, 0},
                                           Layout{"SecondOtp", kChipQen1200, LAN_MEMORY_OTP, 512, 0, 0x101},
                                           Layout{"Usb2Eeprom512", kChipQen1230, LAN_MEMORY_EEPROM, 512, 0, 0},
                                           Layout{"Usb2SecondOtp", kChipQen1230, LAN_MEMORY_OTP, 512, 0, 0x101}),
                         [](const auto& info) { return std::string(info.param.name); });

// Long strings put the serial number and the filter block past byte 256 of a 512-byte memory.
class PastByte256 : public ::testing::TestWithParam<Layout> {};

TEST_P(PastByte256, StringsAndBlocksReadWhereTheyAre) {
    ReadBackEveryRow(Rich().Set("[String]", "ManufacturerString", std::string(60, 'M')), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Memories, PastByte256,
                         ::testing::Values(Layout{"Eeprom512", kChipQen1200, LAN_MEMORY_EEPROM, 512, 0, 0},
                                           Layout{"FirstOtp", kChipQen1200, LAN_MEMORY_OTP, 512, 0, 0},
                                           Layout{"Usb2Eeprom512", kChipQen1230, LAN_MEMORY_EEPROM, 512, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ValueTable, RowsAndNames) {
    EXPECT_EQ(LanValueRows().size(), 83u);
    std::set<std::string> rows;
    for (const LanValueRow& row : LanValueRows()) EXPECT_TRUE(rows.insert(row.name).second) << row.name;
    auto names = eth_widgets();
    ASSERT_EQ(names.size(), 57u);
    EXPECT_STREQ(names.back(), "END");

    LanValueMaps maps;
    maps.LanValueNameList = {"stale"};
    BuildLanWidgetTable(maps);
    BuildLanWidgetTable(maps);  // a second build sets the same entries
    EXPECT_EQ(maps.LanValueNameList.size(), 56u);
    EXPECT_EQ(maps.LanValueNameList.front(), "macaddr");
    EXPECT_EQ(maps.LanValueOffsetMap.size(), 83u);
    EXPECT_EQ(maps.LanValueOffsetMap.at("QEN1200_usb2pid"), 0x36);
    EXPECT_EQ(maps.LanValueMaskMap.at("QEN1200_usb2pid"), 0x0A);
    EXPECT_EQ(maps.LanValueSizeMap.at("QEN1200_FilterEnable"), 4);
    EXPECT_EQ(static_cast<uint32_t>(maps.LanValueMaskMap.at("QEN1200_FilterEnable")), 0x80000000u);
    // Two configuration names of the file have no row.
    EXPECT_EQ(maps.LanValueOffsetMap.count("QEN1200_SWModePolarity"), 0u);
}

// Hand-made images for the rules at their edges.
struct EdgeCase {
    const char* name;
    std::vector<std::pair<size_t, std::vector<uint8_t>>> bytes;  // written over an image of zeros
    size_t size;
    int base;
    const char* value;
    LanValueText expected;
};
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class ReadingRules : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(ReadingRules, Read) {
    const EdgeCase& c = GetParam();
    std::vector<uint8_t> image(c.size, 0);
    for (const auto& [pos, bytes] : c.bytes) std::copy(bytes.begin(), bytes.end(), image.begin() + pos);
    LanValueMaps maps;
    BuildLanWidgetTable(maps);
    EXPECT_EQ(read_value_by_name(maps, LanImageView{image, c.base}, c.value), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, ReadingRules,
    ::testing::Values(
        EdgeCase{"LengthByteOneIsEmpty", {{37, {1, 96}}, {192, {1, 3, 'A', 0}}}, 512, 0, "manufacturer", ""},
        EdgeCase{"LengthByteZeroIsEmpty", {{37, {0, 96}}}, 512, 0, "manufacturer", ""},
        EdgeCase{"StringWithZeroPointerIsNotPresent", {{37, {10, 0}}}, 512, 0, "manufacturer", std::nullopt},
        EdgeCase{
            "StringCutAtTheEndOfTheBytesRead", {{37, {10, 254}}, {508, {10, 3, 'A', 0}}}, 512, 0, "manufacturer", "A"},
        EdgeCase{"StringHeaderPastTheBytesRead", {{37, {10, 255}}}, 256, 0, "manufacturer", std::nullopt},
        EdgeCase{"SecondConfigurationPointerBelowItsBase", {{37, {4, 100}}}, 256, 128, "manufacturer", std::nullopt},
        EdgeCase{"ByteFieldWithZeroPointerIsNotPresent", {{7, {0xAA, 0xBB}}}, 512, 0, "SSmaxpower", std::nullopt},
        EdgeCase{"WordFieldWithZeroPointerIsNotPresent", {}, 512, 0, "usb2vid", std::nullopt},
        EdgeCase{"FieldPast256NotWrapped", {{0x36, {200}}, {408, {0x01, 0x01}}}, 512, 0, "usb2vid", "257"},
        EdgeCase{"FieldPastTheBytesRead", {{0x36, {255}}}, 512, 0, "usb2vid", std::nullopt},
        EdgeCase{"AddressReadAsNumber", {{37, {10, 0xA0}}}, 512, 0, "manufacturerAddr", "160"},
        EdgeCase{
            "IndexReadThroughTheDeviceDescriptor", {{0x36, {78}}, {156 + 16, {3}}}, 512, 0, "serialUsb2Index", "3"},
        EdgeCase{"ConfigFlagsWordWithBit31", {{19, {0x07, 0x80, 0xD1, 0x87}}}, 512, 0, "eepromconfigflag0", "87D18007"},
        // Words are read as stored: no mask, and the enables keep the image's inverted bits.
        EdgeCase{"PinWordBeyondTwelvePinsUnmasked", {{72, {0xFF, 0xFF}}}, 512, 0, "GPIOData", "65535"},
        EdgeCase{"EnablesAsStored", {{78, {0x00, 0xF0}}}, 512, 0, "GPIOEnable", "61440"},
        EdgeCase{"EnablesOfNoPinAsStored", {{78, {0xFF, 0xFF}}}, 512, 0, "GPIOEnable", "65535"},
        // Bus power reads the self-power bit itself.
        EdgeCase{"BusPowerWithSelfPower", {{19, {0x07}}}, 512, 0, "enbuspower", "1"},
        EdgeCase{"BusPowerWithoutSelfPower", {{19, {0x06}}}, 512, 0, "enbuspower", "0"},
        EdgeCase{"WakeUpConfigWithBit31IsSigned",
                 {{0x3E, {100}}, {200, {0x1D, 0xD8, 0x00, 0x82}}},
                 512,
                 0,
                 "FilterWakeUpConfig",
                 Dec(static_cast<int32_t>(0x8200D81Du))},
        EdgeCase{"UnknownNameReadsZero", {{0, {0xA5}}}, 512, 0, "bogus", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
