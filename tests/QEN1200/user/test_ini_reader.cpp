// The file syntax, the section table, the files that cannot be read, and the checks across sections.
#include <gtest/gtest.h>

#include "src/HF2/QEN1200/user/IniReader.h"
#include "tests/QEN1200/user/IniFixture.h"

using namespace hf2test;

namespace {

TEST(IniReader, GoldenFileReadsTheSameWithLfAndCrLf) {
    for (const char* eol : {"\n", "\r\n"}) {
        auto r = RunOnIni(IniText::Golden().Text(eol), [](const std::string& path) {
            LanAdapterRecord record = FreshRecord(kChipQen1200, LAN_MEMORY_EEPROM, 512);
            const ReadOutcome o = ReadAndCheck(path, record);
            EXPECT_EQ(o.read, 0);
            EXPECT_EQ(o.check, 0);
            const LanIniSettings& s = record.settings;
            EXPECT_EQ(s.CurrentMacAddress, (MacAddress{0x00, 0x3B, 0x5C, 0x12, 0x00, 0x07}));
            EXPECT_EQ(s.CurrentSerialNumber, "1234");
            EXPECT_EQ(s.ManufacturerString, "ABCD");
            EXPECT_FALSE(s.ProductString) << "ProductEnable=0 drops the string";
            EXPECT_EQ(s.VendorID, 0x1D5C);
            EXPECT_EQ(s.BcdDevice, 0x0001);
            EXPECT_EQ(s.SSPollInterval, 4);
            EXPECT_EQ(s.LED0Function, 5);
            EXPECT_EQ(s.RemoteWakeupEnable, 1);
        });
        HF2_EXPECT_CHILD_PASSES(r.child);
        EXPECT_EQ(r.child.out, "");
    }
}

struct SyntaxCase {
    const char* name;
    std::string text;
    int read;
    int check;
    std::string logPart;
    std::function<void(const LanIniSettings&)> verify = {};
};
void PrintTo(const SyntaxCase& c, std::ostream* os) { *os << c.name; }

class SyntaxTable : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(SyntaxTable, Reads) {
    const SyntaxCase& c = GetParam();
    auto r = RunOnIni(c.text, [&](const std::string& path) {
        LanAdapterRecord record = FreshRecord(kChipQen1200, LAN_MEMORY_EEPROM, 512);
        const ReadOutcome o = ReadAndCheck(path, record);
        EXPECT_EQ(o.read, c.read);
        if (c.read == 0) {
            EXPECT_EQ(o.check, c.check);
        }
        if (c.verify) c.verify(record.settings);
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    if (!c.logPart.empty()) {
        EXPECT_TRUE(Contains(r.log, c.logPart)) << r.log;
    }
}

std::string GoldenText() { return IniText::Golden().Text(); }
std::string GoldenWith(const std::string& section, const std::string& line) {
    return IniText::Golden().Remove(section, line.substr(0, line.find('='))).Line(section, line).Text();
}
// The golden file with its [ID] section at the end, holding these lines.
std::string WithId(const std::string& lines) { return IniText::Golden().Drop("[ID]").Text() + "[ID]\n" + lines; }
std::string Without(const std::string& text, const std::string& part) {
    std::string t = text;
    t.erase(t.find(part), part.size());
    return t;
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, SyntaxTable,
    ::testing::Values(
        SyntaxCase{"HeaderWithTrailingBlankIsNoHeader", Without(GoldenText(), "[MacAddress]\n") + "[MacAddress] \n", 0,
                   -1, "Missing [MacAddress] section in the ini file\n"},
        SyntaxCase{"IndentedHeader", "  \t" + GoldenText(), 0, 0, ""},
        SyntaxCase{"SectionNameIsCaseSensitive", Without(GoldenText(), "[ID]\n") + "[id]\n", 0, -1,
                   "Missing [ID] section in the ini file\n"},
        SyntaxCase{"CommentLineSkipped", GoldenWith("[ID]", "#VendorID=0x1234"), 0, 0, "",
                   [](const LanIniSettings& s) { EXPECT_EQ(s.VendorID, 0x1D5C); }},
        SyntaxCase{"HashAfterBlankIsNoComment", WithId(" #x=1\nVendorID=0x1D5C\nProductID=0x1200\nBcdDevice=01\n"), 0,
                   0, ""},
        SyntaxCase{"CommentedKeyIsMissing", WithId("#VendorID=0x1D5C\nProductID=0x1200\nBcdDevice=01\n"), -1, 0,
                   "The field VendorID is missing\n"},
        SyntaxCase{"BlanksAroundEquals", GoldenWith("[ID]", "  VendorID \t=\t 0x1D5E"), 0, 0, "",
                   [](const LanIniSettings& s) { EXPECT_EQ(s.VendorID, 0x1D5E); }},
        SyntaxCase{"EmptyValueMatchesNoKey", WithId("VendorID=   \nProductID=0x1200\nBcdDevice=01\n"), -1, 0,
                   "The field VendorID is missing\n"},
        SyntaxCase{"NoEqualsMatchesNoKey", WithId("VendorID 0x1D5C\nProductID=0x1200\nBcdDevice=01\n"), -1, 0,
                   "The field VendorID is missing\n"},
        SyntaxCase{"KeyIsCaseSensitive", WithId("vendorid=0x1D5C\nProductID=0x1200\nBcdDevice=01\n"), -1, 0,
                   "The field VendorID is missing\n"},
        SyntaxCase{"LaterKeyWins", GoldenWith("[ID]", "VendorID=0x1D5C") + "[ID]\nVendorID=0x4321\n", 0, 0, "",
                   [](const LanIniSettings& s) { EXPECT_EQ(s.VendorID, 0x4321); }},
        SyntaxCase{"UnknownSectionSkippedWhole", GoldenText() + "[Vendor]\nVendorID=0x4321\n[Other]\n", 0, 0, "",
                   [](const LanIniSettings& s) { EXPECT_EQ(s.VendorID, 0x1D5C); }},
        SyntaxCase{"SectionsInAnyOrder",
                   "[ConfigFlags0]\nSWModeSuspendNSelect=0\nSWModePolarity=0\nRemoteWakeupEnable=1\nSelfPower=1\n" +
                       Without(GoldenText(),
                               "[ConfigFlags0]\nSWModeSuspendNSelect=0\nSWModePolarity=0\n"
                               "RemoteWakeupEnable=1\nSelfPower=1\n"),
                   0, 0, ""},
        SyntaxCase{"LastLineWithoutLineFeedIsRead", GoldenText().substr(0, GoldenText().size() - 1), 0, 0, ""},
        SyntaxCase{"HeaderOnLastLineWithoutLineFeedIgnored", GoldenText() + "[ConfigFlags1]", 0, 0, ""},
        SyntaxCase{"HeaderOnLastLineNotRead",
                   Without(GoldenText(),
                           "[ConfigFlags0]\nSWModeSuspendNSelect=0\nSWModePolarity=0\n"
                           "RemoteWakeupEnable=1\nSelfPower=1\n") +
                       "[ConfigFlags0]",
                   0, -1, "Missing [ConfigFlags0] section in the ini file\n"},
        SyntaxCase{"CarriageReturnNotBeforeLineFeedStays", GoldenWith("[ID]", "VendorID=0x1D5C\r\r"), -1, 0,
                   "Invalid vendor ID. Should be in the format 0x1D5C\n"},
        SyntaxCase{"LongLineIsNotCut", GoldenWith("[ID]", "VendorID=0x1D5C" + std::string(300, ' ') + "x"), -1, 0,
                   "Invalid vendor ID. Should be in the format 0x1D5C\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each mandatory section, left out alone, is named; the check fails.
class MissingSection : public ::testing::TestWithParam<const char*> {};

TEST_P(MissingSection, IsNamed) {
    const std::string name = GetParam();
    auto r = RunOnIni(IniText::Golden().Drop(name).Text(), [](const std::string& path) {
        LanAdapterRecord record = FreshRecord(kChipQen1200, LAN_MEMORY_EEPROM, 512);
        const ReadOutcome o = ReadAndCheck(path, record);
        EXPECT_EQ(o.read, 0);
        EXPECT_EQ(o.check, -1);
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "Missing " + name + " section in the ini file\n")) << r.log;
    EXPECT_EQ(r.log.find("Missing ["), r.log.rfind("Missing [")) << "only the one section is missing";
}

const char* const kCheckOrder[] = {
    "[MacAddress]",
    "[SerialNumber]",
    "[String]",
    "[ID]",
    "[Power]",
    "[GPIOPME0]",
    "[GPIOPME1]",
    "[LEDConfig0]",
    "[LEDConfig1]",
    "[LEDConfig2]",
    "[LEDBehaviorConfig]",
    "[GPIOConfig]",
    "[ConfigFlags0]",
    "[PMEWUFConfiguration]",
    "[InterruptPollInterval]",
};

INSTANTIATE_TEST_SUITE_P(Mandatory, MissingSection, ::testing::ValuesIn(kCheckOrder));

// A file of no known section, or an empty one, is read and lists all fifteen, in the check's order
// (not the table's).
TEST(IniReader, AllMissingSectionsListedInCheckOrder) {
    for (const char* text : {"[Other]\nVendorID=0x1D5C\n", ""}) {
        auto r = RunOnIni(text, [](const std::string& path) {
            LanAdapterRecord record = FreshRecord(kChipQen1200, LAN_MEMORY_EEPROM, 512);
            const ReadOutcome o = ReadAndCheck(path, record);
            EXPECT_EQ(o.read, 0);
            EXPECT_EQ(o.check, -1);
        });
        HF2_EXPECT_CHILD_PASSES(r.child) << '"' << text << '"';
        size_t at = 0;
        for (const char* name : kCheckOrder) {
            const size_t found = r.log.find("Missing " + std::string(name) + " section in the ini file\n", at);
            ASSERT_NE(found, std::string::npos) << name << " not after the one before it\n" << r.log;
            at = found;
        }
        size_t missing = 0;
        for (size_t p = 0; (p = r.log.find("Missing [", p)) != std::string::npos; ++p) ++missing;
        EXPECT_EQ(missing, 15u) << r.log;
    }
}

struct FileCase {
    const char* name;
    bool write;
    std::string content;
    int read;
    int check;
    std::string logPart;
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FileTable : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileTable, FailsWithItsMessage) {
    const FileCase& c = GetParam();
    auto r = RunWithLog(
        [&] {
            LanAdapterRecord record = FreshRecord(kChipQen1200, LAN_MEMORY_EEPROM, 512);
            const ReadOutcome o = ReadAndCheck(WinFile("f.ini"), record);
            EXPECT_EQ(o.read, c.read);
            if (c.read == 0) {
                EXPECT_EQ(o.check, c.check);
            }
        },
        {},
        [&](TempDir& d) {
            if (c.write) WriteText(d.File("f.ini"), c.content);
        });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, c.logPart)) << r.log;
}

std::string BinaryBytes() {
    std::string b;
    for (int i = 0; i < 2048; ++i) b.push_back(static_cast<char>((i * 37) & 0xFF));
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileTable,
    ::testing::Values(
        FileCase{"NotFound", false, "", -1, 0, "The file C:"},
        FileCase{"NotFoundNamesIt", false, "", -1, 0, "f.ini is not found"},
        FileCase{"Empty", true, "", 0, -1, "Missing [MacAddress] section in the ini file\n"},
        FileCase{"Binary", true, BinaryBytes(), 0, -1, "Missing [MacAddress] section in the ini file\n"},
        FileCase{"BinaryWithAHeader", true, "[ID]\n" + BinaryBytes(), -1, 0, "The field VendorID is missing\n"},
        FileCase{"TruncatedInAValue", true, GoldenText().substr(0, GoldenText().find("GPIOBuffer=") + 5), -1, 0,
                 "The field GPIOBuffer is missing\n"},
        FileCase{"TruncatedBeforeASection", true, GoldenText().substr(0, GoldenText().find("[PMEWUFConfiguration]")), 0,
                 -1, "Missing [PMEWUFConfiguration] section in the ini file\n"},
        FileCase{"LargerThanAnyIni", true, std::string((1u << 20) + 1, '#'), -1, 0, "is larger than 1048576 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// The LPM bit of USB2ExtAttributes against ConfigFlags0's LPM enable (set by the default).
struct LpmCase {
    const char* name;
    const char* usb2Ext;   // null: not given
    const char* override;  // null: not given
    int check;
    std::string logPart;
};
void PrintTo(const LpmCase& c, std::ostream* os) { *os << c.name; }

class LpmTable : public ::testing::TestWithParam<LpmCase> {};

TEST_P(LpmTable, Agrees) {
    const LpmCase& c = GetParam();
    IniText text = IniText::Golden();
    if (c.usb2Ext) text.Set("[USB2ExtensionConfig]", "USB2ExtAttributes", c.usb2Ext);
    if (c.override) text.Set("[ConfigFlags0]", "ConfigFlags0Override", c.override);
    auto r = RunOnIni(text.Text(), [&](const std::string& path) {
        LanAdapterRecord record = FreshRecord(kChipQen1200, LAN_MEMORY_EEPROM, 512);
        const ReadOutcome o = ReadAndCheck(path, record);
        EXPECT_EQ(o.read, 0);
        EXPECT_EQ(o.check, c.check);
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    if (c.logPart.empty())
        EXPECT_FALSE(Contains(r.log, "LPM")) << r.log;
    else
        EXPECT_TRUE(Contains(r.log, c.logPart)) << r.log;
}

const char kMismatch[] =
    "The LPM setting in the ConfigFlags0Override and LPM setting in USB2ExtAttributes do not match\n";
const char kDefault[] = "By default LPM is set. This LMP setting do not match with the USB2ExtAttributes LPM setting\n";

INSTANTIATE_TEST_SUITE_P(Lpm, LpmTable,
                         ::testing::Values(LpmCase{"SetWithDefault", "0x10E", nullptr, 0, ""},
                                           LpmCase{"ClearWithDefault", "0x108", nullptr, -1, kDefault},
                                           LpmCase{"SetOverrideClear", "0x10E", "0x07D18003", -1, kMismatch},
                                           LpmCase{"ClearOverrideClear", "0x108", "0x07D18003", 0, ""},
                                           LpmCase{"ClearOverrideSet", "0x108", "0x07D18007", -1, kMismatch},
                                           LpmCase{"SetOverrideSet", "0x10E", "0x07D18007", 0, ""},
                                           LpmCase{"NotGiven", nullptr, "0x07D18003", 0, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// OtpSignature as the OTP room check or the file left it, against where the OTP has room.
struct SignatureCase {
    const char* name;
    int32_t signature;
    int32_t otpOffset;
    int result;
    int32_t settled;
    std::string logPart;
};
void PrintTo(const SignatureCase& c, std::ostream* os) { *os << c.name; }

class SignatureTable : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(SignatureTable, Settles) {
    const SignatureCase& c = GetParam();
    auto r = RunWithLog([&] {
        LanAdapterRecord record = FreshRecord(kChipQen1200, LAN_MEMORY_OTP, 512);
        record.settings.OtpSignature = c.signature;
        record.settings.otpOffset = c.otpOffset;
        EXPECT_EQ(check_otp_signature(record), c.result);
        EXPECT_EQ(record.settings.OtpSignature, c.settled);
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    if (!c.logPart.empty()) {
        EXPECT_TRUE(Contains(r.log, c.logPart)) << r.log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    OtpSignature, SignatureTable,
    ::testing::Values(SignatureCase{"UnsetEmptyOtp", 0, 0, 0, 0xF3, ""},
                      SignatureCase{"UnsetBehindFirst", 0, 0x101, 0, 0xF7, ""},
                      SignatureCase{"F3BehindFirst", 0xF3, 0x101, -1, 0xF3,
                                    "OTP Signature provided through ini file is 0xF3 but OTP is not empty\n"},
                      SignatureCase{"F7OnEmptyOtp", 0xF7, 0, 0, 0xF7,
                                    "OTP empty, The Signature provided through ini file is 0xF7 hence skipping first "
                                    "256 bytes\n"},
                      SignatureCase{"F3OnEmptyOtp", 0xF3, 0, 0, 0xF3, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
