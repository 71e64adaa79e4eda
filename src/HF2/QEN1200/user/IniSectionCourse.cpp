/*
 * Gives the section handlers their common course: read the keys by rules, check them, close the
 * section. The factories build rules that parse a value, store it in a settings field and record
 * the key in keyMarks. read_section_keys applies them line by line, after which RequireKey,
 * CheckMax and CheckFlagKeys test the marks and ranges. EndSection sets the sectionValid mark that
 * check_required_sections looks at.
 */
#include "src/HF2/QEN1200/user/IniSectionCourse.h"

#include <string>

#include "src/HF2/QEN1200/user/IniValueForms.h"
#include "src/HF2/QEN1200/user/InputRefusal.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

bool read_section_keys(IniFile& file, std::span<const IniKeyRule> rules) {
    bool valid = true;
    std::string line;
    for (;;) {
        const int r = read_ini_line(file, line);
        if (r == 0 && is_section_header(line)) {
            // Goes back to the header's start, since read_ini_text has to read it again to find
            // its handler.
            file.pos = file.lineStart;
            return valid;
        }
        for (const IniKeyRule& rule : rules) {
            const auto value = find_key_value(line, rule.key);
            if (!value) continue;
            // A bad value does not end the reading, so later faults of the section are reported
            // too. A key without a rule is ignored.
            if (!rule.read(*value)) valid = false;
            break;
        }
        // Tested after the rules, so that a key on a last line without a line feed still counts.
        if (r != 0) return valid;
    }
}

bool IsPresent(const LanIniSettings& s, std::string_view key) {
    const auto it = s.keyMarks.find(key);
    return it != s.keyMarks.end() && it->second == 1;
}

void MarkPresent(LanIniSettings& s, std::string_view key) { s.keyMarks[std::string(key)] = 1; }

bool RefuseValue(const char* message) { return RefuseInput(message); }

IniKeyRule DecimalKey(LanIniSettings& s, const char* key, int digits, int32_t& field, std::string invalid) {
    // The texts are copied into the rule, but s and field are held by reference and must outlive
    // it. A refused value leaves the field and its mark unchanged.
    return {key, [&s, key = std::string(key), digits, &field, invalid = std::move(invalid)](std::string_view v) {
                int32_t n = 0;
                if (!parse_decimal_text(v, digits, n)) return RefuseValue(invalid.c_str());
                field = n;
                MarkPresent(s, key);
                return true;
            }};
}

namespace {
template <typename Store>
IniKeyRule HexRule(LanIniSettings& s, const char* key, int chars, std::string invalid, Store store) {
    return {key, [&s, key = std::string(key), chars, invalid = std::move(invalid), store](std::string_view v) {
                uint32_t n = 0;
                if (!parse_hex_text(v, chars, n)) return RefuseValue(invalid.c_str());
                store(n);
                MarkPresent(s, key);
                return true;
            }};
}
}  // namespace

IniKeyRule HexKey(LanIniSettings& s, const char* key, int chars, uint16_t& field, std::string invalid) {
    // The cast keeps the low 16 bits, so chars must hold the value within them: 0x12345 would be
    // stored as 0x2345.
    return HexRule(s, key, chars, std::move(invalid), [&field](uint32_t n) { field = static_cast<uint16_t>(n); });
}

IniKeyRule HexKey(LanIniSettings& s, const char* key, int chars, uint32_t& field, std::string invalid) {
    return HexRule(s, key, chars, std::move(invalid), [&field](uint32_t n) { field = n; });
}

IniKeyRule HexKey(LanIniSettings& s, const char* key, int chars, std::optional<uint32_t>& field, std::string invalid) {
    // Storing fills the optional, so a field that is still empty differs from one given as 0.
    return HexRule(s, key, chars, std::move(invalid), [&field](uint32_t n) { field = n; });
}

IniKeyRule FlagKey(LanIniSettings& s, const char* key, int32_t& field, std::string consoleMessage) {
    return {key, [&s, key = std::string(key), &field, consoleMessage = std::move(consoleMessage)](std::string_view v) {
                return parse_flag(v, key, consoleMessage.c_str(), s, field);
            }};
}

IniKeyRule IncrementKey(LanIniSettings& s, const char* key, int32_t& field, const char* invalid, const char* zero,
                        const char* outOfRange) {
    // The key and messages are kept as bare pointers here, so they must outlive the rule, as
    // string literals do.
    return {key, [&s, key, &field, invalid, zero, outOfRange](std::string_view v) {
                int32_t n = 0;
                if (!parse_decimal_text(v, 3, n)) return RefuseValue(invalid);
                // Zero is refused only when a message for it is given. 255 is the largest value
                // stored; 256 gets the outOfRange message.
                if (zero && n == 0) return RefuseValue(zero);
                if (n >= 256) return RefuseValue(outOfRange);
                field = n;
                MarkPresent(s, key);
                return true;
            }};
}

bool CheckMax(const LanIniSettings& s, const char* key, int32_t value, int32_t max, const std::string& message) {
    // The presence test comes first, because the value of a key that was not read says nothing. A
    // value equal to max passes.
    if (!RequireKey(s, key)) return false;
    if (value > max) return RefuseValue(message.c_str());
    return true;
}

bool RequireKey(const LanIniSettings& s, const char* key, const char* message) {
    return IsPresent(s, key) || RefuseInput(message);
}

bool RequireKey(const LanIniSettings& s, const char* key) {
    return IsPresent(s, key) || RefuseInput(StringPrintf("The field %s is missing\n", key));
}

bool CheckFlagKeys(const LanIniSettings& s, std::span<const char* const> keys, std::span<const int32_t* const> values) {
    bool ok = true;
    // The two spans run in parallel, so values needs an entry for each key. The loop goes on after
    // a fault to report the others.
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!RequireKey(s, keys[i])) {
            ok = false;
        } else if (*values[i] > 1) {
            ok = RefuseInput(StringPrintf("Invalid value for %s (range 0-1)\n", keys[i]));
        }
    }
    return ok;
}

int EndSection(LanIniSettings& s, size_t row, bool endChecksPassed) {
    // The mark stays unset on failure, and a handler that returns this -1 ends read_ini_text.
    if (!endChecksPassed) return -1;
    s.sectionValid[row] = true;
    return 0;
}
