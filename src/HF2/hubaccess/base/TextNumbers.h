#pragma once
// strtol and strtoul as the Windows program has them, whose long is 32 bits wide, in every build:
// on Linux long has 64, and a text beyond 32 bits would read as another number there. The text is
// read as wide as it goes; what lies outside 32 bits gives msvcrt's answer and ERANGE (measured on
// Wine): strtol the nearer end of its range, strtoul its maximum, or 1 for a negative text (the
// maximum negated, as msvcrt does).
#include <cerrno>
#include <cstdint>
#include <cstdlib>

inline int32_t Strtol32(const char* text, char** end, int base) {
    const long long v = std::strtoll(text, end, base);
    if (v > INT32_MAX || v < INT32_MIN) {
        errno = ERANGE;
        return v > 0 ? INT32_MAX : INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

inline uint32_t Strtoul32(const char* text, char** end, int base) {
    const long long v = std::strtoll(text, end, base);
    if (v > static_cast<long long>(UINT32_MAX) || v < -static_cast<long long>(UINT32_MAX)) {
        errno = ERANGE;
        return v > 0 ? UINT32_MAX : 1;
    }
    // A negative text gives its value negated modulo 2^32, as the C library's strtoul does.
    return static_cast<uint32_t>(v);
}
