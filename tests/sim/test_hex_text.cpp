// Bytes as hexadecimal text, against the same text written with snprintf: every length up to 300
// (nothing written before or past the text) and every byte value.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/HexText.h"

namespace {

std::string Printed(const std::vector<uint8_t>& bytes, const char* format) {
    std::string s;
    char cell[4];
    for (uint8_t b : bytes) {
        std::snprintf(cell, sizeof cell, format, b);
        s += cell;
    }
    return s;
}

TEST(HexText, MatchesPrintedTextForEveryLengthAndValue) {
    for (size_t n = 0; n <= 300; ++n) {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 97 + n * 13 + 0x5C);
        // Written into a guarded buffer: nothing may land before or past the text.
        std::string out(3 * n + 32, '~');
        char* at = out.data() + 16;
        char* end = sim::PutHexDigits(at, bytes.data(), n);
        ASSERT_EQ(end - at, static_cast<ptrdiff_t>(2 * n)) << n;
        EXPECT_EQ(std::string(at, end), Printed(bytes, "%02x")) << n;
        EXPECT_EQ(out.substr(0, 16), std::string(16, '~')) << n;
        EXPECT_EQ(out.substr(16 + 2 * n), std::string(n + 16, '~')) << n;

        out.assign(3 * n + 32, '~');
        end = sim::PutSpacedHex(at, bytes.data(), n);
        ASSERT_EQ(end - at, static_cast<ptrdiff_t>(3 * n)) << n;
        EXPECT_EQ(std::string(at, end), Printed(bytes, " %02X")) << n;
        EXPECT_EQ(out.substr(0, 16), std::string(16, '~')) << n;
        EXPECT_EQ(out.substr(16 + 3 * n), std::string(16, '~')) << n;
    }
    std::vector<uint8_t> all(256);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
    std::string out(3 * all.size(), '~');
    EXPECT_EQ(std::string(out.data(), sim::PutHexDigits(out.data(), all.data(), all.size())), Printed(all, "%02x"));
    EXPECT_EQ(std::string(out.data(), sim::PutSpacedHex(out.data(), all.data(), all.size())), Printed(all, " %02X"));
}

}  // namespace
