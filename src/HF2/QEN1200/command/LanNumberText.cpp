/*
 * Turns a whole text into a decimal or hexadecimal number. Both readers collect digits in a local
 * value, give up at the first wrong character or past a fixed limit, and write the output only
 * after the range check.
 */
#include "src/HF2/QEN1200/command/LanNumberText.h"

#include <cctype>

bool ReadWholeDecimal(const std::string& text, int64_t minimum, int64_t maximum, int64_t& value) {
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative || (!text.empty() && text[0] == '+')) i = 1;
    // An empty text or a lone sign has no digits and is refused.
    if (i == text.size()) return false;
    // Far enough past any range asked for to stop before the 64-bit value could wrap.
    constexpr int64_t kLimit = int64_t{1} << 40;
    int64_t n = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        n = n * 10 + (text[i] - '0');
        if (n > kLimit) return false;
    }
    if (negative) n = -n;
    if (n < minimum || n > maximum) return false;
    value = n;
    return true;
}

bool ReadWholeHex(const std::string& text, uint64_t maximum, uint64_t& value) {
    size_t i = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) i = 2;
    if (i == text.size()) return false;
    constexpr uint64_t kLimit = uint64_t{1} << 40;
    uint64_t n = 0;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isxdigit(c)) return false;
        // Upper and lower case count alike: "1F" gives 1, then 1 * 16 + 15 = 31.
        n = n * 16 + static_cast<uint64_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
        if (n > kLimit) return false;
    }
    if (n > maximum) return false;
    value = n;
    return true;
}
