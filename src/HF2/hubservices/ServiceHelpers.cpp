/*
 * Small helpers for paths, text and bits that keep no state between calls. Bad input is answered
 * through the return value, as false or an empty optional.
 */
#include "src/HF2/hubservices/ServiceHelpers.h"

#include <cstring>

#include "src/HF2/hubaccess/base/DbgLog.h"

std::string GetWorkingDir() { return GetWorkingDirectory() + "\\"; }

int CountBits16(uint16_t value) {
    int bits = 0;
    while (value != 0) {
        // Clears the lowest one bit, so the loop runs once per set bit: 0x0C becomes 0x08, then 0,
        // giving 2.
        value = static_cast<uint16_t>(value & (value - 1));
        ++bits;
    }
    return bits;
}

bool AsciiToUtf16Le(const char* source, size_t count, std::span<uint8_t> out) {
    // Halving the room instead of doubling count keeps a huge count from overflowing past the
    // test.
    if (count > out.size() / 2 || (count != 0 && !source)) return false;
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = static_cast<uint8_t>(source[i]);
        out[2 * i + 1] = 0x00;
    }
    return true;
}

bool HasExtension(const char* path, const char* extension) {
    if (!path || !extension) return false;
    const char* dot = std::strrchr(path, '.');
    return dot && std::strcmp(dot + 1, extension) == 0;
}

std::optional<uint32_t> ParseHexNumber(std::string_view text, bool* wide) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    if (text.empty()) return std::nullopt;
    uint32_t value = 0;
    bool over = false;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        // Tested before the shift drops the top digit: "123456789" sets over and leaves
        // 0x23456789, while leading zeros never set it.
        over = over || (value >> 28) != 0;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    if (wide) *wide = over;
    return value;
}
