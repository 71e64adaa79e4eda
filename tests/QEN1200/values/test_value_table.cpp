// The configuration value table read back from images the builder made from ini files: every row
// against what the file says, in each memory's layout, and the reading rules at their edges.
#include <gtest/gtest.h>

#include <set>

#include "src/HF2/QEN1200/LanValueRead.h"
#include "src/HF2/QEN1200/LanValueTable.h"
#include "src/HF2/QEN1200/user/ImageBuilder.h"
#include "src/HF2/QEN1200/user/IniReader.h"
#include "tests/QEN1200/user/GoldenImages.h"
#include "tests/QEN1200/user/IniFixture.h"

using namespace hf2test;

namespace {

using Expected = std::map<std::string, LanValueText>;

std::string Dec(long v) { return std::to_string(v); }

// 128 pattern bytes, a few of them set, so that each mask word has a bit.
std::string Pattern() {
    std::string text;
    for (int i = 0; i < 128; ++i) {
        const int b = i == 0 ? 0x11 : i == 2 ? 0x22 : i == 32 ? 0x33 : i == 127 ? 0x44 : i == 70 ? 0x55 : 0;
        char t[4];
        std::snprintf(t, sizeof t, "%02X", b);
        text += (i ? " " : "") + std::string(t);
    }
    return text;
}

// Every value set to something the builder keeps apart from its neighbours.
IniText Rich() {
    IniText t = IniText::Golden();
    t.Set("[GPIOConfig]", "GPIOEnable", "0x0FF")
        .Set("[GPIOConfig]", "GPIOBuffer", "0x123")
        .Set("[GPIOConfig]", "GPIODirection", "0xABC")
        .Set("[GPIOConfig]", "GPIOData", "0x00F")
        .Set("[GPIOConfig]", "GPIOWake", "0x801")
        .Set("[GPIOConfig]", "GPIOWakePolarity", "0x070")
        .Set("[GPIOPME0]", "GPIOPMEEnable", "1")
        .Set("[GPIOPME0]", "GPIOPMELength", "1")
        .Set("[GPIOPME0]", "GPIOPMEWOLSelect", "1")
        .Set("[GPIOPME0]", "PMEPerfectDAEnable", "1")
        .Set("[GPIOPME1]", "GPIOConnectEnable", "1")
        .Set("[GPIOPME1]", "GPIOConnectBufferType", "1")
        .Set("[GPIOPME1]", "PMEWUFFEnable", "1")
        .Set("[PMEWUFConfiguration]", "FilterAddressType", "2")
        .Set("[PMEWUFConfiguration]", "FilterPatternOffset", "14")
        .Set("[PMEWUFConfiguration]", "FilterMaskPattern", Pattern())
        .Set("[LEDConfig0]", "LED2Enable", "0")
        .Set("[LEDConfig2]", "LED3Function", "7")
        .Set("[LEDConfig2]", "LED2Function", "9")
        .Set("[LEDBehaviorConfig]", "LEDBehavior", "0xBEEF")
        .Set("[ConfigFlags0]", "SelfPower", "0")
        .Set("[ConfigFlags2]", "ConfigFlags2Override", "0x81223344")
        .Set("[ConfigFlags4]", "ConfigFlags4Override", "0x55667788")
        .Set("[String]", "ConfigurationString", "Cfg")
        .Set("[String]", "ConfigurationEnable", "1");
    return t;
}

uint32_t ConfigFlags0(const LanIniSettings& s, bool usb3) {
    if (s.ConfigFlags0Override) return *s.ConfigFlags0Override;
    return (usb3 ? 0x07D18004u : 0x00118004u) | (s.RemoteWakeupEnable ? 2u : 0u) | (s.SelfPower ? 1u : 0u) |
           static_cast<uint32_t>(s.SWModeSuspendNSelect) << 18 | static_cast<uint32_t>(s.SWModePolarity) << 17;
}

std::string Hex(uint32_t v) {
    char t[12];
    std::snprintf(t, sizeof t, "%02X", v);
    return t;
}

uint32_t MaskWord(const LanIniSettings& s, int word) {
    uint32_t v = 0;
    for (int bit = 0; bit < 32; ++bit)
        if (s.filterPattern[static_cast<size_t>(32 * word + bit)] != 0) v |= 1u << bit;
    return v;
}

// What every row should read for an image built from these settings, from the file's values and
// the layout, not from the image.
Expected FromSettings(const LanIniSettings& s, bool usb3, int base) {
    Expected e;
    char mac[18];
    const auto& m = s.CurrentMacAddress;
    std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    e["macaddr"] = mac;
    e["enremwakeup"] = Dec(s.RemoteWakeupEnable);
    e["enselfpower"] = Dec(s.SelfPower);
    e["enbuspower"] = Dec(!s.SelfPower);
    e["eepromconfigflag0"] = Hex(ConfigFlags0(s, usb3));
    e["eepromconfigflag1"] = Hex(s.ConfigFlags1Override.value_or(usb3 ? 0x00016780 : 0x00010080));
    e["eepromconfigflag2"] = Hex(s.ConfigFlags2Override.value_or(0));
    e["eepromconfigflag3"] = Hex(s.ConfigFlags3Override.value_or(usb3 ? 0x001E000A : 0x0000000A));
    e["eepromconfigflag4"] = Hex(s.ConfigFlags4Override.value_or(0));
    e["eepromconfigflag5"] = Hex(s.ConfigFlags5Override.value_or(0x4F008031));
    const std::string attributes = Dec(0x80 | (s.RemoteWakeupEnable ? 0x20 : 0) | (s.SelfPower ? 0x40 : 0));
    for (const char* name : {"HSenremwakeup", "HSenselfpower", "HSenbuspower"}) e[name] = attributes;
    for (const char* name : {"SSenremwakeup", "SSenselfpower", "SSenbuspower"})
        e[name] = usb3 ? LanValueText(attributes) : std::nullopt;
    e["FSmaxpower"] = Dec(s.HSMaxPower / 2);
    e["HSmaxpower"] = Dec(s.HSMaxPower / 2);
    e["SSmaxpower"] = usb3 ? LanValueText(Dec(s.SSMaxPower / 8)) : std::nullopt;
    e["FSinterruptEPinterval"] = Dec(s.FSPollInterval);
    e["HSinterruptEPinterval"] = Dec(s.HSPollInterval);
    e["SSinterruptEPinterval"] = Dec(usb3 ? s.SSPollInterval : 0);
    e["LED0Enable"] = Dec(s.LED0Enable);
    e["LED1Enable"] = Dec(s.LED1Enable);
    e["LED2Enable"] = Dec(s.LED2Enable);
    e["LED3Enable"] = Dec(s.LED3Enable);
    e["LED0Function"] = Dec(s.LED0Function);
    e["LED1Function"] = Dec(s.LED1Function);
    e["LED2Function"] = Dec(s.LED2Function);
    e["LED3Function"] = Dec(s.LED3Function);
    e["LED1Behavior"] = Dec(s.LEDBehavior & 0xFF);
    e["LED2Behavior"] = Dec(s.LEDBehavior >> 8);
    e["GPIOEnable"] = Dec(s.GPIOEnable);
    e["GPIOBuffer"] = Dec(s.GPIOBuffer);
    e["GPIODirection"] = Dec(s.GPIODirection);
    e["GPIOData"] = Dec(s.GPIOData);
    e["GPIOWake"] = Dec(s.GPIOWake);
    e["GPIOWakePolarity"] = Dec(s.GPIOWakePolarity);
    e["GPIOPMEEnable"] = Dec(s.GPIOPMEEnable);
    e["GPIOPMEConfiguration"] = Dec(s.GPIOPMEConfiguration);
    e["GPIOPMELength"] = Dec(s.GPIOPMELength);
    e["GPIOPMEPolarity"] = Dec(s.GPIOPMEPolarity);
    e["GPIOBufferType"] = Dec(s.GPIOBufferType);
    e["GPIOPMEWOLSelect"] = Dec(s.GPIOPMEWOLSelect);
    e["PMEMagicPacketEnable"] = Dec(s.PMEMagicPacketEnable);
    e["PMEPerfectDAEnable"] = Dec(s.PMEPerfectDAEnable);
    e["PMEBCPacketEnable"] = "0";  // no file key sets it
    e["GPIOConnectEnable"] = Dec(s.GPIOConnectEnable);
    e["GPIOConnectBufferType"] = Dec(s.GPIOConnectBufferType);
    e["GPIOConnectPolarity"] = Dec(s.GPIOConnectPolarity);
    e["PMEWUFFEnable"] = Dec(s.PMEWUFFEnable);
    e["langid"] = "1033";
    const bool filter = s.PMEWUFFEnable == 1;
    const uint16_t crc = wake_filter_crc16(s.filterPattern);
    const auto ifFilter = [filter](long v) { return filter ? LanValueText(Dec(v)) : std::nullopt; };
    e["FilterEnable"] = ifFilter(1);
    e["FilterAddressType"] = ifFilter(s.FilterAddressType);
    e["FilterPatternOffset"] = ifFilter(s.FilterPatternOffset);
    e["FilterCRC16"] = ifFilter(crc);
    e["FilterWakeUpConfig"] = ifFilter(static_cast<int32_t>(
        crc | static_cast<uint32_t>(s.FilterPatternOffset) << 16 | (0x80u | (s.FilterAddressType & 3u)) << 24));
    for (int w = 0; w < 4; ++w)
        e["FilterMaskPattern" + std::to_string(w)] = ifFilter(static_cast<int32_t>(MaskWord(s, w)));
    for (const char* prefix : {"usb2", "usb3"}) {
        const bool present = usb3 || std::string(prefix) == "usb2";
        const auto ifDevice = [present](long v) { return present ? LanValueText(Dec(v)) : std::nullopt; };
        e[std::string(prefix) + "vid"] = ifDevice(s.VendorID);
        e[std::string(prefix) + "pid"] = ifDevice(s.ProductID);
        e[std::string(prefix) + "did"] = ifDevice(s.BcdDevice);
        const std::string suffix = std::string(prefix) == "usb2" ? "Usb2Index" : "Usb3Index";
        e["manufacturer" + suffix] = ifDevice(s.ManufacturerString ? 1 : 0);
        e["product" + suffix] = ifDevice(s.ProductString ? 2 : 0);
        e["serial" + suffix] = ifDevice(3);
    }
    // The strings lie one after another from the chip's first string byte.
    int pos = usb3 ? kFirstStringUsb3 : kFirstStringUsb2;
    const std::pair<const char*, const std::optional<std::string>*> strings[] = {
        {"manufacturer", &s.ManufacturerString}, {"product", &s.ProductString},
        {"serial", &s.CurrentSerialNumber},      {"configstring", &s.ConfigurationString},
        {"interfacestring", &s.InterfaceString},
    };
    for (const auto& [name, text] : strings) {
        e[name] = text->value_or("");
        if (*text) {
            e[std::string(name) + "Addr"] = Dec(base + pos / 2);
            pos += 2 + 2 * static_cast<int>((*text)->size());
        } else {
            e[std::string(name) + "Addr"] = std::nullopt;
        }
    }
    return e;
}

struct Layout {
    const char* name;
    uint16_t chip;
    uint32_t target;
    int memorySize;
    int32_t otpSignature;
    int32_t otpOffset;
};
void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

std::string Show(const LanValueText& v) { return v ? "\"" + *v + "\"" : "(not present)"; }

// Builds the file into the layout and reads every row back from the bytes the memory would give.
void ReadBackEveryRow(IniText text, const Layout& l) {
    if (l.chip == kChipQen1230)
        text.Set("[ID]", "ProductID", "0x1230").Remove("[Power]", "SSMaxPower").Remove("[InterruptPollInterval]",
                                                                                        "SSPollInterval");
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
        EdgeCase{"StringCutAtTheEndOfTheBytesRead", {{37, {10, 254}}, {508, {10, 3, 'A', 0}}}, 512, 0,
                 "manufacturer", "A"},
        EdgeCase{"StringHeaderPastTheBytesRead", {{37, {10, 255}}}, 256, 0, "manufacturer", std::nullopt},
        EdgeCase{"SecondConfigurationPointerBelowItsBase", {{37, {4, 100}}}, 256, 128, "manufacturer", std::nullopt},
        EdgeCase{"ByteFieldWithZeroPointerIsNotPresent", {{7, {0xAA, 0xBB}}}, 512, 0, "SSmaxpower", std::nullopt},
        EdgeCase{"WordFieldWithZeroPointerIsNotPresent", {}, 512, 0, "usb2vid", std::nullopt},
        EdgeCase{"FieldPast256NotWrapped", {{0x36, {200}}, {408, {0x01, 0x01}}}, 512, 0, "usb2vid", "257"},
        EdgeCase{"FieldPastTheBytesRead", {{0x36, {255}}}, 512, 0, "usb2vid", std::nullopt},
        EdgeCase{"AddressReadAsNumber", {{37, {10, 0xA0}}}, 512, 0, "manufacturerAddr", "160"},
        EdgeCase{"IndexReadThroughTheDeviceDescriptor", {{0x36, {78}}, {156 + 16, {3}}}, 512, 0, "serialUsb2Index",
                 "3"},
        EdgeCase{"ConfigFlagsWordWithBit31", {{19, {0x07, 0x80, 0xD1, 0x87}}}, 512, 0, "eepromconfigflag0",
                 "87D18007"},
        EdgeCase{"PinWordBeyondTwelvePinsMasked", {{72, {0xFF, 0xFF}}}, 512, 0, "GPIOData", "4095"},
        EdgeCase{"EnablesStoredInverted", {{78, {0x00, 0xF0}}}, 512, 0, "GPIOEnable", "4095"},
        EdgeCase{"BusPowerWithSelfPower", {{19, {0x07}}}, 512, 0, "enbuspower", "0"},
        EdgeCase{"BusPowerWithoutSelfPower", {{19, {0x06}}}, 512, 0, "enbuspower", "1"},
        EdgeCase{"WakeUpConfigWithBit31IsSigned", {{0x3E, {100}}, {200, {0x1D, 0xD8, 0x00, 0x82}}}, 512, 0,
                 "FilterWakeUpConfig", Dec(static_cast<int32_t>(0x8200D81Du))},
        EdgeCase{"UnknownNameReadsZero", {{0, {0xA5}}}, 512, 0, "bogus", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
