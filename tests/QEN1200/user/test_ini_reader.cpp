// The file syntax, the section table, the files that cannot be read, and the checks across sections.
#include <gtest/gtest.h>

#include "src/HF2/QEN1200/user/IniReader.h"
#include "tests/QEN1200/user/IniFixture.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// RunOnIni runs the callback in a child process on a file holding the given text, so the EXPECTs
// inside it count for this test only through HF2_EXPECT_CHILD_PASSES. The same expectations run
// for both line ends, so a carriage return left on a value would show up, for example as a serial
// number that no longer equals 1234.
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

// One changed text and what it must lead to. A row with read = -1 still fills in check, as 0, but
// Reads compares check only after a successful read, so that 0 claims nothing.
struct SyntaxCase {
    const char* name;
    std::string text;
    int read;
    int check;
    // An empty part means that the log is not looked at, not that it must be empty.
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

// The text has to end its lines with a bare line feed here: Without searches for parts such as
// "[ID]\n", and the row LastLineWithoutLineFeedIsRead cuts exactly one character off the end.
std::string GoldenText() { return IniText::Golden().Text(); }
// Takes a key out and puts the raw line in, the key being all the text before the first '='. For
// "#VendorID=0x1234" that key is "#VendorID", so the golden VendorID stays and CommentLineSkipped
// expects its value 0x1D5C. The line is passed on unparsed, which lets rows add blanks, comment
// signs or carriage returns.
std::string GoldenWith(const std::string& section, const std::string& line) {
    return IniText::Golden().Remove(section, line.substr(0, line.find('='))).Line(section, line).Text();
}
// The golden file with its [ID] section at the end, holding these lines.
std::string WithId(const std::string& lines) { return IniText::Golden().Drop("[ID]").Text() + "[ID]\n" + lines; }
// Cuts the first occurrence of part. If there is none, find returns npos and erase throws
// std::out_of_range, so a golden file that no longer holds the expected lines stops the table from
// being built and cannot leave a row testing an unchanged text.
std::string Without(const std::string& text, const std::string& part) {
    std::string t = text;
    t.erase(t.find(part), part.size());
    return t;
}

// A header that is not recognised leaves its keys outside their section, where they are no error,
// so read is 0 and only the check fails. A key that cannot be matched inside [ID] fails the read
// as missing even though its line is there, as with "VendorID=   ". LaterKeyWins reopens [ID] with
// VendorID alone, and the other keys from the first [ID] still count. A last line without a line
// feed is read when it is a key, but not when it is a header. Of "\r\r\n" only one carriage return
// goes with the line feed.
INSTANTIATE_TEST_SUITE_P(
    Syntax, SyntaxTable,
    ::testing::Values(
        SyntaxCase{.name = "HeaderWithTrailingBlankIsNoHeader",
                   .text = Without(GoldenText(), "[MacAddress]\n") + "[MacAddress] \n",
                   .read = 0,
                   .check = -1,
                   .logPart = "Missing [MacAddress] section in the ini file\n"},
        SyntaxCase{.name = "IndentedHeader", .text = "  \t" + GoldenText(), .read = 0, .check = 0, .logPart = ""},
        SyntaxCase{.name = "SectionNameIsCaseSensitive",
                   .text = Without(GoldenText(), "[ID]\n") + "[id]\n",
                   .read = 0,
                   .check = -1,
                   .logPart = "Missing [ID] section in the ini file\n"},
        SyntaxCase{.name = "CommentLineSkipped",
                   .text = GoldenWith("[ID]", "#VendorID=0x1234"),
                   .read = 0,
                   .check = 0,
                   .logPart = "",
                   .verify = [](const LanIniSettings& s) { EXPECT_EQ(s.VendorID, 0x1D5C); }},
        SyntaxCase{.name = "HashAfterBlankIsNoComment",
                   .text = WithId(" #x=1\nVendorID=0x1D5C\nProductID=0x1200\nBcdDevice=01\n"),
                   .read = 0,
                   .check = 0,
                   .logPart = ""},
        SyntaxCase{.name = "CommentedKeyIsMissing",
                   .text = WithId("#VendorID=0x1D5C\nProductID=0x1200\nBcdDevice=01\n"),
                   .read = -1,
                   .check = 0,
                   .logPart = "The field VendorID is missing\n"},
        SyntaxCase{.name = "BlanksAroundEquals",
                   .text = GoldenWith("[ID]", "  VendorID \t=\t 0x1D5E"),
                   .read = 0,
                   .check = 0,
                   .logPart = "",
                   .verify = [](const LanIniSettings& s) { EXPECT_EQ(s.VendorID, 0x1D5E); }},
        SyntaxCase{.name = "EmptyValueMatchesNoKey",
                   .text = WithId("VendorID=   \nProductID=0x1200\nBcdDevice=01\n"),
                   .read = -1,
                   .check = 0,
                   .logPart = "The field VendorID is missing\n"},
        SyntaxCase{.name = "NoEqualsMatchesNoKey",
                   .text = WithId("VendorID 0x1D5C\nProductID=0x1200\nBcdDevice=01\n"),
                   .read = -1,
                   .check = 0,
                   .logPart = "The field VendorID is missing\n"},
        SyntaxCase{.name = "KeyIsCaseSensitive",
                   .text = WithId("vendorid=0x1D5C\nProductID=0x1200\nBcdDevice=01\n"),
                   .read = -1,
                   .check = 0,
                   .logPart = "The field VendorID is missing\n"},
        SyntaxCase{.name = "LaterKeyWins",
                   .text = GoldenWith("[ID]", "VendorID=0x1D5C") + "[ID]\nVendorID=0x4321\n",
                   .read = 0,
                   .check = 0,
                   .logPart = "",
                   .verify = [](const LanIniSettings& s) { EXPECT_EQ(s.VendorID, 0x4321); }},
        SyntaxCase{.name = "UnknownSectionSkippedWhole",
                   .text = GoldenText() + "[Vendor]\nVendorID=0x4321\n[Other]\n",
                   .read = 0,
                   .check = 0,
                   .logPart = "",
                   .verify = [](const LanIniSettings& s) { EXPECT_EQ(s.VendorID, 0x1D5C); }},
        SyntaxCase{
            .name = "SectionsInAnyOrder",
            .text = "[ConfigFlags0]\nSWModeSuspendNSelect=0\nSWModePolarity=0\nRemoteWakeupEnable=1\nSelfPower=1\n" +
                    Without(GoldenText(),
                            "[ConfigFlags0]\nSWModeSuspendNSelect=0\nSWModePolarity=0\n"
                            "RemoteWakeupEnable=1\nSelfPower=1\n"),
            .read = 0,
            .check = 0,
            .logPart = ""},
        SyntaxCase{.name = "LastLineWithoutLineFeedIsRead",
                   .text = GoldenText().substr(0, GoldenText().size() - 1),
                   .read = 0,
                   .check = 0,
                   .logPart = ""},
        SyntaxCase{.name = "HeaderOnLastLineWithoutLineFeedIgnored",
                   .text = GoldenText() + "[ConfigFlags1]",
                   .read = 0,
                   .check = 0,
                   .logPart = ""},
        SyntaxCase{.name = "HeaderOnLastLineNotRead",
                   .text = Without(GoldenText(),
                                   "[ConfigFlags0]\nSWModeSuspendNSelect=0\nSWModePolarity=0\n"
                                   "RemoteWakeupEnable=1\nSelfPower=1\n") +
                           "[ConfigFlags0]",
                   .read = 0,
                   .check = -1,
                   .logPart = "Missing [ConfigFlags0] section in the ini file\n"},
        SyntaxCase{.name = "CarriageReturnNotBeforeLineFeedStays",
                   .text = GoldenWith("[ID]", "VendorID=0x1D5C\r\r"),
                   .read = -1,
                   .check = 0,
                   .logPart = "Invalid vendor ID. Should be in the format 0x1D5C\n"},
        SyntaxCase{.name = "LongLineIsNotCut",
                   .text = GoldenWith("[ID]", "VendorID=0x1D5C" + std::string(300, ' ') + "x"),
                   .read = -1,
                   .check = 0,
                   .logPart = "Invalid vendor ID. Should be in the format 0x1D5C\n"}),
    hf2test::CaseName());

// Each mandatory section, left out alone, is named; the check fails.
class MissingSection : public ::testing::TestWithParam<const char*> {};

TEST_P(MissingSection, IsNamed) {
    const std::string name = GetParam();
    auto r = RunOnIni(IniText::Golden().Drop(name).Text(), [](const std::string& path) {
        LanAdapterRecord record = FreshRecord(kChipQen1200, LAN_MEMORY_EEPROM, 512);
        const ReadOutcome o = ReadAndCheck(path, record);
        // The section is dropped together with its keys, so nothing is left that the read could
        // refuse; the absence comes out only in the check across sections.
        EXPECT_EQ(o.read, 0);
        EXPECT_EQ(o.check, -1);
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "Missing " + name + " section in the ini file\n")) << r.log;
    // The first and the last hit are at the same position when there is just one such line. With
    // no hit both are npos and equal too, which the expectation before this one rules out.
    EXPECT_EQ(r.log.find("Missing ["), r.log.rfind("Missing [")) << "only the one section is missing\n" << r.log;
}

// Feeds both tests: MissingSection drops each entry alone, where order does not matter, and
// AllMissingSectionsListedInCheckOrder expects the messages in this very order. A new mandatory
// section has to go in at its place in the check, and the count of 15 in that test has to follow.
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
            // The search starts at the previous hit, so a message that comes earlier in the log
            // than it should is not found. The previous message cannot match again, because the
            // names differ.
            const size_t found = r.log.find("Missing " + std::string(name) + " section in the ini file\n", at);
            ASSERT_NE(found, std::string::npos) << name << " not after the one before it\n" << r.log;
            at = found;
        }
        size_t missing = 0;
        for (size_t p = 0; (p = r.log.find("Missing [", p)) != std::string::npos; ++p) ++missing;
        // The loop over the names accepts extra lines between the expected ones, so this count is
        // what catches a section reported twice or one that is not mandatory.
        EXPECT_EQ(missing, 15u) << r.log;
    }
}

// A file on disk and what reading it must give. With write = false there is no file at all, while
// empty content with write = true makes a file of no bytes: the first fails the read, the second
// only the check.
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

// Goes through RunWithLog and not RunOnIni, so that the file can be absent. The third argument
// prepares the temporary directory, and the body reads f.ini there by the path that WinFile gives.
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

// Since 37 is odd, i * 37 modulo 256 takes each byte value once in every 256 steps, so the 2048
// bytes hold each value eight times, NUL and line feed among them. The bytes start 0, 37, 74 and
// are the same on each run.
std::string BinaryBytes() {
    std::string b;
    for (int i = 0; i < 2048; ++i) b.push_back(static_cast<char>((i * 37) & 0xFF));
    return b;
}

// NotFound and NotFoundNamesIt look for the two ends of one message, as the directory between them
// is not fixed here. TruncatedInAValue keeps five characters of the match, so the file ends in
// "GPIOB" with no '=' and the key counts as missing. BinaryWithAHeader shows that one recognised
// header is enough for the read to demand that section's keys. LargerThanAnyIni has 1048577 bytes,
// one over the limit; being all '#', it would otherwise be a comment line, so the size alone fails
// it.
INSTANTIATE_TEST_SUITE_P(
    Files, FileTable,
    ::testing::Values(
        FileCase{.name = "NotFound", .write = false, .content = "", .read = -1, .check = 0, .logPart = "The file C:"},
        FileCase{.name = "NotFoundNamesIt",
                 .write = false,
                 .content = "",
                 .read = -1,
                 .check = 0,
                 .logPart = "f.ini is not found"},
        FileCase{.name = "Empty",
                 .write = true,
                 .content = "",
                 .read = 0,
                 .check = -1,
                 .logPart = "Missing [MacAddress] section in the ini file\n"},
        FileCase{.name = "Binary",
                 .write = true,
                 .content = BinaryBytes(),
                 .read = 0,
                 .check = -1,
                 .logPart = "Missing [MacAddress] section in the ini file\n"},
        FileCase{.name = "BinaryWithAHeader",
                 .write = true,
                 .content = "[ID]\n" + BinaryBytes(),
                 .read = -1,
                 .check = 0,
                 .logPart = "The field VendorID is missing\n"},
        FileCase{.name = "TruncatedInAValue",
                 .write = true,
                 .content = GoldenText().substr(0, GoldenText().find("GPIOBuffer=") + 5),
                 .read = -1,
                 .check = 0,
                 .logPart = "The field GPIOBuffer is missing\n"},
        FileCase{.name = "TruncatedBeforeASection",
                 .write = true,
                 .content = GoldenText().substr(0, GoldenText().find("[PMEWUFConfiguration]")),
                 .read = 0,
                 .check = -1,
                 .logPart = "Missing [PMEWUFConfiguration] section in the ini file\n"},
        FileCase{.name = "LargerThanAnyIni",
                 .write = true,
                 .content = std::string((1u << 20) + 1, '#'),
                 .read = -1,
                 .check = 0,
                 .logPart = "is larger than 1048576 bytes"}),
    hf2test::CaseName());

// The LPM bit of USB2ExtAttributes against ConfigFlags0's LPM enable (set by the default).
struct LpmCase {
    const char* name;
    const char* usb2Ext;   // null: not given
    const char* override;  // null: not given
    int check;
    // Empty is stricter here than in the syntax table: the log must then hold nothing that
    // mentions LPM.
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
        // A disagreement lies between two sections that are each well formed, so the read succeeds
        // in every row and the check is what refuses the file.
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

// The override values 0x07D18003 and 0x07D18007 differ only in bit 2 (0x4), so that bit is the LPM
// enable; 0x10E and 0x108 differ in 0x6, which holds the LPM bit of USB2ExtAttributes. Thus 0x108
// agrees with 0x07D18003, both clear, but not with 0x07D18007. Without an override the default
// counts as set, so 0x108 alone fails. NotGiven clears the enable but has no attribute to disagree
// with, and passes.
INSTANTIATE_TEST_SUITE_P(
    Lpm, LpmTable,
    ::testing::Values(
        LpmCase{.name = "SetWithDefault", .usb2Ext = "0x10E", .override = nullptr, .check = 0, .logPart = ""},
        LpmCase{.name = "ClearWithDefault", .usb2Ext = "0x108", .override = nullptr, .check = -1, .logPart = kDefault},
        LpmCase{.name = "SetOverrideClear",
                .usb2Ext = "0x10E",
                .override = "0x07D18003",
                .check = -1,
                .logPart = kMismatch},
        LpmCase{.name = "ClearOverrideClear", .usb2Ext = "0x108", .override = "0x07D18003", .check = 0, .logPart = ""},
        LpmCase{.name = "ClearOverrideSet",
                .usb2Ext = "0x108",
                .override = "0x07D18007",
                .check = -1,
                .logPart = kMismatch},
        LpmCase{.name = "SetOverrideSet", .usb2Ext = "0x10E", .override = "0x07D18007", .check = 0, .logPart = ""},
        LpmCase{.name = "NotGiven", .usb2Ext = nullptr, .override = "0x07D18003", .check = 0, .logPart = ""}),
    hf2test::CaseName());

// OtpSignature as the OTP room check or the file left it, against where the OTP has room.
struct SignatureCase {
    const char* name;
    int32_t signature;
    // 0 stands for an empty OTP; 0x101 is 257, past the first 256 bytes.
    int32_t otpOffset;
    int result;
    // The signature after the call, compared on failure too: a refused 0xF3 stays 0xF3.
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

// An unset signature (0) is chosen from the offset: 0xF3 at offset 0, 0xF7 at 0x101. A given one
// is kept as it is. Of the given ones only 0xF3 with a used OTP is refused; 0xF7 on an empty OTP
// passes, with a message that the first 256 bytes are skipped.
INSTANTIATE_TEST_SUITE_P(
    OtpSignature, SignatureTable,
    ::testing::Values(
        SignatureCase{
            .name = "UnsetEmptyOtp", .signature = 0, .otpOffset = 0, .result = 0, .settled = 0xF3, .logPart = ""},
        SignatureCase{.name = "UnsetBehindFirst",
                      .signature = 0,
                      .otpOffset = 0x101,
                      .result = 0,
                      .settled = 0xF7,
                      .logPart = ""},
        SignatureCase{.name = "F3BehindFirst",
                      .signature = 0xF3,
                      .otpOffset = 0x101,
                      .result = -1,
                      .settled = 0xF3,
                      .logPart = "OTP Signature provided through ini file is 0xF3 but OTP is not empty\n"},
        SignatureCase{.name = "F7OnEmptyOtp",
                      .signature = 0xF7,
                      .otpOffset = 0,
                      .result = 0,
                      .settled = 0xF7,
                      .logPart = "OTP empty, The Signature provided through ini file is 0xF7 hence skipping first "
                                 "256 bytes\n"},
        SignatureCase{
            .name = "F3OnEmptyOtp", .signature = 0xF3, .otpOffset = 0, .result = 0, .settled = 0xF3, .logPart = ""}),
    hf2test::CaseName());

}  // namespace
