#pragma once
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// The formats of C99 (%zu among them) on every target: the Windows build's run-time formats them
// too, where gcc's plain printf would mean the system's older one there; clang has no gnu_printf
// and checks C99's under printf.
#if defined(__clang__)
#define HF2_PRINTF_FORMAT(string, first) __attribute__((format(printf, string, first)))
#else
#define HF2_PRINTF_FORMAT(string, first) __attribute__((format(gnu_printf, string, first)))
#endif

// A blank within a line of a text file: a space or a tab.
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// printf into a string of any length. Most texts fit a line: those are formatted once, into a
// buffer on the stack; a longer one is formatted again into a string of its length.
inline std::string StringPrintf(const char* format, ...) HF2_PRINTF_FORMAT(1, 2);
inline std::string StringPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char line[512];
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::string out;
    if (n > 0 && static_cast<size_t>(n) < sizeof line) {
        out.assign(line, static_cast<size_t>(n));
    } else if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return out;
}

// Copies text into a fixed field, cut so that it always ends with its NUL. As "%s" would, the text
// ends at its first NUL; the field's bytes after the NUL are left as they are.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
    static_assert(N > 0);
    const size_t n = std::min(std::strlen(text.c_str()), N - 1);
    std::memcpy(field, text.c_str(), n);
    field[n] = '\0';
}
