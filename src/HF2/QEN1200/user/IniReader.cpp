/*
 * Splits ini text into lines and hands each known section to its handler, which reads on from the
 * same IniFile. read_ini_file loads the bytes, and read_ini_text looks for headers until the text
 * ends or a handler fails. The handlers leave their results in the record's settings.
 * check_required_sections therefore has to run after reading, as it goes by the sectionValid marks
 * and compares values of two sections; check_otp_signature then fills in or tests the signature
 * against otpOffset.
 */
#include "src/HF2/QEN1200/user/IniReader.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win32.h"
#include "src/HF2/QEN1200/user/IniFile.h"
#include "src/HF2/QEN1200/user/InputRefusal.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/FileHelpers.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

namespace {

// Far beyond any configuration file; a larger file is refused, not cut.
constexpr uint32_t kMaxIniFileBytes = 1u << 20;

// A row's place is also its index in sectionValid, so rows must stay in step with the kRow
// constants. The missing-section check goes by kMandatoryCheckOrder and not by the flag here: a
// section that becomes mandatory needs both.
const LanIniSection kSections[kLanIniSectionCount] = {
    {"[MacAddress]", ReadMacAddressSection, true},
    {"[SerialNumber]", ReadSerialNumberSection, true},
    {"[String]", ReadStringSection, true},
    {"[ID]", ReadIdSection, true},
    {"[Power]", ReadPowerSection, true},
    {"[GPIOPME0]", ReadGpioPme0Section, true},
    {"[GPIOPME1]", ReadGpioPme1Section, true},
    {"[LEDConfig0]", ReadLedConfig0Section, true},
    {"[LEDConfig1]", ReadLedConfig1Section, true},
    {"[LEDConfig2]", ReadLedConfig2Section, true},
    {"[LEDBehaviorConfig]", ReadLedBehaviorSection, true},
    {"[GPIOConfig]", ReadGpioConfigSection, true},
    {"[InterruptPollInterval]", ReadPollIntervalSection, true},
    {"[PMEWUFConfiguration]", ReadWakeFilterSection, true},
    {"[ConfigFlags0]", ReadConfigFlags0Section, true},
    {"[ConfigFlags1]", ReadConfigFlags1Section, false},
    {"[ConfigFlags2]", ReadConfigFlags2Section, false},
    {"[ConfigFlags3]", ReadConfigFlags3Section, false},
    {"[ConfigFlags4]", ReadConfigFlags4Section, false},
    {"[ConfigFlags5]", ReadConfigFlags5Section, false},
    {"[OtpConfig]", ReadOtpConfigSection, false},
    {"[LTMBELTConfig]", ReadLtmBeltSection, false},
    {"[CommonTestBusConfig]", ReadCommonTestBusSection, false},
    {"[USBTestConfig]", ReadUsbTestSection, false},
    {"[USB2ExtensionConfig]", ReadUsb2ExtensionSection, false},
    {"[USB3ExtensionConfig]", ReadUsb3ExtensionSection, false},
};

// The order in which missing sections are reported.
constexpr size_t kMandatoryCheckOrder[] = {
    kRowMacAddress,
    kRowSerialNumber,
    kRowString,
    kRowID,
    kRowPower,
    kRowGPIOPME0,
    kRowGPIOPME1,
    kRowLEDConfig0,
    kRowLEDConfig1,
    kRowLEDConfig2,
    kRowLEDBehaviorConfig,
    kRowGPIOConfig,
    kRowConfigFlags0,
    kRowPMEWUFConfiguration,
    kRowInterruptPollInterval,
};

// The result points into line and is valid only while line is unchanged; a line of blanks gives an
// empty view.
std::string_view FromFirstNonBlank(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    return std::string_view(line).substr(i);
}

const LanIniSection* FindSection(std::string_view name) {
    for (const LanIniSection& s : kSections)
        if (name == s.name) return &s;
    return nullptr;
}

constexpr uint32_t kUsb2ExtLpm = 1u << 1;  // of USB2ExtAttributes

bool CheckLpmAgreement(const LanIniSettings& s) {
    if (!s.USB2ExtAttributes) return true;
    const char* const mismatch =
        "The LPM setting in the ConfigFlags0Override and LPM setting in USB2ExtAttributes do not match\n";
    const bool extLpm = (*s.USB2ExtAttributes & kUsb2ExtLpm) != 0;
    // Without an override LPM counts as on: attributes of 0x2 have bit 1 set and pass, 0x4 are
    // refused.
    if (!s.ConfigFlags0Override) {
        if (extLpm) return true;
        return RefuseInput(
            "By default LPM is set. This LMP setting do not match with the USB2ExtAttributes LPM setting\n");
    }
    const bool flagsLpm = (*s.ConfigFlags0Override & kLpmEnable) != 0;
    return extLpm == flagsLpm || RefuseInput(mismatch);
}

}  // namespace

std::span<const LanIniSection> LanIniSectionTable() { return kSections; }

int read_ini_line(IniFile& file, std::string& line) {
    line.clear();
    const size_t size = file.bytes.size();
    while (file.pos < size) {
        // Set anew for skipped lines too, so it ends at the line returned and read_section_keys
        // can go back to a header.
        file.lineStart = file.pos;
        size_t end = file.pos;
        while (end < size && file.bytes[end] != '\n') ++end;
        const bool terminated = end < size;
        std::string text(file.bytes.begin() + static_cast<std::ptrdiff_t>(file.pos),
                         file.bytes.begin() + static_cast<std::ptrdiff_t>(end));
        file.pos = terminated ? end + 1 : end;
        if (terminated && !text.empty() && text.back() == '\r') text.pop_back();
        // Only an empty line or a '#' in the first column is skipped; a line of spaces or an
        // indented '#' reaches the caller.
        if (text.empty() || text[0] == '#') continue;
        line = std::move(text);
        // A last line without a line feed comes with -2 and its text, so a caller that wants its
        // key must look at line before stopping.
        return terminated ? 0 : -2;
    }
    return -2;
}

bool is_section_header(const std::string& line) {
    const std::string_view text = FromFirstNonBlank(line);
    return !text.empty() && text.front() == '[' && text.back() == ']';
}

int read_ini_text(std::span<const uint8_t> bytes, LanAdapterRecord& record) {
    IniFile file;
    file.bytes.assign(bytes.begin(), bytes.end());
    std::string line;
    for (;;) {
        // A header on a last line without a line feed is not read.
        if (read_ini_line(file, line) != 0) return 0;
        if (!is_section_header(line)) continue;
        const LanIniSection* section = FindSection(FromFirstNonBlank(line));
        if (!section) continue;  // its lines are passed over up to the next header
        // A handler that uses read_section_keys stops in front of the next header, so the next
        // round of this loop finds it.
        if (section->handler(file, record) < 0) return -1;
    }
}

int read_ini_file(const char* path, LanAdapterRecord& record) {
    // An empty file holds no section: the check that follows names every missing one.
    if (IsEmptyFile(path)) return 0;
    // One byte more than the limit: a file that fills it is known to be too large, where a buffer
    // of exactly the limit could not tell.
    std::vector<uint8_t> bytes(kMaxIniFileBytes + 1);
    uint32_t got = 0;
    if (!ReadBinfile(path, bytes.data(), kMaxIniFileBytes + 1, &got)) {
        // A missing file and an unreadable one both end here; the attributes decide which message
        // fits.
        RefuseInput(StringPrintf(GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES
                                     ? "The file %s is not found"
                                     : "The file %s is empty or cannot be read",
                                 path));
        return -1;
    }
    if (got > kMaxIniFileBytes) {
        RefuseInput(StringPrintf("The file %s is larger than %u bytes", path, kMaxIniFileBytes));
        return -1;
    }
    // Cuts off the unused zero bytes, which would otherwise be parsed as part of the last line.
    bytes.resize(got);
    return read_ini_text(bytes, record);
}

int check_required_sections(LanAdapterRecord& record) {
    const LanIniSettings& s = record.settings;
    int result = 0;
    for (size_t row : kMandatoryCheckOrder) {
        // The loop goes on after a missing section, so one run names them all. The LPM check below
        // runs in either case.
        if (s.sectionValid[row]) continue;
        RefuseInput(StringPrintf("Missing %s section in the ini file\n", kSections[row].name));
        result = -1;
    }
    if (!CheckLpmAgreement(s)) result = -1;
    return result;
}

int check_otp_signature(LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    if (s.OtpSignature == 0) {
        // 0 means that no signature was set. An otpOffset of 0x101 then selects the second
        // configuration, and other offsets, such as 0, the first.
        s.OtpSignature = s.otpOffset == 0x101 ? kImageSignatureOtpSecond : kImageSignatureOtpFirst;
        return 0;
    }
    // The first signature is accepted only with otpOffset 0. The second one on an empty OTP is
    // just logged and still returns 0.
    if (s.OtpSignature == kImageSignatureOtpFirst && s.otpOffset != 0) {
        RefuseInput("OTP Signature provided through ini file is 0xF3 but OTP is not empty\n");
        return -1;
    }
    if (s.OtpSignature == kImageSignatureOtpSecond && s.otpOffset == 0)
        WriteLog(0, "%s",
                 "OTP empty, The Signature provided through ini file is 0xF7 hence skipping first 256 bytes\n");
    return 0;
}
