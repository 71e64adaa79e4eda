/*
 * Turns the text of ini lines into checked values for the section handlers. find_key_value
 * isolates what follows the '=' of one key, and that text then goes to the parse function for its
 * form. The number and MAC parsers build their result in a local and store it only after the last
 * check. parse_flag and parse_filter_pattern work on the shared LanIniSettings instead: the first
 * also records a mark for its key, the second takes its text from settings.FilterMaskPattern,
 * which must be filled beforehand.
 */
#include "src/HF2/QEN1200/user/IniValueForms.h"

#include <string>

#include "src/HF2/QEN1200/user/InputRefusal.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

namespace {

// Answers -1 for a character that is no digit, so callers test the sign before they combine
// digits.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool HasHexPrefix(std::string_view text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// The hexadecimal digits after the prefix, up to a blank; false for no digit or any other character.
bool HexDigits(std::string_view word, uint32_t& value) {
    if (!HasHexPrefix(word) || word.size() == 2) return false;  // "0x" alone is not a number
    uint32_t v = 0;
    for (char c : word.substr(2)) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        // Each digit moves the earlier ones up four bits: "0x1A" gives 1, then 1 << 4 | 10 = 26. A
        // ninth digit would push the first out of the 32 bits, so the length limit is left to the
        // callers.
        v = v << 4 | static_cast<uint32_t>(d);
    }
    value = v;
    return true;
}

}  // namespace

std::optional<std::string_view> find_key_value(std::string_view line, std::string_view key) {
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    // i is at most line.size() here, which compare accepts, and a line too short for the key
    // simply compares unequal.
    if (line.compare(i, key.size(), key) != 0) return std::nullopt;
    i += key.size();
    while (i < line.size() && IsBlank(line[i])) ++i;
    // Requiring '=' after the key and its blanks also rejects longer names: for the key "usb2vid",
    // a line "usb2vidx = 1" matches the prefix but stops here at 'x'.
    if (i >= line.size() || line[i] != '=') return std::nullopt;
    ++i;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) return std::nullopt;
    // The result is a view into line, trailing blanks included, and is valid only as long as the
    // caller's text is.
    return line.substr(i);
}

std::string_view cut_at_blank(std::string_view text) {
    size_t n = 0;
    while (n < text.size() && !IsBlank(text[n])) ++n;
    return text.substr(0, n);
}

bool parse_decimal_text(std::string_view text, int maxDigits, int32_t& value) {
    const std::string_view word = cut_at_blank(text);
    // Keep maxDigits at 9 or below: nine digits reach 999999999, which fits an int32_t, while ten
    // could overflow the sum below.
    if (word.empty() || word.size() > static_cast<size_t>(maxDigits)) return false;
    int32_t v = 0;
    for (char c : word) {
        // Signs are refused too, so a parsed value is never negative.
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

bool parse_hex_text(std::string_view text, int maxChars, uint32_t& value) {
    const std::string_view word = cut_at_blank(text);
    // The limit counts the prefix, so 10 characters allow the eight digits that fill 32 bits.
    if (word.size() > static_cast<size_t>(maxChars)) return false;
    return HexDigits(word, value);
}

bool parse_hex16(std::string_view text, uint16_t& value) {
    // Measured before the cut at a blank, so trailing blanks count: "0x1234" passes, the same text
    // with one blank after it does not. Six characters leave at most four digits, so the cast
    // below loses nothing.
    if (text.size() > 6) return false;
    uint32_t v = 0;
    if (!HexDigits(cut_at_blank(text), v)) return false;
    value = static_cast<uint16_t>(v);
    return true;
}

bool parse_mac_text(std::string_view text, MacAddress& mac) {
    // Six pairs and five separators make 17 characters, so the indexing below needs no further
    // bounds checks.
    if (text.size() != 17) return false;
    MacAddress out{};
    for (size_t b = 0; b < out.size(); ++b) {
        const size_t at = b * 3;
        const int hi = HexDigit(text[at]);
        const int lo = HexDigit(text[at + 1]);
        if (hi < 0 || lo < 0) return false;
        // The last pair has no separator; testing one there would read index 17, past the text.
        // Each separator is tested by itself, so ':' and '-' may be mixed.
        if (b + 1 < out.size() && text[at + 2] != ':' && text[at + 2] != '-') return false;
        out[b] = static_cast<uint8_t>(hi << 4 | lo);
    }
    mac = out;
    return true;
}

bool is_valid_mac(const MacAddress& mac) {
    // Bit 0 of the first byte marks a group address, which covers broadcast FF:FF:FF:FF:FF:FF as
    // well.
    if (mac[0] & 0x01) return false;
    for (uint8_t b : mac)
        if (b != 0) return true;
    return false;
}

bool parse_flag(std::string_view text, std::string_view key, const char* rangeMessage, LanIniSettings& settings,
                int32_t& value) {
    int32_t v = 0;
    // One digit at most, so "10" fails here while 2 to 9 pass and are stored.
    if (!parse_decimal_text(text, 1, v)) {
        DirectText((std::string("ERROR: ") + rangeMessage).c_str());
        settings.keyMarks[std::string(key)] = 2;
        return false;
    }
    value = v;
    settings.keyMarks[std::string(key)] = 1;
    return true;
}

// Writes straight into settings.filterPattern, so after a false answer the array may hold the
// pairs read so far.
bool parse_filter_pattern(LanIniSettings& settings) {
    const std::string& text = settings.FilterMaskPattern;
    settings.filterPattern.fill(0);  // a section read twice leaves nothing of the earlier pattern
    bool ok = true;
    size_t count = 0;
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    while (i < text.size()) {
        // Tested before the store, so the index stays inside the array; blanks after the last
        // permitted pair do not count as another one.
        if (count == kFilterPatternSize) {
            RefuseInput("FilterMaskPattern contains more than 128 bytes\n");
            return false;
        }
        const int hi = HexDigit(text[i]);
        const int lo = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        if (hi < 0 || lo < 0) {
            RefuseInput("Not hex digit for pattern\n");
            // A bad pair does not end the loop, so later bad pairs are reported in the same run.
            // Its byte stays 0 and it still takes up a position.
            ok = false;
        } else {
            settings.filterPattern[count] = static_cast<uint8_t>(hi << 4 | lo);
        }
        ++count;
        // With a single digit at the end this steps one past the text; the bounds tests that
        // follow then end the loop.
        i += 2;
        // Pairs must be set apart by blanks: in "1A1B" the '1' after the first pair ends the
        // parse.
        if (i < text.size() && !IsBlank(text[i])) {
            RefuseInput("The pattern should be in the format \"1A 1B 1C 1D 1E 1D 1F 2A....\"\n");
            return false;
        }
        while (i < text.size() && IsBlank(text[i])) ++i;
    }
    return ok;
}
