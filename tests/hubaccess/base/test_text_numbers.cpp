// The Windows program's strtol and strtoul in every build: the answers, range errors and ends that
// msvcrt gave on Wine for the same texts, above all those beyond 32 bits, where a 64-bit long
// would read another number.
#include <gtest/gtest.h>

#include <cerrno>

#include "src/HF2/hubaccess/base/TextNumbers.h"

namespace {

// One text with the answers of both functions, because they part ways on the same input:
// "80000000" in base 16 is out of range for Strtol32, which stops at 7FFFFFFF, but an ordinary
// value for Strtoul32.
struct NumberCase {
    const char* text;
    // 0 lets the prefix decide, so "-4294967296", having none, is read as decimal. Base 16 still
    // accepts a leading 0x.
    int base;
    // Held at the nearest limit when the number does not fit, never cut to its low 32 bits:
    // "100001D5C" gives the maximum and not 1D5C.
    int32_t strtolValue;
    // Whether errno is ERANGE afterwards. The limits themselves are no error: "-80000000" in base
    // 16 is exactly the minimum, and only "-80000001" sets it. A text without digits gives 0 and
    // no range error either.
    bool strtolRange;
    // A minus sign is allowed and negates modulo 2^32: "-1" gives FFFFFFFF, and "-2147483649"
    // gives 4294967296 - 2147483649 = 2147483647.
    uint32_t strtoulValue;
    // Decided by the digits before the sign is applied. "-FFFFFFFF" fits and gives 1 without an
    // error; "-100000000" does not fit, is held at FFFFFFFF and negated, and gives 1 with an
    // error. Only this flag tells the two apart.
    bool strtoulRange;
    // Blanks, sign, prefix and digits all count: "  +12" is 2 + 1 + 2 = 5 and "0x1FFFFFFFF" is 2 +
    // 9 = 11. Digits after the overflow are read too, so the 19-digit text is consumed whole. It
    // is 0 when no digit is found, with the end left at the start of the text.
    long consumed;  // characters read, the same for both
};
// The rows have no names and the suite is instantiated without a name generator, so GoogleTest
// numbers them; this output is what identifies a failing row. The quotes make the empty text and
// leading blanks visible.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.text << "\" base " << c.base; }

class WindowsLong : public ::testing::TestWithParam<NumberCase> {};

TEST_P(WindowsLong, AnswersAsMsvcrt) {
    const NumberCase& c = GetParam();
    char* end = nullptr;
    // A successful conversion does not reset errno, so an ERANGE from earlier would be taken for
    // this call's answer.
    errno = 0;
    EXPECT_EQ(Strtol32(c.text, &end, c.base), c.strtolValue);
    EXPECT_EQ(errno == ERANGE, c.strtolRange);
    EXPECT_EQ(end - c.text, c.consumed);
    // Cleared again between the calls: for "80000000" Strtol32 has just set ERANGE, and Strtoul32
    // must be seen not to.
    errno = 0;
    EXPECT_EQ(Strtoul32(c.text, &end, c.base), c.strtoulValue);
    EXPECT_EQ(errno == ERANGE, c.strtoulRange);
    EXPECT_EQ(end - c.text, c.consumed);
}

// Limits of the 32-bit long on Windows, spelled with fixed-width types because long has 64 bits on
// other platforms.
constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;

// The rows walk across the borders in both directions. Upwards in base 16, 7FFFFFFF is the last
// value that suits both functions, FFFFFFFF the last for Strtoul32, and 100000000 is too large for
// either. The negative rows do the same around -80000000 and -100000000. Numbers of 19 hexadecimal
// digits exceed 64 bits as well, so holding the value in a wider type and comparing afterwards is
// not enough by itself. The decimal rows repeat the borders with 2147483648 and 4294967296.
INSTANTIATE_TEST_SUITE_P(
    TextNumbers, WindowsLong,
    ::testing::Values(NumberCase{.text = "7FFFFFFF",
                                 .base = 16,
                                 .strtolValue = kMax,
                                 .strtolRange = false,
                                 .strtoulValue = 0x7FFFFFFF,
                                 .strtoulRange = false,
                                 .consumed = 8},
                      NumberCase{.text = "80000000",
                                 .base = 16,
                                 .strtolValue = kMax,
                                 .strtolRange = true,
                                 .strtoulValue = 0x80000000,
                                 .strtoulRange = false,
                                 .consumed = 8},
                      NumberCase{.text = "FFFFFFFF",
                                 .base = 16,
                                 .strtolValue = kMax,
                                 .strtolRange = true,
                                 .strtoulValue = 0xFFFFFFFF,
                                 .strtoulRange = false,
                                 .consumed = 8},
                      NumberCase{.text = "100000000",
                                 .base = 16,
                                 .strtolValue = kMax,
                                 .strtolRange = true,
                                 .strtoulValue = 0xFFFFFFFF,
                                 .strtoulRange = true,
                                 .consumed = 9},
                      // A vendor ID with digits in front: the low 16 bits of the Linux long were 1D5C.
                      NumberCase{.text = "100001D5C",
                                 .base = 16,
                                 .strtolValue = kMax,
                                 .strtolRange = true,
                                 .strtoulValue = 0xFFFFFFFF,
                                 .strtoulRange = true,
                                 .consumed = 9},
                      NumberCase{.text = "0x1FFFFFFFF",
                                 .base = 16,
                                 .strtolValue = kMax,
                                 .strtolRange = true,
                                 .strtoulValue = 0xFFFFFFFF,
                                 .strtoulRange = true,
                                 .consumed = 11},
                      NumberCase{.text = "123456789ABCDEF0123",
                                 .base = 16,
                                 .strtolValue = kMax,
                                 .strtolRange = true,
                                 .strtoulValue = 0xFFFFFFFF,
                                 .strtoulRange = true,
                                 .consumed = 19},
                      NumberCase{.text = "-1",
                                 .base = 16,
                                 .strtolValue = -1,
                                 .strtolRange = false,
                                 .strtoulValue = 0xFFFFFFFF,
                                 .strtoulRange = false,
                                 .consumed = 2},
                      NumberCase{.text = "-80000000",
                                 .base = 16,
                                 .strtolValue = kMin,
                                 .strtolRange = false,
                                 .strtoulValue = 0x80000000,
                                 .strtoulRange = false,
                                 .consumed = 9},
                      NumberCase{.text = "-80000001",
                                 .base = 16,
                                 .strtolValue = kMin,
                                 .strtolRange = true,
                                 .strtoulValue = 0x7FFFFFFF,
                                 .strtoulRange = false,
                                 .consumed = 9},
                      NumberCase{.text = "-FFFFFFFF",
                                 .base = 16,
                                 .strtolValue = kMin,
                                 .strtolRange = true,
                                 .strtoulValue = 1,
                                 .strtoulRange = false,
                                 .consumed = 9},
                      // Beyond the range below zero msvcrt's strtoul negates its maximum.
                      NumberCase{.text = "-100000000",
                                 .base = 16,
                                 .strtolValue = kMin,
                                 .strtolRange = true,
                                 .strtoulValue = 1,
                                 .strtoulRange = true,
                                 .consumed = 10},
                      NumberCase{.text = "-123456789ABCDEF0123",
                                 .base = 16,
                                 .strtolValue = kMin,
                                 .strtolRange = true,
                                 .strtoulValue = 1,
                                 .strtoulRange = true,
                                 .consumed = 20},
                      NumberCase{.text = "  +12",
                                 .base = 16,
                                 .strtolValue = 0x12,
                                 .strtolRange = false,
                                 .strtoulValue = 0x12,
                                 .strtoulRange = false,
                                 .consumed = 5},
                      NumberCase{.text = "zz",
                                 .base = 16,
                                 .strtolValue = 0,
                                 .strtolRange = false,
                                 .strtoulValue = 0,
                                 .strtoulRange = false,
                                 .consumed = 0},
                      NumberCase{.text = "",
                                 .base = 16,
                                 .strtolValue = 0,
                                 .strtolRange = false,
                                 .strtoulValue = 0,
                                 .strtoulRange = false,
                                 .consumed = 0},
                      NumberCase{.text = "2147483648",
                                 .base = 10,
                                 .strtolValue = kMax,
                                 .strtolRange = true,
                                 .strtoulValue = 2147483648u,
                                 .strtoulRange = false,
                                 .consumed = 10},
                      NumberCase{.text = "4294967296",
                                 .base = 10,
                                 .strtolValue = kMax,
                                 .strtolRange = true,
                                 .strtoulValue = 0xFFFFFFFF,
                                 .strtoulRange = true,
                                 .consumed = 10},
                      NumberCase{.text = "-2147483649",
                                 .base = 10,
                                 .strtolValue = kMin,
                                 .strtolRange = true,
                                 .strtoulValue = 2147483647u,
                                 .strtoulRange = false,
                                 .consumed = 11},
                      NumberCase{.text = "-4294967296",
                                 .base = 0,
                                 .strtolValue = kMin,
                                 .strtolRange = true,
                                 .strtoulValue = 1,
                                 .strtoulRange = true,
                                 .consumed = 11}));

}  // namespace
