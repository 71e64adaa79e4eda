// The image built from the golden file byte for byte, its variants, strings at their limits, the
// optional blocks and the builder's refusals.
#include <gtest/gtest.h>

#include "src/HF2/QEN1200/user/ImageBuilder.h"
#include "src/HF2/QEN1200/user/IniReader.h"
#include "tests/QEN1200/user/GoldenImages.h"
#include "tests/QEN1200/user/IniFixture.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// The golden file for chip 0x1230. The two super speed keys have to go, because the builder
// refuses a USB2 chip when either SSMaxPower or SSPollInterval is given, as the Usb2Refuses cases
// show.
IniText Usb2Golden() {
    IniText t = IniText::Golden();
    t.Set("[ID]", "ProductID", "0x1230")
        .Remove("[Power]", "SSMaxPower")
        .Remove("[InterruptPollInterval]", "SSPollInterval");
    return t;
}

// The defaults describe a USB3 chip with a 512-byte EEPROM, so a case writes {} for that and names
// only what differs. Designated initializers need the order of declaration, so keep it when adding
// a field.
struct BuildSetup {
    uint16_t chip = kChipQen1200;
    uint32_t target = LAN_MEMORY_EEPROM;
    int memorySize = 512;
    int32_t otpSignature = 0;  // as the OTP room check leaves it
    // The cases pair 0 with signature 0xF3 (first place) and 0x101 with 0xF7 (second place).
    int32_t otpOffset = 0;
};

// Reads, checks and builds the file as the input-file loader does; the image starts as 0xEE.
int ReadAndBuild(const std::string& path, const BuildSetup& b, LanAdapterRecord& record) {
    // Replaces the whole record, so it has to come before the fill and the OTP fields, which it
    // would otherwise wipe. The failures of the steps below get their own results, -2 to -4, so
    // that a case expecting the builder's -1 cannot pass because the file was not read or did not
    // hold the required sections.
    record = FreshRecord(b.chip, b.target, b.memorySize);
    // A filler that is not zero tells a zero the builder wrote from a byte it left alone. Without
    // it, a skipped reserved field would still compare equal to the golden image.
    record.image.fill(0xEE);
    // Set before the file is read, because a file may carry its own OtpSignature, as the
    // Usb3SecondOtpFromUnsetSignature case does.
    record.settings.OtpSignature = b.otpSignature;
    record.settings.otpOffset = b.otpOffset;
    if (read_ini_file(path.c_str(), record) != 0) return -2;
    if (check_required_sections(record) != 0) return -3;
    if (b.target == LAN_MEMORY_OTP && check_otp_signature(record) != 0) return -4;
    return build_image(record, b.target);
}

// The part of the image the builder claims to have filled: the first imageLength bytes. Call it
// only after a build that returned 0 and set that length.
std::vector<uint8_t> Used(const LanAdapterRecord& r) {
    return {r.image.begin(), r.image.begin() + r.settings.imageLength};
}

// One whole-image comparison: the file's text, the device it is built for and each byte expected,
// from byte 0 to the last string.
struct GoldenCase {
    const char* name;
    IniText text;
    BuildSetup setup;
    std::vector<uint8_t> expected;
};
// GoogleTest finds this by argument lookup and prints the name for a failed case. Without it the
// message would hold a raw dump of the struct's bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class GoldenImage : public ::testing::TestWithParam<GoldenCase> {};

// The build runs in a child, so its failed checks do not reach this process directly. The child's
// result carries them back and is checked at the end.
TEST_P(GoldenImage, ByteForByte) {
    const GoldenCase& c = GetParam();
    auto r = RunOnIni(c.text.Text(), [&](const std::string& path) {
        LanAdapterRecord record;
        // An ASSERT leaves only the lambda, which is enough here: the comparisons after it make no
        // sense without a built image.
        ASSERT_EQ(ReadAndBuild(path, c.setup, record), 0);
        EXPECT_EQ(Used(record), c.expected);
        // Starts behind the expected bytes and requires the filler up to the end of the buffer, so
        // a write past the image's length is caught even though Used() would not show it. ASSERT
        // stops at the first such byte instead of reporting hundreds.
        for (size_t i = c.expected.size(); i < kLanImageSize; ++i)
            ASSERT_EQ(record.image[i], 0xEE) << "byte " << i << " after the image was written";
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
}

// The same file built for each memory. An EEPROM of 256 bytes gives the same 212 bytes as one of
// 512, so the size serves as a limit and is not stored. The first OTP place changes only the
// signature, while the second also moves the pointers by 128 words, which is 256 bytes: the
// manufacturer string's 0x60 becomes 0xE0. A file with OtpSignature 0x0 must still end up with the
// second place's image when the setup says 0xF7 and 0x101.
INSTANTIATE_TEST_SUITE_P(
    Golden, GoldenImage,
    ::testing::Values(
        GoldenCase{.name = "Usb3Eeprom", .text = IniText::Golden(), .setup = {}, .expected = Hex(kGoldenUsb3Eeprom)},
        GoldenCase{.name = "Usb3Eeprom256",
                   .text = IniText::Golden(),
                   .setup = {.chip = kChipQen1200, .target = LAN_MEMORY_EEPROM, .memorySize = 256},
                   .expected = Hex(kGoldenUsb3Eeprom)},
        GoldenCase{.name = "Usb3FirstOtp",
                   .text = IniText::Golden(),
                   .setup = {.chip = kChipQen1200,
                             .target = LAN_MEMORY_OTP,
                             .memorySize = 512,
                             .otpSignature = 0xF3,
                             .otpOffset = 0},
                   .expected =
                       [] {
                           auto g = Hex(kGoldenUsb3Eeprom);
                           // Pointers stay as in the EEPROM image, since the first place starts at
                           // the same base. Only the signature byte differs.
                           g[0] = 0xF3;
                           return g;
                       }()},
        GoldenCase{.name = "Usb3SecondOtp",
                   .text = IniText::Golden(),
                   .setup = {.chip = kChipQen1200,
                             .target = LAN_MEMORY_OTP,
                             .memorySize = 512,
                             .otpSignature = 0xF7,
                             .otpOffset = 0x101},
                   .expected = GoldenUsb3SecondOtp()},
        GoldenCase{.name = "Usb3SecondOtpFromUnsetSignature",
                   .text = IniText::Golden().Set("[OtpConfig]", "OtpSignature", "0x0"),
                   .setup = {.chip = kChipQen1200,
                             .target = LAN_MEMORY_OTP,
                             .memorySize = 512,
                             .otpSignature = 0xF7,
                             .otpOffset = 0x101},
                   .expected = GoldenUsb3SecondOtp()},
        GoldenCase{.name = "Usb2Eeprom",
                   .text = Usb2Golden(),
                   .setup = {.chip = kChipQen1230, .target = LAN_MEMORY_EEPROM, .memorySize = 512},
                   .expected = Hex(kGoldenUsb2Eeprom)},
        GoldenCase{.name = "Usb2FirstOtp",
                   .text = Usb2Golden(),
                   .setup = {.chip = kChipQen1230,
                             .target = LAN_MEMORY_OTP,
                             .memorySize = 512,
                             .otpSignature = 0xF3,
                             .otpOffset = 0},
                   .expected =
                       [] {
                           auto g = Hex(kGoldenUsb2Eeprom);
                           // As for USB3, the first place needs no change of pointers.
                           g[0] = 0xF3;
                           return g;
                       }()}),
    hf2test::CaseName());

// Builds a changed golden file and looks at a few bytes, or at the refusal.
struct BuildCase {
    const char* name;
    IniText text;
    BuildSetup setup;
    // The result of ReadAndBuild: 0 for a built image, -1 for a refusal by the builder itself.
    int build;
    std::vector<std::pair<size_t, std::vector<uint8_t>>> bytes;  // (position, bytes) in the image
    // Texts that must occur somewhere in the child's log. Their order is not checked.
    std::vector<std::string> logLines = {};
    // Texts that must not occur in the log.
    std::vector<std::string> absentLines = {};
    // Set it where the end of the image is the point of the case, as with strings at their limit.
    int imageLength = -1;  // -1: not looked at
};
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class BuildTable : public ::testing::TestWithParam<BuildCase> {};

// Runs one changed file through the same steps as the golden images, but compares only the bytes
// listed. A refusal case lists none, because the image has no defined content then, and relies on
// its log lines.
TEST_P(BuildTable, Builds) {
    const BuildCase& c = GetParam();
    auto r = RunOnIni(c.text.Text(), [&](const std::string& path) {
        LanAdapterRecord record;
        ASSERT_EQ(ReadAndBuild(path, c.setup, record), c.build);
        // Position and length together must stay inside the image buffer, as the iterators are not
        // checked.
        for (const auto& [pos, bytes] : c.bytes)
            EXPECT_EQ(std::vector<uint8_t>(record.image.begin() + pos, record.image.begin() + pos + bytes.size()),
                      bytes)
                << "at byte " << pos;
        if (c.imageLength >= 0) {
            EXPECT_EQ(record.settings.imageLength, c.imageLength);
        }
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    // The log is looked at here in the parent, after the child has ended. The whole log goes into
    // the failure message, so that a changed wording can be seen at once.
    for (const auto& line : c.logLines) {
        EXPECT_TRUE(Contains(r.log, line)) << line << "\n" << r.log;
    }
    for (const auto& line : c.absentLines) {
        EXPECT_FALSE(Contains(r.log, line)) << line << "\n" << r.log;
    }
}

IniText Golden() { return IniText::Golden(); }
// A string of n characters takes 2 + 2n bytes in the image: a length byte, a type byte and two
// bytes for each character. The limits below follow from this.
std::string Chars(size_t n) { return std::string(n, 'M'); }
// Strings that end at byte 240 plus the wake filter block of 20 bytes make the 260.
const char kOversize256[] = "Eeprom content (260 bytes) is larger than the actual size (256 bytes) of the EEPROM\n";
// Follows the size message for the USB3 chip. For the USB2 chip the block case requires that it is
// absent.
const char kReduce[] = "Probably you can reduce the strings sizes and try.\n";

// Manufacturer string of 18 characters: the strings end at byte 240 of a 256-byte EEPROM.
IniText WakeFilterAt240() {
    // Strings start at byte 192. The manufacturer's takes 2 + 36 = 38 bytes and ends at 230, and
    // the serial "1234" takes 10 more, giving 240.
    return Golden().Set("[String]", "ManufacturerString", Chars(18)).Set("[GPIOPME1]", "PMEWUFFEnable", "1");
}

// Values stand low byte first, and string pointers count 16-bit words: 0x65 means byte 202.
// GPIOEnable is stored inverted, so 0x0F0 becomes 0xFF0F, the bytes 0F FF at 78. SSMaxPower is
// stored in units of 8 mA: 8 gives 1, and the golden 896 gives 0x70. Two descriptor fields follow
// ConfigFlags0: without bit 2 (0x07D18003), byte 106 falls from 0x0E to 0x08, and without bit 22
// (0x07918007), byte 113 falls from 2 to 0. Switching remote wakeup off turns the attributes of
// both configuration descriptors, at 145 and 181, from 0xE0 to 0xC0.
INSTANTIATE_TEST_SUITE_P(
    Fields, BuildTable,
    ::testing::Values(
        // The digits' value shifted left by 8 bits as a u16: only its low byte survives, as the high byte.
        BuildCase{.name = "BcdDeviceShiftedIntoTheHighByte",
                  .text = Golden().Set("[ID]", "BcdDevice", "0123"),
                  .setup = {},
                  .build = 0,
                  .bytes = {{132, {0x00, 0x23}}, {168, {0x00, 0x23}}}},
        BuildCase{.name = "HeaderFields",
                  .text = Golden()
                              .Set("[GPIOConfig]", "GPIOEnable", "0x0F0")
                              .Set("[GPIOConfig]", "GPIOData", "0x123")
                              .Set("[GPIOConfig]", "GPIOWake", "0xABC")
                              .Set("[GPIOPME0]", "GPIOPMEEnable", "1")
                              .Set("[GPIOPME0]", "PMEPerfectDAEnable", "1")
                              .Set("[GPIOPME1]", "GPIOConnectBufferType", "1")
                              .Set("[LEDConfig0]", "LED2Enable", "0")
                              .Set("[LEDBehaviorConfig]", "LEDBehavior", "0xBEEF")
                              .Set("[ConfigFlags2]", "ConfigFlags2Override", "0x11223344")
                              .Set("[ConfigFlags4]", "ConfigFlags4Override", "0x55667788")
                              .Set("[USBTestConfig]", "USB3PllTestBusIn", "0x1234")
                              .Set("[USBTestConfig]", "USB2AFETestBusIn", "0xAB")
                              .Set("[USBTestConfig]", "USB3AFETestBusIn0", "0xCAFEF00D")
                              .Set("[USB3ExtensionConfig]", "SpeedsSupported", "0x6")
                              .Set("[USB3ExtensionConfig]", "U2DevExitLatency", "0x7FF"),
                  .setup = {},
                  .build = 0,
                  .bytes = {{7, {0xBC, 0x0A, 0x81, 0x40, 0x0B}},
                            {27, {0x44, 0x33, 0x22, 0x11}},
                            {67, {0x34, 0x12, 0xAB, 0x00, 0x00, 0x23, 0x01}},
                            {78, {0x0F, 0xFF, 0x0D, 0xF0, 0xFE, 0xCA}},
                            {88, {0xEF, 0xBE, 0x88, 0x77, 0x66, 0x55}},
                            {114, {0x06, 0x00, 0x01, 0x0A, 0xFF, 0x07}}}},
        BuildCase{.name = "DefaultFlagsFromTheParts",
                  .text = Golden()
                              .Set("[ConfigFlags0]", "SWModeSuspendNSelect", "3")
                              .Set("[ConfigFlags0]", "SWModePolarity", "1")
                              .Set("[ConfigFlags0]", "RemoteWakeupEnable", "0"),
                  .setup = {},
                  .build = 0,
                  .bytes = {{19, {0x05, 0x80, 0xDF, 0x07}}, {145, {0xC0}}, {181, {0xC0}}}},
        BuildCase{.name = "OverrideWithoutLpmClearsBosLpm",
                  .text = Golden().Drop("[ConfigFlags0]").Set("[ConfigFlags0]", "ConfigFlags0Override", "0x07D18003"),
                  .setup = {},
                  .build = 0,
                  .bytes = {{19, {0x03, 0x80, 0xD1, 0x07}}, {106, {0x08, 0x01, 0x00, 0x00}}}},
        BuildCase{.name = "OverrideWithoutLtmClearsCapability",
                  .text = Golden().Drop("[ConfigFlags0]").Set("[ConfigFlags0]", "ConfigFlags0Override", "0x07918007"),
                  .setup = {},
                  .build = 0,
                  .bytes = {{113, {0x00}}}},
        BuildCase{.name = "SsPowerZeroGivesZero",
                  .text = Golden().Set("[Power]", "SSMaxPower", "0"),
                  .setup = {},
                  .build = 0,
                  .bytes = {{146, {0x00}}}},
        BuildCase{.name = "SsPower8",
                  .text = Golden().Set("[Power]", "SSMaxPower", "8"),
                  .setup = {},
                  .build = 0,
                  .bytes = {{146, {0x01}}}},
        BuildCase{.name = "SsPowerAbove896",
                  .text = Golden().Set("[Power]", "SSMaxPower", "904"),
                  .setup = {},
                  .build = -1,
                  .bytes = {},
                  .logLines = {"SSMaxPower exceed 896mA\n"}},
        BuildCase{.name = "SsPollZero",
                  .text = Golden().Set("[InterruptPollInterval]", "SSPollInterval", "0"),
                  .setup = {},
                  .build = -1,
                  .bytes = {},
                  .logLines = {"Super speed interrupt polling interval cannot be 0.\n"}},
        BuildCase{.name = "SsPoll17",
                  .text = Golden().Set("[InterruptPollInterval]", "SSPollInterval", "17"),
                  .setup = {},
                  .build = -1,
                  .bytes = {},
                  .logLines = {"Super speed interrupt polling interval cannot exceed 16.\n"}},
        BuildCase{.name = "SsPoll16",
                  .text = Golden().Set("[InterruptPollInterval]", "SSPollInterval", "16"),
                  .setup = {},
                  .build = 0,
                  .bytes = {{18, {16}}}},
        BuildCase{.name = "Usb2RefusesSsPoll",
                  .text = Usb2Golden().Set("[InterruptPollInterval]", "SSPollInterval", "4"),
                  .setup = {.chip = kChipQen1230},
                  .build = -1,
                  .bytes = {},
                  .logLines =
                      {"Super speed parameter SSPollInterval specified, probably the wrong ini file for the device\n"}},
        BuildCase{
            .name = "Usb2RefusesSsPower",
            .text = Usb2Golden().Set("[Power]", "SSMaxPower", "896"),
            .setup = {.chip = kChipQen1230},
            .build = -1,
            .bytes = {},
            .logLines = {"Super speed parameter SSMaxPower specified, probably wrong ini file used for this device\n"}},
        BuildCase{.name = "OtherChipRefused",
                  .text = Golden(),
                  .setup = {.chip = 0x1207},
                  .build = -1,
                  .bytes = {},
                  .logLines = {"Invalid sku"}},
        BuildCase{.name = "AllStringsInOrder",
                  .text = Golden()
                              .Set("[String]", "ProductEnable", "1")
                              .Set("[String]", "ProductString", "P")
                              .Set("[String]", "ConfigurationEnable", "1")
                              .Set("[String]", "ConfigurationString", "C")
                              .Set("[String]", "InterfaceEnable", "1")
                              .Set("[String]", "InterfaceString", "I"),
                  .setup = {},
                  .build = 0,
                  .bytes = {{37, {0x0A, 0x60, 0x04, 0x65, 0x0A, 0x67, 0x04, 0x6C, 0x04, 0x6E}},
                            {134, {0x01, 0x02, 0x03, 0x01}},
                            {144, {0x04}},
                            {155, {0x05}},
                            {202, {0x04, 0x03, 'P', 0x00}},
                            {216, {0x04, 0x03, 'C', 0x00, 0x04, 0x03, 'I', 0x00}}},
                  .imageLength = 224}),
    hf2test::CaseName());

// The length byte sets the first limit: 126 characters give 2 + 252 = 254 (0xFE), while 127 would
// need 256, which a byte cannot hold. The memory sets the second: with 26 characters the
// manufacturer string ends at 192 + 54 = 246 and the serial at exactly 256, and one character more
// makes 258. For the second OTP place, 30 characters end at byte 254, so the serial's pointer is
// 254 / 2 + 128 = 255, the highest value its byte can hold.
INSTANTIATE_TEST_SUITE_P(
    StringsAtLimits, BuildTable,
    ::testing::Values(
        BuildCase{.name = "Longest126",
                  .text = Golden().Set("[String]", "ManufacturerString", Chars(126)),
                  .setup = {},
                  .build = 0,
                  .bytes = {{37, {0xFE, 0x60}}, {192, {0xFE, 0x03, 'M', 0x00}}, {444, {'M', 0x00, 0x0A, 0x03}}},
                  .imageLength = 456},
        BuildCase{.name = "Over126Refused",
                  .text = Golden().Set("[String]", "ManufacturerString", Chars(127)),
                  .setup = {},
                  .build = -1,
                  .bytes = {},
                  .logLines = {"ManufacturerString has 127 characters, more than a string descriptor holds (126)\n"}},
        BuildCase{.name = "EndsExactlyAtTheMemoryEnd",
                  .text = Golden().Set("[String]", "ManufacturerString", Chars(26)),
                  .setup = {.chip = kChipQen1200, .target = LAN_MEMORY_EEPROM, .memorySize = 256},
                  .build = 0,
                  .bytes = {{246, {0x0A, 0x03, '1', 0x00}}},
                  .imageLength = 256},
        BuildCase{.name = "OneCharacterPastTheEnd",
                  .text = Golden().Set("[String]", "ManufacturerString", Chars(27)),
                  .setup = {.chip = kChipQen1200, .target = LAN_MEMORY_EEPROM, .memorySize = 256},
                  .build = -1,
                  .bytes = {},
                  .logLines = {"Eeprom content (258 bytes) is larger than the actual size (256 bytes) of the EEPROM\n",
                               kReduce}},
        BuildCase{.name = "HighBytesZeroExtended",
                  .text = Golden().Set("[String]", "ManufacturerString", "\xE9\x80"),
                  .setup = {},
                  .build = 0,
                  .bytes = {{192, {0x06, 0x03, 0xE9, 0x00, 0x80, 0x00}}}},
        // Built with the OTP's 512 bytes as its room: the second place's 256 are checked when it is
        // programmed. Strings from 192 to 264, pointers 128 words on.
        BuildCase{.name = "SecondOtpImageBuiltWithTheOtpsRoom",
                  .text = Golden().Set("[String]", "ManufacturerString", Chars(30)),
                  .setup = {.chip = kChipQen1200,
                            .target = LAN_MEMORY_OTP,
                            .memorySize = 512,
                            .otpSignature = 0xF7,
                            .otpOffset = 0x101},
                  .build = 0,
                  .bytes = {{37, {62, 224, 0, 0, 10, 255}}},
                  .imageLength = 264}),
    hf2test::CaseName());

// The blocks follow the strings, which end at byte 212, word 0x6A. With all three present, the
// 20-byte wake filter starts there, the 24-byte LTM block at 232 (0x74) and the 4-byte test bus
// value at 256 (0x80), so the image is 260 long. A block that is not asked for takes no room and
// has zeros for length and pointer, so the test bus value alone moves up to 0x6A. The second OTP
// place adds 128 to these pointers too: 0x6A becomes 0xEA. The mask is derived from the pattern:
// "11 00 22" gives 0x05, bits 0 and 2.
INSTANTIATE_TEST_SUITE_P(
    OptionalBlocks, BuildTable,
    ::testing::Values(BuildCase{.name = "AllThreeInOrder",
                                .text = Golden()
                                            .Set("[GPIOPME1]", "PMEWUFFEnable", "1")
                                            .Set("[PMEWUFConfiguration]", "FilterMaskPattern", "11 00 22")
                                            .Set("[PMEWUFConfiguration]", "FilterAddressType", "2")
                                            .Set("[PMEWUFConfiguration]", "FilterPatternOffset", "14")
                                            .Set("[LTMBELTConfig]", "LTMBELTIdle0", "0x01020304")
                                            .Set("[LTMBELTConfig]", "LTMBELTInActive1", "0xA0B0C0D0")
                                            .Set("[CommonTestBusConfig]", "CommonTestBusIn", "0xDEADBEEF"),
                                .setup = {},
                                .build = 0,
                                .bytes = {{61, {0x14, 0x6A, 0x18, 0x74, 0x04, 0x80}},
                                          {214, {0x0E, 0x82, 0x05, 0x00, 0x00}},
                                          {232, {0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00}},
                                          {252, {0xD0, 0xC0, 0xB0, 0xA0, 0xEF, 0xBE, 0xAD, 0xDE}}},
                                .imageLength = 260},
                      BuildCase{.name = "TestBusAloneFollowsStrings",
                                .text = Golden().Set("[CommonTestBusConfig]", "CommonTestBusIn", "0x1"),
                                .setup = {},
                                .build = 0,
                                .bytes = {{61, {0x00, 0x00, 0x00, 0x00, 0x04, 0x6A}}, {212, {0x01, 0x00, 0x00, 0x00}}},
                                .imageLength = 216},
                      BuildCase{.name = "SecondOtpBlockPointers",
                                .text = Golden().Set("[CommonTestBusConfig]", "CommonTestBusIn", "0x1"),
                                .setup = {.chip = kChipQen1200,
                                          .target = LAN_MEMORY_OTP,
                                          .memorySize = 512,
                                          .otpSignature = 0xF7,
                                          .otpOffset = 0x101},
                                .build = 0,
                                .bytes = {{65, {0x04, 0xEA}}}},
                      BuildCase{.name = "Usb3BlockTooLarge",
                                .text = WakeFilterAt240(),
                                .setup = {.chip = kChipQen1200, .target = LAN_MEMORY_EEPROM, .memorySize = 256},
                                .build = -1,
                                .bytes = {},
                                .logLines = {kOversize256, kReduce}},
                      BuildCase{.name = "Usb2BlockTooLargeHasOneLine",
                                .text = Usb2Golden()
                                            .Set("[String]", "ManufacturerString", Chars(41))
                                            .Set("[GPIOPME1]", "PMEWUFFEnable", "1"),
                                .setup = {.chip = kChipQen1230, .target = LAN_MEMORY_EEPROM, .memorySize = 256},
                                .build = -1,
                                .bytes = {},
                                .logLines = {kOversize256},
                                .absentLines = {kReduce}}),
    hf2test::CaseName());

// Only a settled OTP signature is built: any other would mix the pointer bases of the two places.
TEST(ImageBuilder, UnsettledOtpSignatureRefused) {
    auto r = RunWithLog([] {
        // An unset signature, an arbitrary value and the EEPROM's own 0xA5, which is valid in an
        // image but not for the OTP.
        for (int32_t signature : {0, 0xDEAD, 0xA5}) {
            // Built by hand without a file, because this test needs the signature to reach the
            // builder as it is, not passed through check_otp_signature first.
            LanAdapterRecord record = FreshRecord(kChipQen1200, LAN_MEMORY_OTP, 512);
            record.settings.OtpSignature = signature;
            // A super speed interval of 0 is refused with -1 as well. Setting the intervals leaves
            // the signature as the reason for the refusal.
            record.settings.HSPollInterval = record.settings.SSPollInterval = 4;
            EXPECT_EQ(build_image(record, LAN_MEMORY_OTP), -1) << signature;
        }
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    // Finding the line once is enough here. The result of each signature is checked in the loop.
    EXPECT_TRUE(Contains(r.log, "Invalid OtpSignature, should be '0xF3' or '0xF7'\n")) << r.log;
}

TEST(WakeFilter, Crc16OfKnownPatterns) {
    // The braces set the whole array to zero, so the second check below covers "abc" followed by
    // zeros.
    std::array<uint8_t, kFilterPatternSize> pattern{};
    // Fixed numbers, not a second calculation, so that a change of the polynomial, the start value
    // or the bit order shows up. The block test below compares against the function itself and
    // depends on this one.
    EXPECT_EQ(wake_filter_crc16(pattern), 0x7FDF);
    pattern[0] = 'a';
    pattern[1] = 'b';
    pattern[2] = 'c';
    // The same CRC serves below as the value that a pattern with one more byte must not give.
    EXPECT_EQ(wake_filter_crc16(pattern), 0xD81D);
}

// Checks the start of the wake filter block as it lies in the image: two bytes of CRC, the pattern
// offset, a byte of flags with the address type, then the byte mask.
TEST(WakeFilter, BlockCarriesTheCrcAndTheByteMask) {
    IniText text = Golden().Set("[GPIOPME1]", "PMEWUFFEnable", "1");
    // Despite its name, the key holds the pattern's bytes. The mask is made from them, one bit for
    // each byte that is not zero.
    text.Set("[PMEWUFConfiguration]", "FilterMaskPattern", "61 62 63 00 00 00 00 00 01");
    auto r = RunOnIni(text.Text(), [](const std::string& path) {
        LanAdapterRecord record;
        // The empty setup stands for the USB3 chip with a 512-byte EEPROM.
        ASSERT_EQ(ReadAndBuild(path, {}, record), 0);
        // "abc" followed by zeros, then a byte at 8: mask bits 0, 1, 2 and 8.
        EXPECT_NE(record.settings.filterPattern[8], 0);
        // The golden strings end at 192 + 10 + 10 = 212, and the block follows directly. A change
        // to the golden strings moves this position.
        const std::vector<uint8_t> head(record.image.begin() + 212, record.image.begin() + 218);
        EXPECT_EQ(head[2], 0x00);
        // The top bit marks the filter as enabled. The address type in the low bits is 0 here,
        // while type 2 gives 0x82 in the AllThreeInOrder case.
        EXPECT_EQ(head[3], 0x80);
        // Bits 0, 1 and 2 for "abc". Byte 8 falls into the next mask byte as its bit 0, hence the
        // 0x01 there.
        EXPECT_EQ(head[4], 0x07);
        EXPECT_EQ(head[5], 0x01);
        // The CRC is stored low byte first.
        const uint16_t crc = static_cast<uint16_t>(head[0] | head[1] << 8);
        // Compares with the pattern as it was read from the file, so it also ties the stored CRC
        // to filterPattern.
        EXPECT_EQ(crc, wake_filter_crc16(record.settings.filterPattern));
        // Guards against a CRC that stops at the first zero byte, which would cover "abc" alone.
        EXPECT_NE(crc, 0xD81D) << "the byte at 8 is part of the pattern";
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
}

}  // namespace
