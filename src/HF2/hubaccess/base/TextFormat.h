#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

// printf into a string of any length.
inline std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string StringPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return out;
}

// Copies text into a fixed field, cut so that it always ends with its NUL.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}
