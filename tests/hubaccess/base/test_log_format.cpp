/*
 * Compares FormatLogText with the C library's vsnprintf by giving both the same format and
 * arguments and comparing the whole buffers.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "src/HF2/hubaccess/base/LogFormat.h"

namespace {

struct Texts {
    std::string ours, library;
};

// What FormatLogText and vsnprintf leave in a buffer of size bytes, with the bytes after it, which
// neither may touch.
Texts Both(size_t size, const char* format, ...) {
    // Four spare bytes beyond size reveal a write past the end; for size 0 the whole buffer must
    // stay 'x'.
    std::vector<char> ours(size + 4, 'x'), library(size + 4, 'x');
    va_list args, copy;
    va_start(args, format);
    // A va_list cannot be used again after a function has read from it, so the second formatter
    // needs its own copy.
    va_copy(copy, args);
    FormatLogText(ours.data(), size, format, args);
    std::vsnprintf(library.data(), size, format, copy);
    va_end(copy);
    va_end(args);
    return {std::string(ours.begin(), ours.end()), std::string(library.begin(), library.end())};
}

TEST(LogFormat, WritesWhatVsnprintfWrites) {
    // Typed as const char* because a bare nullptr would not pass through "..." as a char pointer.
    const char* const none = nullptr;
    // Size includes the terminating null: 123456 in 4 bytes leaves "123".
    const struct {
        const char* name;
        Texts texts;
    } cases[] = {
        {"plain text", Both(64, "No valid key entry's present in the INI file")},
        {"text", Both(64, "get_usb_hubs(): %s", "{\"Index\":\"0\"}")},
        {"null text", Both(64, "name %s.", none)},
        {"numbers", Both(64, "%d %d %d %d %d", 0, 7, -1, INT_MIN, INT_MAX)},
        {"percent", Both(64, "100%% of %s", "it")},
        {"mixed", Both(64, "hub %d: %s, %d%%", 3, "open", -42)},
        {"cut text", Both(6, "abcdefgh")},
        {"cut in a conversion", Both(4, "%d", 123456)},
        {"cut in a text", Both(9, "at %s", "a longer text")},
        {"one byte", Both(1, "anything %d", 5)},
        {"no room", Both(0, "anything %s", "at all")},
        {"width goes to the library", Both(64, "%04x %5s %u", 0x1du, "ab", 4000000000u)},
        {"an unknown conversion after plain ones", Both(64, "%s %d %x", "a", 1, 255u)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.texts.ours, c.texts.library) << c.name;
}

}  // namespace
