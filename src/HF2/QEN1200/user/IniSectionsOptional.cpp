/*
 * Reads the optional sections: the OTP signature, the LTM BELT values, the test bus words and the
 * USB extension attributes. None of their keys is required, so an empty section can pass, and most
 * handlers only describe their keys in a table and leave the work to ReadHexSection. The OTP
 * handler adds a check of the final value, and the LTM BELT handler records that at least one
 * value was given. Fields whose key is absent are left untouched.
 */
#include <string>
#include <vector>

#include "src/HF2/QEN1200/user/IniSectionCourse.h"
#include "src/HF2/QEN1200/user/IniSections.h"
#include "src/HF2/QEN1200/user/IniValueForms.h"

namespace {

// One key of a hexadecimal section. chars is the width with the 0x included, so '0x0000' is 6.
// field refers into the record's settings, and being optional it can stay empty when the key is
// not given.
struct HexField {
    const char* key;
    int chars;
    std::optional<uint32_t>& field;
    const char* invalid;
};

// An optional section of hexadecimal values only: no end checks.
int ReadHexSection(IniFile& file, LanIniSettings& s, size_t row, std::span<const HexField> keys) {
    std::vector<IniKeyRule> rules;
    // HexKey keeps its own copies of the key and message, but it writes through the field
    // reference, so the settings must outlive the rules.
    for (const HexField& k : keys) rules.push_back(HexKey(s, k.key, k.chars, k.field, k.invalid));
    if (!read_section_keys(file, rules)) return -1;
    return EndSection(s, row, true);
}

}  // namespace

int ReadOtpConfigSection(IniFile& file, LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    const char* const invalid = "Invalid OtpSignature, should be '0xF3' or '0xF7'\n";
    const IniKeyRule rules[] = {
        {"OtpSignature",
         [&s, invalid](std::string_view v) {
             uint32_t n = 0;
             // Six characters hold 0x and four digits, so the value is at most 0xFFFF and fits the
             // signed field. The reader checks only the form; which signatures are allowed is
             // decided after the section is read.
             if (!parse_hex_text(v, 6, n)) return RefuseValue(invalid);
             s.OtpSignature = static_cast<int32_t>(n);
             MarkPresent(s, "OtpSignature");
             return true;
         }},
    };
    if (!read_section_keys(file, rules)) return -1;
    // 0xDEAD is refused too: it would give the image a second configuration's pointers while
    // programming writes it as a first configuration.
    const int32_t sig = s.OtpSignature;
    // Zero counts as known too, so it passes alongside the two signatures.
    const bool known = sig == 0 || sig == kImageSignatureOtpFirst || sig == kImageSignatureOtpSecond;
    // The || calls RefuseValue only for an unknown signature, so the message is logged only then,
    // and its false becomes the outcome.
    return EndSection(s, kRowOtpConfig, known || RefuseValue(invalid));
}

int ReadLtmBeltSection(IniFile& file, LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    // These fields are plain numbers with no empty state, unlike the optionals in HexField, so
    // this section cannot use ReadHexSection.
    struct Value {
        const char* key;
        uint32_t& field;
    };
    const Value values[] = {
        {"LTMBELTIdle0", s.LTMBELTIdle0},         {"LTMBELTIdle1", s.LTMBELTIdle1},
        {"LTMBELTActive0", s.LTMBELTActive0},     {"LTMBELTActive1", s.LTMBELTActive1},
        {"LTMBELTInActive0", s.LTMBELTInActive0}, {"LTMBELTInActive1", s.LTMBELTInActive1},
    };
    std::vector<IniKeyRule> rules;
    for (const Value& v : values) {
        IniKeyRule rule =
            HexKey(s, v.key, 10, v.field, std::string("Invalid ") + v.key + ", should be in the '0xFFFFFFFF' format\n");
        // Wraps the HexKey reader to add one side effect. The inner reader is copied into the
        // lambda because rule ends with each pass of the loop.
        rules.push_back({v.key, [&s, read = rule.read](std::string_view text) {
                             if (!read(text)) return false;
                             // Set only after a valid value, and by whichever key comes first; one
                             // flag stands for all six fields. A section without any of these keys
                             // leaves it as it was.
                             s.ltmBeltGiven = true;
                             return true;
                         }});
    }
    if (!read_section_keys(file, rules)) return -1;
    return EndSection(s, kRowLTMBELTConfig, true);
}

int ReadCommonTestBusSection(IniFile& file, LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    const HexField keys[] = {
        {"CommonTestBusIn", 10, s.CommonTestBusIn, "Invalid CommonTestBusIn, should be in the '0xFFFFFFFF' format\n"},
    };
    return ReadHexSection(file, s, kRowCommonTestBusConfig, keys);
}

int ReadUsbTestSection(IniFile& file, LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    // The widths differ by key: '0x00' takes 4 characters, '0x0000' 6 and a full 32-bit word 10.
    const HexField keys[] = {
        {"USB3PllTestBusIn", 6, s.USB3PllTestBusIn, "Invalid USB3PllTestBusIn, should be in the '0x0000' format\n"},
        {"USB2AFETestBusIn", 4, s.USB2AFETestBusIn, "Invalid USB2AFETestBusIn, should be in the '0x00' format\n"},
        {"USB3AFETestBusIn0", 10, s.USB3AFETestBusIn0,
         "Invalid USB3AFETestBusIn0, should be in the '0x00000000' format\n"},
        {"USB3AFETestBusIn1", 10, s.USB3AFETestBusIn1,
         "Invalid USB3AFETestBusIn1, should be in the '0x00000000' format\n"},
    };
    return ReadHexSection(file, s, kRowUSBTestConfig, keys);
}

int ReadUsb2ExtensionSection(IniFile& file, LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    const HexField keys[] = {
        {"USB2ExtAttributes", 10, s.USB2ExtAttributes, "Invalid USB2ExtAttributes, should be in the '0x00' format\n"},
    };
    return ReadHexSection(file, s, kRowUSB2ExtensionConfig, keys);
}

int ReadUsb3ExtensionSection(IniFile& file, LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    // Widths again count the prefix: 3 characters leave one hexadecimal digit, and the 5 of
    // U2DevExitLatency leave three, up to 0xFFF.
    const HexField keys[] = {
        {"SpeedsSupported", 3, s.SpeedsSupported, "Invalid SpeedsSupported, should be in the '0x0' format\n"},
        {"FunctionalitySupport", 3, s.FunctionalitySupport,
         "Invalid FunctionalitySupport, should be in the '0x0' format\n"},
        {"U1DevExitLatency", 3, s.U1DevExitLatency, "Invalid U1DevExitLatency, should be in the '0x0' format\n"},
        {"U2DevExitLatency", 5, s.U2DevExitLatency, "Invalid U2DevExitLatency, should be in the '0x000' format\n"},
    };
    return ReadHexSection(file, s, kRowUSB3ExtensionConfig, keys);
}
