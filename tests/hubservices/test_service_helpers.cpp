/*
 * Checks the small service helpers for counting bits, widening text to UTF-16LE and finding the
 * working directory. The first two are called directly on fixed inputs, the last in a child
 * process started in a temporary directory.
 */
#include <gtest/gtest.h>

#include <array>

#include "src/HF2/hubservices/ServiceHelpers.h"
#include "tests/hubservices/BlockCodec.h"
#include "tests/support/TestSupport.h"

using namespace hf2test;

namespace {

TEST(Helpers, CountBits16) {
    const std::pair<uint16_t, int> cases[] = {{0x0000, 0}, {0x0001, 1},  {0x00F0, 4}, {0x8000, 1},
                                              {0x00FF, 8}, {0xFFFF, 16}, {0x0C00, 2}, {0xA5A5, 8}};
    for (auto [value, bits] : cases) EXPECT_EQ(CountBits16(value), bits) << std::hex << value;
}

TEST(Helpers, AsciiToUtf16Le) {
    std::array<uint8_t, 6> out{};
    // 0xEE marks bytes the helper does not touch: two characters fill four of the six bytes and
    // the last two keep the mark.
    out.fill(0xEE);
    ASSERT_TRUE(AsciiToUtf16Le("AB", 2, out));
    EXPECT_EQ(ToHex(Bytes(out.begin(), out.end())), "41 00 42 00 EE EE");

    // Bytes above 0x7F are taken as they are, without code-page translation; count rules, not the NUL.
    out.fill(0xEE);
    ASSERT_TRUE(AsciiToUtf16Le("\xE9\0Z", 3, out));
    EXPECT_EQ(ToHex(Bytes(out.begin(), out.end())), "E9 00 00 00 5A 00");

    out.fill(0xEE);
    EXPECT_FALSE(AsciiToUtf16Le("ABCD", 4, out)) << "8 bytes do not fit in 6";
    EXPECT_EQ(ToHex(Bytes(out.begin(), out.end())), "EE EE EE EE EE EE") << "nothing written";
    EXPECT_TRUE(AsciiToUtf16Le(nullptr, 0, out));
}

TEST(Helpers, GetWorkingDirEndsWithOneBackslash) {
    TempDir dir;
    const auto r = RunInChild([] { std::printf("%s", GetWorkingDir().c_str()); }, dir.path());
    HF2_EXPECT_CHILD_PASSES(r);
    std::string expected = "C:" + dir.path() + "\\";
    for (char& ch : expected)
        if (ch == '/') ch = '\\';
    EXPECT_EQ(r.out, expected);
}

}  // namespace
