// Each key's form and range, and each section's end checks, as one change of the golden file.
#include <gtest/gtest.h>

#include "src/HF2/QEN1200/user/IniReader.h"
#include "tests/QEN1200/user/IniFixture.h"

using namespace hf2test;

namespace {

using Edit = std::function<void(IniText&)>;
using Verify = std::function<void(const LanIniSettings&)>;

// Returns the edit without running it; the table keeps it and the test applies it later to its own
// golden copy. The capture has to be by value: the parameters refer to strings that may be made
// for this call only and are gone by the time the edit runs.
Edit Set(const std::string& section, const std::string& key, const std::string& value) {
    return [=](IniText& t) { t.Set(section, key, value); };
}
// Takes out one key and leaves its section in place, so the fault shows as a missing key in
// read_ini_file and not as a missing section in check_required_sections.
Edit Remove(const std::string& section, const std::string& key) {
    return [=](IniText& t) { t.Remove(section, key); };
}

// Rows fill this by position, so the order of the members is part of the table's format. logPart
// and consolePart are both strings and stand next to each other: swapped, they would still
// compile, and the row would look in the wrong place.
struct SectionCase {
    // Also becomes the test's name through the lambda at the end of each suite, so it must be
    // unique within its suite and made of letters, digits and underscores.
    const char* name;
    Edit edit;
    int read;                 // read_ini_file's result
    std::string logPart;      // a line the log must hold ("" none expected)
    std::string consolePart;  // what standard output must hold ("" nothing)
    // Needed where the results alone do not show which value was stored, as for "100 mA", which
    // must give 100.
    Verify verify = {};
};
void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.name; }

class SectionTable : public ::testing::TestWithParam<SectionCase> {};

// Builds the golden file, applies the row's edit and reads the result in a child process, whose
// failed EXPECTs reach this test through HF2_EXPECT_CHILD_PASSES. Starting from a new golden text
// for each row keeps one edit from reaching another row.
TEST_P(SectionTable, ReadsOrRefuses) {
    const SectionCase& c = GetParam();
    IniText text = IniText::Golden();
    c.edit(text);
    auto r = RunOnIni(text.Text(), [&](const std::string& path) {
        LanAdapterRecord record = FreshRecord(kChipQen1200, LAN_MEMORY_EEPROM, 512);
        EXPECT_EQ(read_ini_file(path.c_str(), record), c.read);
        if (c.read == 0) {
            // The edits leave every mandatory section in the file, so a good read must also pass
            // this check. That includes OverrideAlone, which drops [ConfigFlags0] but puts it back
            // with another key.
            EXPECT_EQ(check_required_sections(record), 0);
        }
        if (c.verify) c.verify(record.settings);
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    // An empty part leaves the log unchecked, so a row that expects success does not fail on an
    // extra log line.
    if (!c.logPart.empty()) {
        EXPECT_TRUE(Contains(r.log, c.logPart)) << r.log;
    }
    // Standard output is held to more than the log: a value that is refused with a log message
    // must not print anything here as well.
    if (c.consolePart.empty())
        EXPECT_EQ(r.child.out, "");
    else
        EXPECT_TRUE(Contains(r.child.out, c.consolePart)) << r.child.out;
}

// Builds a pattern of this many bytes as hex pairs with one blank between them: Pattern(3) is "5A
// A5 5A". Even positions hold 5A and odd ones A5, so the value at each position is known in
// advance. The text has 3 * bytes - 1 characters, 383 for 128 bytes; 0 gives an empty string.
std::string Pattern(int bytes) {
    std::string p;
    for (int i = 0; i < bytes; ++i) p += (i ? " " : "") + std::string(i % 2 ? "A5" : "5A");
    return p;
}

// The names carry their brackets because Set, Remove and Drop are given the header as it stands in
// the file.
const char kMacSection[] = "[MacAddress]";
const char kSerial[] = "[SerialNumber]";
const char kString[] = "[String]";
const char kId[] = "[ID]";
const char kPower[] = "[Power]";
const char kWake[] = "[PMEWUFConfiguration]";
const char kFlags0[] = "[ConfigFlags0]";
const char kPoll[] = "[InterruptPollInterval]";

// Form and range are refused with different messages. An increment has at most three digits: 256
// has the right form and fails on range, while 0001 fails on form though its value is 1. A MAC
// increment of 0 is refused, a serial increment of 0 is accepted. The addresses refused by value
// are all zero and 01:00:00:00:00:00, whose first byte has the group bit, its lowest, set. A
// trailing blank spoils a MAC address, whereas a serial number ends at its first blank, so "12 34"
// is read as 12. Serial numbers may have 16 characters, not 17.
INSTANTIATE_TEST_SUITE_P(
    MacAndSerial, SectionTable,
    ::testing::Values(
        SectionCase{"MacWithDashes", Set(kMacSection, "CurrentMacAddress", "00-3B-5C-12-00-01"), 0, "", "",
                    [](const LanIniSettings& s) {
                        // The last byte is 1 where the golden file has 7, so this shows that the
                        // edited line was the one read.
                        EXPECT_EQ(s.CurrentMacAddress, (MacAddress{0, 0x3B, 0x5C, 0x12, 0, 1}));
                    }},
        SectionCase{"MacMixedSeparators", Set(kMacSection, "CurrentMacAddress", "00:3b-5C:12-00:07"), 0, "", ""},
        SectionCase{"MacOneDigitShort", Set(kMacSection, "CurrentMacAddress", "00:3B:5C:12:00:0"), -1,
                    "Ini file, invalid current MAC address format\n", ""},
        SectionCase{"MacTrailingBlank", Set(kMacSection, "CurrentMacAddress", "00:3B:5C:12:00:07 "), -1,
                    "Ini file, invalid current MAC address format\n", ""},
        SectionCase{"UsedMacGroupRefused", Set(kMacSection, "CurrentMacAddress", "01:00:00:00:00:00"), -1,
                    "Invalid current mac address\n", ""},
        SectionCase{"UsedMacZeroRefused", Set(kMacSection, "CurrentMacAddress", "00:00:00:00:00:00"), -1,
                    "Invalid current mac address\n", ""},
        SectionCase{"MaxMacGroup", Set(kMacSection, "MaximumMacAddress", "01:00:00:00:00:00"), -1,
                    "Invalid max mac address\n", ""},
        SectionCase{"MaxMacZero", Set(kMacSection, "MaximumMacAddress", "00:00:00:00:00:00"), -1,
                    "Invalid max mac address\n", ""},
        SectionCase{"MaxMacNotHex", Set(kMacSection, "MaximumMacAddress", "00:3B:5C:12:00:0G"), -1,
                    "Ini file, invalid maximum MAC address format\n", ""},
        SectionCase{"MacIncrementZero", Set(kMacSection, "MacAddressIncrement", "0"), -1,
                    "Ini file, mac address increment is zero in the ini file\n", ""},
        SectionCase{"MacIncrement255", Set(kMacSection, "MacAddressIncrement", "255"), 0, "", ""},
        SectionCase{"MacIncrement256", Set(kMacSection, "MacAddressIncrement", "256"), -1,
                    "Ini file, mac address increment is out of range in the ini file\n", ""},
        SectionCase{"MacIncrementFourDigits", Set(kMacSection, "MacAddressIncrement", "0001"), -1,
                    "Ini file, invalid mac address increment or out of range\n", ""},
        SectionCase{"CurrentMacMissing", Remove(kMacSection, "CurrentMacAddress"), -1,
                    "Ini file,  the field CurrentMacAddress is missing\n", ""},
        SectionCase{"MaxMacMissing", Remove(kMacSection, "MaximumMacAddress"), -1,
                    "Ini file, the field MaximumMacAddress is missing\n", ""},
        SectionCase{"Serial16", Set(kSerial, "CurrentSerialNumber", "ABCDEFGHIJKLMNOP"), 0, "", ""},
        SectionCase{"Serial17", Set(kSerial, "CurrentSerialNumber", "ABCDEFGHIJKLMNOPQ"), -1,
                    "Ini file: Current serial number size is greater than 16\n", ""},
        SectionCase{"SerialFirstWordOnly", Set(kSerial, "CurrentSerialNumber", "12 34"), 0, "", "",
                    [](const LanIniSettings& s) { EXPECT_EQ(s.CurrentSerialNumber, "12"); }},
        SectionCase{"MaxSerial17", Set(kSerial, "MaximumSerialNumber", "ABCDEFGHIJKLMNOPQ"), -1,
                    "Ini file, maximum serial number size is greater than 16\n", ""},
        SectionCase{"SerialIncrementZero", Set(kSerial, "SerialNumberIncrement", "0"), 0, "", ""},
        SectionCase{"SerialIncrement256", Set(kSerial, "SerialNumberIncrement", "256"), -1,
                    "Ini file, serial number increment is out of range\n", ""},
        SectionCase{"SerialIncrementNotDecimal", Set(kSerial, "SerialNumberIncrement", "1x"), -1,
                    "Ini file, invalid serial number increment or out of range\n", ""},
        SectionCase{"SerialMissing", Remove(kSerial, "CurrentSerialNumber"), -1,
                    "Ini file, the field CurrentSerialNumber is missing\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A flag of 0 drops its string though the string's key is still there; an enabled string must be
// given. Strings keep their blanks, also at the end, while a vendor ID with a trailing blank is
// refused. For HSMaxPower a unit may follow the number, 0 is accepted, 1 and 3 are refused, and
// 501 fails on range but 1000 on form, having four digits. SSMaxPower must divide by 8, and 100
// leaves 4. It may be left out; HSMaxPower may not. BcdDevice takes up to four digits and no
// point.
INSTANTIATE_TEST_SUITE_P(
    StringsIdPower, SectionTable,
    ::testing::Values(
        SectionCase{"EnableZeroDropsString", Set(kString, "ManufacturerEnable", "0"), 0, "", "",
                    [](const LanIniSettings& s) { EXPECT_FALSE(s.ManufacturerString); }},
        SectionCase{"EnableNotADigit", Set(kString, "ManufacturerEnable", "x"), -1, "",
                    "ERROR: Invalid ManufacturerEnable(range 0-1)\n"},
        SectionCase{"EnableTwo", Set(kString, "ManufacturerEnable", "2"), -1,
                    "Invalid value for the field ManufacturerEnable (range 0-1)\n", ""},
        SectionCase{"EnabledStringMissing", Remove(kString, "ManufacturerString"), -1,
                    "The field ManufacturerString is missing\n", ""},
        SectionCase{"EnableMissing", Remove(kString, "ProductEnable"), -1, "The field ProductEnable is missing\n", ""},
        SectionCase{"StringKeepsItsBlanks", Set(kString, "ProductEnable", "1"), 0, "", "",
                    [](const LanIniSettings& s) { EXPECT_EQ(s.ProductString, "Gigabit Adapter"); }},
        SectionCase{"StringTrailingBlankKept",
                    [](IniText& t) { t.Set(kString, "ProductEnable", "1").Set(kString, "ProductString", "Ab  c "); }, 0,
                    "", "", [](const LanIniSettings& s) { EXPECT_EQ(s.ProductString, "Ab  c "); }},
        SectionCase{"VendorTrailingBlank", Set(kId, "VendorID", "0x1D5C "), -1,
                    "Invalid vendor ID. Should be in the format 0x1D5C\n", ""},
        SectionCase{"VendorZero", Set(kId, "VendorID", "0x0"), -1, "Vendor ID cannot be 0\n", ""},
        SectionCase{"VendorPrefixAloneIsNoNumber", Set(kId, "VendorID", "0x"), -1,
                    "Invalid vendor ID. Should be in the format 0x1D5C\n", ""},
        SectionCase{"VendorWithoutPrefix", Set(kId, "VendorID", "1D5C"), -1,
                    "Invalid vendor ID. Should be in the format 0x1D5C\n", ""},
        SectionCase{"VendorUpperPrefixLowerDigits", Set(kId, "VendorID", "0X1d5c"), 0, "", "",
                    [](const LanIniSettings& s) { EXPECT_EQ(s.VendorID, 0x1D5C); }},
        SectionCase{"ProductFiveDigits", Set(kId, "ProductID", "0x12000"), -1,
                    "Invalid product ID. Should be in the format 0x1200\n", ""},
        SectionCase{"BcdFourDigits", Set(kId, "BcdDevice", "0123"), 0, "", "",
                    [](const LanIniSettings& s) { EXPECT_EQ(s.BcdDevice, 0x0123); }},
        SectionCase{"BcdFiveDigits", Set(kId, "BcdDevice", "12345"), -1, "Invalid BcdDevice\n", ""},
        SectionCase{"BcdWithPoint", Set(kId, "BcdDevice", "1.0"), -1, "Invalid BcdDevice\n", ""},
        SectionCase{"BcdMissing", Remove(kId, "BcdDevice"), -1, "The field BcdDevice is missing\n", ""},
        SectionCase{"HsPowerWithUnit", Set(kPower, "HSMaxPower", "100 mA"), 0, "", "",
                    [](const LanIniSettings& s) { EXPECT_EQ(s.HSMaxPower, 100); }},
        SectionCase{"HsPower501", Set(kPower, "HSMaxPower", "501"), -1, "HSMaxPower exceed 500mA\n", ""},
        SectionCase{"HsPowerOdd", Set(kPower, "HSMaxPower", "3"), -1, "Max power should be even number\n", ""},
        SectionCase{"HsPowerOne", Set(kPower, "HSMaxPower", "1"), -1, "HSMaxPower cannot be less than 2mA\n", ""},
        SectionCase{"HsPowerZero", Set(kPower, "HSMaxPower", "0"), 0, "", ""},
        SectionCase{"HsPowerMissing", Remove(kPower, "HSMaxPower"), -1, "The field HSMaxPower is missing\n", ""},
        SectionCase{"HsPowerFourDigits", Set(kPower, "HSMaxPower", "1000"), -1,
                    "Invalid HSMaxPower or out of range (2 - 500)\n", ""},
        SectionCase{"SsPowerNotMultipleOf8", Set(kPower, "SSMaxPower", "100"), -1,
                    "Max power should be divisible by 8\n", ""},
        SectionCase{"SsPowerFourDigits", Set(kPower, "SSMaxPower", "1000"), -1,
                    "Invalid SSMaxPower or out of range (8 - 896)\n", ""},
        SectionCase{"SsPowerMayBeMissing", Remove(kPower, "SSMaxPower"), 0, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Too many digits and too large a value have separate messages. A LED function of 16 fails on
// range and 100 on form; 256 and 1000 do the same for FSPollInterval, 17 and 100 for
// HSPollInterval. GPIO masks take up to three hex digits, so 0xfff is the largest and 0x1000 is
// refused. A flag of 2 is refused in the log but a letter on standard output, which is why
// PmeFlagLetter fills consolePart. An interval of 0 is refused at full and high speed, and
// SSPollInterval may be missing.
INSTANTIATE_TEST_SUITE_P(
    PinsAndPolling, SectionTable,
    ::testing::Values(SectionCase{"PmeFlagTwo", Set("[GPIOPME0]", "GPIOPMEEnable", "2"), -1,
                                  "Invalid value for GPIOPMEEnable (range 0-1)\n", ""},
                      SectionCase{"PmeFlagLetter", Set("[GPIOPME0]", "GPIOPMEEnable", "a"), -1, "",
                                  "ERROR: Invalid GPIOPMEEnable (range 0-1)\n"},
                      SectionCase{"PmeFlagMissing", Remove("[GPIOPME0]", "PMEPerfectDAEnable"), -1,
                                  "The field PMEPerfectDAEnable is missing\n", ""},
                      SectionCase{"WakeFlagTwo", Set("[GPIOPME1]", "PMEWUFFEnable", "2"), -1,
                                  "Invalid value for PMEWUFFEnable (range 0-1)\n", ""},
                      SectionCase{"LedEnableMissing", Remove("[LEDConfig0]", "LED0Enable"), -1,
                                  "The field LED0Enable is missing\n", ""},
                      SectionCase{"LedFunction16", Set("[LEDConfig1]", "LED0Function", "16"), -1,
                                  "LED0Function cannot be greater than 15\n", ""},
                      SectionCase{"LedFunction15", Set("[LEDConfig2]", "LED2Function", "15"), 0, "", ""},
                      SectionCase{"LedFunctionThreeDigits", Set("[LEDConfig1]", "LED0Function", "100"), -1,
                                  "Invalid LED0Function or out of range\n", ""},
                      SectionCase{"LedFunctionMissing", Remove("[LEDConfig2]", "LED3Function"), -1,
                                  "The field LED3Function is missing\n", ""},
                      SectionCase{"LedBehaviorFull", Set("[LEDBehaviorConfig]", "LEDBehavior", "0xFFFF"), 0, "", "",
                                  [](const LanIniSettings& s) { EXPECT_EQ(s.LEDBehavior, 0xFFFF); }},
                      SectionCase{"LedBehaviorFiveDigits", Set("[LEDBehaviorConfig]", "LEDBehavior", "0x10000"), -1,
                                  "Invalid LEDBehavior, should be in the form '0xFFFF'\n", ""},
                      SectionCase{"GpioFourDigits", Set("[GPIOConfig]", "GPIOEnable", "0x1000"), -1,
                                  "Invalid GPIOEnable, should be in the form '0xFFF'\n", ""},
                      SectionCase{"GpioThreeDigits", Set("[GPIOConfig]", "GPIOWake", "0xfff"), 0, "", "",
                                  [](const LanIniSettings& s) { EXPECT_EQ(s.GPIOWake, 0xFFF); }},
                      SectionCase{"GpioMissing", Remove("[GPIOConfig]", "GPIOWakePolarity"), -1,
                                  "The field GPIOWakePolarity is missing\n", ""},
                      SectionCase{"FsPollZero", Set(kPoll, "FSPollInterval", "0"), -1,
                                  "Full speed interrupt polling interval cannot be 0.\n", ""},
                      SectionCase{"FsPoll256", Set(kPoll, "FSPollInterval", "256"), -1,
                                  "Full speed interrupt polling interval cannot exceed 255.\n", ""},
                      SectionCase{"FsPoll255", Set(kPoll, "FSPollInterval", "255"), 0, "", ""},
                      SectionCase{"FsPollFourDigits", Set(kPoll, "FSPollInterval", "1000"), -1,
                                  "Invalid Full speed interrupt polling interval.\n", ""},
                      SectionCase{"HsPoll17", Set(kPoll, "HSPollInterval", "17"), -1,
                                  "High speed interrupt polling interval cannot exceed 16.\n", ""},
                      SectionCase{"HsPollZero", Set(kPoll, "HSPollInterval", "0"), -1,
                                  "High speed interrupt polling interval cannot be 0.\n", ""},
                      SectionCase{"HsPollThreeDigits", Set(kPoll, "HSPollInterval", "100"), -1,
                                  "Invalid High speed interrupt polling interval.\n", ""},
                      SectionCase{"SsPollThreeDigits", Set(kPoll, "SSPollInterval", "100"), -1,
                                  "Invalid Super speed interrupt polling interval.\n", ""},
                      SectionCase{"SsPollMayBeMissing", Remove(kPoll, "SSPollInterval"), 0, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// FilterPatternOffset gives one message for both 256 and 1000, FilterAddressType a different one
// each for 3 and 10. The two PatternNotHex rows look for different lines, that of the bad digit
// and that of the failed key. OverrideAlone puts back just the override and reads well, whereas
// SelfPowerMissing fails: a given override makes the single flags unnecessary. The override holds
// eight hex digits, and 0x123456789 has nine. A letter for SWModeSuspendNSelect is reported in the
// log, one for SelfPower on standard output.
INSTANTIATE_TEST_SUITE_P(
    WakeFilterAndFlags, SectionTable,
    ::testing::Values(
        SectionCase{"AddressType3", Set(kWake, "FilterAddressType", "3"), -1,
                    "The field FilterAddressType range (0 - 2).\n", ""},
        SectionCase{"AddressTypeTwoDigits", Set(kWake, "FilterAddressType", "10"), -1,
                    "Invalid FilterAddressType (0 - 2)\n", ""},
        SectionCase{"PatternOffset255", Set(kWake, "FilterPatternOffset", "255"), 0, "", ""},
        SectionCase{"PatternOffset256Says", Set(kWake, "FilterPatternOffset", "256"), -1,
                    "Invalid FilterPatternOffset (0 - 255)\n", ""},
        SectionCase{"PatternOffsetFourDigits", Set(kWake, "FilterPatternOffset", "1000"), -1,
                    "Invalid FilterPatternOffset (0 - 255)\n", ""},
        SectionCase{"Crc16BitAccepted", Set(kWake, "FilterCRC", "0x1234"), 0, "", "",
                    [](const LanIniSettings& s) { EXPECT_EQ(s.FilterCRC, 0x1234u); }},
        SectionCase{"CrcFiveDigits", Set(kWake, "FilterCRC", "0x12345"), -1, "Invalid FilterCRC.\n", ""},
        SectionCase{"PatternMissing", Remove(kWake, "FilterMaskPattern"), -1,
                    "The field FilterMaskPattern is missing\n", ""},
        SectionCase{"PatternNotHex", Set(kWake, "FilterMaskPattern", "1A 1G"), -1, "Not hex digit for pattern\n", ""},
        SectionCase{"PatternNotHexThenFails", Set(kWake, "FilterMaskPattern", "1G"), -1,
                    "FilterMaskPattern validation failed\n", ""},
        SectionCase{"PatternWithCommas", Set(kWake, "FilterMaskPattern", "1A,1B"), -1,
                    "The pattern should be in the format \"1A 1B 1C 1D 1E 1D 1F 2A....\"\n", ""},
        SectionCase{"Pattern128BytesOnOneLine", Set(kWake, "FilterMaskPattern", "  " + Pattern(128) + " \t"), 0, "", "",
                    [](const LanIniSettings& s) {
                        // The value began with two extra blanks, so 5A in byte 0 shows that they
                        // were skipped and not stored.
                        EXPECT_EQ(s.filterPattern[0], 0x5A);
                        // Index 127 is the last of the 128 bytes allowed and is odd, hence A5.
                        EXPECT_EQ(s.filterPattern[127], 0xA5);
                    }},
        SectionCase{"Pattern129Bytes", Set(kWake, "FilterMaskPattern", Pattern(129)), -1,
                    "FilterMaskPattern contains more than 128 bytes\n", ""},
        SectionCase{"OverrideAlone",
                    [](IniText& t) { t.Drop(kFlags0).Set(kFlags0, "ConfigFlags0Override", "0x07D18007"); }, 0, "", "",
                    [](const LanIniSettings& s) { EXPECT_EQ(s.ConfigFlags0Override, 0x07D18007u); }},
        SectionCase{"SelfPowerMissing", Remove(kFlags0, "SelfPower"), -1, "The field SelfPower is missing\n", ""},
        SectionCase{"SuspendSelect4", Set(kFlags0, "SWModeSuspendNSelect", "4"), -1,
                    "Invalid value for PortSwap(range 0-3)\n", ""},
        SectionCase{"SuspendSelectLetter", Set(kFlags0, "SWModeSuspendNSelect", "x"), -1,
                    "Invalid SWModeSuspendNSelect or out of range (0-3)\n", ""},
        SectionCase{"PolarityTwo", Set(kFlags0, "SWModePolarity", "2"), -1,
                    "Invalid value for SWModePolarity(range 0-1)\n", ""},
        SectionCase{"SelfPowerLetter", Set(kFlags0, "SelfPower", "y"), -1, "",
                    "ERROR: Invalid SelfPower (range 0-1)\n"},
        SectionCase{"OverrideNineDigits", Set(kFlags0, "ConfigFlags0Override", "0x123456789"), -1,
                    "Invalid ConfigFlags0Override, should be in the form '0xFFFFFFFF'\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// None of these sections is mandatory, but a value given in one must still be well formed. The
// number of hex digits differs by key: up to eight for the overrides and LTM values, four for
// USB3PllTestBusIn, three for U2DevExitLatency, two for USB2AFETestBusIn, one for SpeedsSupported.
// Usb2ExtBadDigit fails for its G and not for its length, as 0x10E is accepted. CommonTestBusIn
// allows a trailing blank, which VendorID does not. OtpSignature takes 0xF3 or 0xF7 alone, so 0xF5
// is refused though it is a proper number.
INSTANTIATE_TEST_SUITE_P(
    OptionalSections, SectionTable,
    ::testing::Values(SectionCase{"ConfigFlags3Override", Set("[ConfigFlags3]", "ConfigFlags3Override", "0xFFFFFFFF"),
                                  0, "", "",
                                  [](const LanIniSettings& s) { EXPECT_EQ(s.ConfigFlags3Override, 0xFFFFFFFFu); }},
                      SectionCase{"ConfigFlags5PrefixAlone", Set("[ConfigFlags5]", "ConfigFlags5Override", "0x"), -1,
                                  "Invalid ConfigFlags5Override, should be in the form '0xFFFFFFFF'\n", ""},
                      SectionCase{"OtpSignatureF7", Set("[OtpConfig]", "OtpSignature", "0xF7"), 0, "", ""},
                      SectionCase{"OtpSignatureF5", Set("[OtpConfig]", "OtpSignature", "0xF5"), -1,
                                  "Invalid OtpSignature, should be '0xF3' or '0xF7'\n", ""},
                      SectionCase{"OtpSignatureDeadRefused", Set("[OtpConfig]", "OtpSignature", "0xDEAD"), -1,
                                  "Invalid OtpSignature, should be '0xF3' or '0xF7'\n", ""},
                      SectionCase{"LtmValueMarksTheBlock", Set("[LTMBELTConfig]", "LTMBELTIdle1", "0x1"), 0, "", "",
                                  [](const LanIniSettings& s) {
                                      // One key of the section is enough to set this mark for the
                                      // whole block of LTM values.
                                      EXPECT_TRUE(s.ltmBeltGiven);
                                      EXPECT_EQ(s.LTMBELTIdle1, 1u);
                                  }},
                      SectionCase{"LtmNineDigits", Set("[LTMBELTConfig]", "LTMBELTActive0", "0x1FFFFFFFF"), -1,
                                  "Invalid LTMBELTActive0, should be in the '0xFFFFFFFF' format\n", ""},
                      SectionCase{"TestBusWithBlank", Set("[CommonTestBusConfig]", "CommonTestBusIn", "0x1 "), 0, "",
                                  "", [](const LanIniSettings& s) { EXPECT_EQ(s.CommonTestBusIn, 1u); }},
                      SectionCase{"PllFiveDigits", Set("[USBTestConfig]", "USB3PllTestBusIn", "0x12345"), -1,
                                  "Invalid USB3PllTestBusIn, should be in the '0x0000' format\n", ""},
                      SectionCase{"Usb2AfeThreeDigits", Set("[USBTestConfig]", "USB2AFETestBusIn", "0x123"), -1,
                                  "Invalid USB2AFETestBusIn, should be in the '0x00' format\n", ""},
                      SectionCase{"Usb3AfeNotHex", Set("[USBTestConfig]", "USB3AFETestBusIn1", "0xZ"), -1,
                                  "Invalid USB3AFETestBusIn1, should be in the '0x00000000' format\n", ""},
                      SectionCase{"Usb2ExtBadDigit", Set("[USB2ExtensionConfig]", "USB2ExtAttributes", "0x10G"), -1,
                                  "Invalid USB2ExtAttributes, should be in the '0x00' format\n", ""},
                      SectionCase{"SpeedsTwoDigits", Set("[USB3ExtensionConfig]", "SpeedsSupported", "0x10"), -1,
                                  "Invalid SpeedsSupported, should be in the '0x0' format\n", ""},
                      SectionCase{"U2FourDigits", Set("[USB3ExtensionConfig]", "U2DevExitLatency", "0x1000"), -1,
                                  "Invalid U2DevExitLatency, should be in the '0x000' format\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Invalid values are all reported, the end checks then skipped, and the read ends at that section.
TEST(SectionCourse, FirstFailingSectionEndsTheRead) {
    // The faults are laid out so that they can be told apart: two invalid values and a missing key
    // in [ID], then a missing key in [Power]. Only the first two may be reported. This rests on
    // [ID] being read before [Power].
    IniText text = IniText::Golden();
    // The trailing blank makes VendorID invalid, and the absent 0x does the same for ProductID.
    // With BcdDevice gone, the end checks of [ID] would have something to report if they ran.
    text.Set(kId, "VendorID", "0x1D5C ").Set(kId, "ProductID", "1200").Remove(kId, "BcdDevice");
    text.Remove(kPower, "HSMaxPower");
    auto r = RunOnIni(text.Text(), [](const std::string& path) {
        LanAdapterRecord record = FreshRecord(kChipQen1200, LAN_MEMORY_EEPROM, 512);
        EXPECT_EQ(read_ini_file(path.c_str(), record), -1);
        EXPECT_FALSE(record.settings.sectionValid[kRowPower]) << "a section after the failing one was read";
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    // Both values must be reported, so the first invalid one does not end the reading of its own
    // section.
    EXPECT_TRUE(Contains(r.log, "Invalid vendor ID. Should be in the format 0x1D5C\n")) << r.log;
    EXPECT_TRUE(Contains(r.log, "Invalid product ID. Should be in the format 0x1200\n")) << r.log;
    // The row BcdMissing gets this message when the other values are valid, so its absence here
    // means that the end checks did not run.
    EXPECT_FALSE(Contains(r.log, "BcdDevice is missing")) << "end checks after an invalid value";
    // The row HsPowerMissing gets this message from the same removal; here it must not appear,
    // because the read has ended at [ID].
    EXPECT_FALSE(Contains(r.log, "HSMaxPower is missing")) << "read past the failing section";
}

// End checks report every missing key and range of the section before it fails.
TEST(SectionCourse, EndChecksListEveryFault) {
    IniText text = IniText::Golden();
    // A value of 1 breaks two rules at once, the minimum of 2 and evenness, and 4 does not divide
    // by 8. Two keys therefore give three lines, and a check that returned at its first fault
    // would fail this test.
    text.Set(kPower, "HSMaxPower", "1").Set(kPower, "SSMaxPower", "4");
    auto r = RunOnIni(text.Text(), [](const std::string& path) {
        LanAdapterRecord record = FreshRecord(kChipQen1200, LAN_MEMORY_EEPROM, 512);
        EXPECT_EQ(read_ini_file(path.c_str(), record), -1);
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    // The order of the three lines in the log is left open; each only has to be there.
    for (const char* line : {"HSMaxPower cannot be less than 2mA\n", "Max power should be even number\n",
                             "Max power should be divisible by 8\n"})
        EXPECT_TRUE(Contains(r.log, line)) << line << r.log;
}

}  // namespace
