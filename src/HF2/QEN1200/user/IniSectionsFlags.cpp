/*
 * Reads the wake-up filter section and the ConfigFlags sections 0 to 5 into record.settings. Each
 * handler builds a table of key rules over the fields and lets read_section_keys pass the
 * section's lines through it, giving up with -1 when a value was refused. Checks that need the
 * whole section, such as missing keys and ranges, come after that, and EndSection turns their
 * outcome into the result. Sections 1 to 5 differ only in number, row and field, so they share one
 * helper.
 */
#include <string>

#include "src/HF2/QEN1200/user/IniSectionCourse.h"
#include "src/HF2/QEN1200/user/IniSections.h"
#include "src/HF2/QEN1200/user/IniValueForms.h"
#include "src/HF2/hubaccess/base/DbgLog.h"

namespace {

// The caller must pass row, n and field of the same section, since nothing here ties them
// together: n only forms the key and its message, field receives the value and row goes to
// EndSection. With n = 3 the key is ConfigFlags3Override. The key is optional, so a section
// without it passes.
int ReadConfigFlagsOverride(IniFile& file, LanAdapterRecord& record, size_t row, int n,
                            std::optional<uint32_t>& field) {
    LanIniSettings& s = record.settings;
    const std::string key = "ConfigFlags" + std::to_string(n) + "Override";
    const std::string message = "Invalid " + key + ", should be in the form '0xFFFFFFFF'\n";
    // The 10 characters include the prefix: 0xFFFFFFFF is 0x and eight digits, a full 32-bit word.
    const IniKeyRule rules[] = {HexKey(s, key.c_str(), 10, field, message)};
    if (!read_section_keys(file, rules)) return -1;
    return EndSection(s, row, true);
}

}  // namespace

int ReadWakeFilterSection(IniFile& file, LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    const IniKeyRule rules[] = {
        DecimalKey(s, "FilterAddressType", 1, s.FilterAddressType, "Invalid FilterAddressType (0 - 2)\n"),
        DecimalKey(s, "FilterPatternOffset", 3, s.FilterPatternOffset, "Invalid FilterPatternOffset (0 - 255)\n"),
        // A CRC-16 has four hexadecimal digits.
        HexKey(s, "FilterCRC", 6, s.FilterCRC, "Invalid FilterCRC.\n"),
        {"FilterMaskPattern",
         [&s](std::string_view v) {
             // The text is taken as it stands; parse_filter_pattern judges it once the section has
             // been read.
             s.FilterMaskPattern = std::string(v);
             MarkPresent(s, "FilterMaskPattern");
             return true;
         }},
    };
    if (!read_section_keys(file, rules)) return -1;
    bool ok = CheckMax(s, "FilterAddressType", s.FilterAddressType, 2, "The field FilterAddressType range (0 - 2).\n");
    // With &= this check runs even when the one before failed, so both messages can appear in one
    // run; && would stop at the first.
    ok &= CheckMax(s, "FilterPatternOffset", s.FilterPatternOffset, 255, "Invalid FilterPatternOffset (0 - 255)\n");
    // The pattern is parsed only if its key was read, so a missing key gives just the
    // missing-field message.
    if (!RequireKey(s, "FilterMaskPattern")) {
        ok = false;
    } else if (!parse_filter_pattern(s)) {
        ok = RefuseValue("FilterMaskPattern validation failed\n");
    }
    return EndSection(s, kRowPMEWUFConfiguration, ok);
}

int ReadConfigFlags0Section(IniFile& file, LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    const IniKeyRule rules[] = {
        DecimalKey(s, "SWModeSuspendNSelect", 1, s.SWModeSuspendNSelect,
                   "Invalid SWModeSuspendNSelect or out of range (0-3)\n"),
        FlagKey(s, "SWModePolarity", s.SWModePolarity, "Invalid SWModePolarity (range 0-1)\n"),
        FlagKey(s, "RemoteWakeupEnable", s.RemoteWakeupEnable, "Invalid RemoteWakeupEnable (range 0-1)\n"),
        FlagKey(s, "SelfPower", s.SelfPower, "Invalid SelfPower (range 0-1)\n"),
        HexKey(s, "ConfigFlags0Override", 10, s.ConfigFlags0Override,
               "Invalid ConfigFlags0Override, should be in the form '0xFFFFFFFF'\n"),
    };
    if (!read_section_keys(file, rules)) return -1;
    bool ok = true;
    // With the override the image takes it whole, so its parts may be left out.
    if (!s.ConfigFlags0Override) {
        // The reader limits the number of digits, not the range: SWModeSuspendNSelect = 7 is one
        // digit, is stored, and fails here against 3. The flags work the same way, with 1 as their
        // limit.
        ok &= CheckMax(s, "SWModeSuspendNSelect", s.SWModeSuspendNSelect, 3, "Invalid value for PortSwap(range 0-3)\n");
        ok &= CheckMax(s, "SWModePolarity", s.SWModePolarity, 1, "Invalid value for SWModePolarity(range 0-1)\n");
        ok &= CheckMax(s, "RemoteWakeupEnable", s.RemoteWakeupEnable, 1,
                       "Invalid value for RemoteWakeupEnable(range 0-1)\n");
        ok &= CheckMax(s, "SelfPower", s.SelfPower, 1, "Invalid value for SelfPower(range 0-1)\n");
    }
    return EndSection(s, kRowConfigFlags0, ok);
}

int ReadConfigFlags1Section(IniFile& file, LanAdapterRecord& record) {
    return ReadConfigFlagsOverride(file, record, kRowConfigFlags1, 1, record.settings.ConfigFlags1Override);
}
int ReadConfigFlags2Section(IniFile& file, LanAdapterRecord& record) {
    return ReadConfigFlagsOverride(file, record, kRowConfigFlags2, 2, record.settings.ConfigFlags2Override);
}
int ReadConfigFlags3Section(IniFile& file, LanAdapterRecord& record) {
    return ReadConfigFlagsOverride(file, record, kRowConfigFlags3, 3, record.settings.ConfigFlags3Override);
}
int ReadConfigFlags4Section(IniFile& file, LanAdapterRecord& record) {
    return ReadConfigFlagsOverride(file, record, kRowConfigFlags4, 4, record.settings.ConfigFlags4Override);
}
int ReadConfigFlags5Section(IniFile& file, LanAdapterRecord& record) {
    return ReadConfigFlagsOverride(file, record, kRowConfigFlags5, 5, record.settings.ConfigFlags5Override);
}
