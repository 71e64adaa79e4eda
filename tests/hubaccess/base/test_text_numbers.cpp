// The Windows program's strtol and strtoul in every build: the answers, range errors and ends that
// msvcrt gave on Wine for the same texts, above all those beyond 32 bits, where a 64-bit long
// would read another number.
#include <gtest/gtest.h>

#include <cerrno>

#include "src/HF2/hubaccess/base/TextNumbers.h"

namespace {

struct NumberCase {
    const char* text;
    int base;
    int32_t strtolValue;
    bool strtolRange;
    uint32_t strtoulValue;
    bool strtoulRange;
    long consumed;  // characters read, the same for both
};
void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.text << "\" base " << c.base; }

class WindowsLong : public ::testing::TestWithParam<NumberCase> {};

TEST_P(WindowsLong, AnswersAsMsvcrt) {
    const NumberCase& c = GetParam();
    char* end = nullptr;
    errno = 0;
    EXPECT_EQ(Strtol32(c.text, &end, c.base), c.strtolValue);
    EXPECT_EQ(errno == ERANGE, c.strtolRange);
    EXPECT_EQ(end - c.text, c.consumed);
    errno = 0;
    EXPECT_EQ(Strtoul32(c.text, &end, c.base), c.strtoulValue);
    EXPECT_EQ(errno == ERANGE, c.strtoulRange);
    EXPECT_EQ(end - c.text, c.consumed);
}

constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;

INSTANTIATE_TEST_SUITE_P(
    TextNumbers, WindowsLong,
    ::testing::Values(NumberCase{"7FFFFFFF", 16, kMax, false, 0x7FFFFFFF, false, 8},
                      NumberCase{"80000000", 16, kMax, true, 0x80000000, false, 8},
                      NumberCase{"FFFFFFFF", 16, kMax, true, 0xFFFFFFFF, false, 8},
                      NumberCase{"100000000", 16, kMax, true, 0xFFFFFFFF, true, 9},
                      // A vendor ID with digits in front: the low 16 bits of the Linux long were 1D5C.
                      NumberCase{"100001D5C", 16, kMax, true, 0xFFFFFFFF, true, 9},
                      NumberCase{"0x1FFFFFFFF", 16, kMax, true, 0xFFFFFFFF, true, 11},
                      NumberCase{"123456789ABCDEF0123", 16, kMax, true, 0xFFFFFFFF, true, 19},
                      NumberCase{"-1", 16, -1, false, 0xFFFFFFFF, false, 2},
                      NumberCase{"-80000000", 16, kMin, false, 0x80000000, false, 9},
                      NumberCase{"-80000001", 16, kMin, true, 0x7FFFFFFF, false, 9},
                      NumberCase{"-FFFFFFFF", 16, kMin, true, 1, false, 9},
                      // Beyond the range below zero msvcrt's strtoul negates its maximum.
                      NumberCase{"-100000000", 16, kMin, true, 1, true, 10},
                      NumberCase{"-123456789ABCDEF0123", 16, kMin, true, 1, true, 20},
                      NumberCase{"  +12", 16, 0x12, false, 0x12, false, 5}, NumberCase{"zz", 16, 0, false, 0, false, 0},
                      NumberCase{"", 16, 0, false, 0, false, 0},
                      NumberCase{"2147483648", 10, kMax, true, 2147483648u, false, 10},
                      NumberCase{"4294967296", 10, kMax, true, 0xFFFFFFFF, true, 10},
                      NumberCase{"-2147483649", 10, kMin, true, 2147483647u, false, 11},
                      NumberCase{"-4294967296", 0, kMin, true, 1, true, 11}));

}  // namespace
