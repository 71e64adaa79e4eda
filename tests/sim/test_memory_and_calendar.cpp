// Device memories made on first use, and the clock's calendar arithmetic, against what they stand
// in for: a memory filled byte by byte, and the C library's conversions.
#include <gtest/gtest.h>

#include <ctime>
#include <numeric>
#include <vector>

#include "sim/Clock.h"
#include "sim/LazyMemory.h"

namespace {

// Sizes around whole pages: a blank of zero is had for the pages inside by giving them back.
class LazyMemoryBlank : public ::testing::TestWithParam<std::tuple<size_t, uint8_t>> {};

TEST_P(LazyMemoryBlank, ReadsBlankWhenMadeAndAgainAfterAReset) {
    const auto [size, blank] = GetParam();
    sim::LazyMemory mem(size, blank);
    int makes = 0;
    mem.onMake = [&makes](std::span<uint8_t> bytes) {
        ++makes;
        bytes[1] = 0x5A;  // what power-on leaves there
    };
    EXPECT_FALSE(mem.Made());
    EXPECT_EQ(mem.Peek(size - 1), blank);
    const auto bytes = mem.Bytes();
    ASSERT_EQ(bytes.size(), size);
    EXPECT_EQ(makes, 1);
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(bytes[i], i == 1 ? 0x5A : blank) << i;
    std::fill(bytes.begin(), bytes.end(), static_cast<uint8_t>(~blank));
    mem.Reset();
    EXPECT_EQ(makes, 2);
    EXPECT_EQ(mem.Bytes().data(), bytes.data());  // spans into it stay good
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(bytes[i], i == 1 ? 0x5A : blank) << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, LazyMemoryBlank,
                         ::testing::Combine(::testing::Values(size_t{3}, size_t{4096}, size_t{4097}, size_t{0x4000},
                                                              size_t{0x10000} + 17),
                                            ::testing::Values(uint8_t{0x00}, uint8_t{0xFF})));

TEST(LazyMemory, CopiesHoldTheirOwnBytesAndAMovedFromMemoryIsBlankAgain) {
    sim::LazyMemory made(0x3000, 0x00);
    made[0x2FFF] = 7;
    sim::LazyMemory copy = made;
    copy[0x2FFF] = 8;
    EXPECT_EQ(made[0x2FFF], 7);
    EXPECT_EQ(copy[0x2FFF], 8);

    std::vector<uint8_t> image(16);
    std::iota(image.begin(), image.end(), uint8_t{1});
    sim::LazyMemory fromImage(16, 0xFF, image);
    EXPECT_TRUE(fromImage.Made());
    sim::LazyMemory imageCopy = fromImage;
    imageCopy[0] = 0;
    EXPECT_EQ(fromImage[0], 1);

    sim::LazyMemory moved = std::move(made);
    EXPECT_EQ(moved[0x2FFF], 7);
    EXPECT_FALSE(made.Made());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(made.Peek(0x2FFF), 0);
    sim::LazyMemory blankCopy = sim::LazyMemory(8, 0xFF);
    EXPECT_FALSE(blankCopy.Made());
    EXPECT_EQ(blankCopy.Peek(7), 0xFF);
}

// The clock's local time and day counts agree with timegm and gmtime_r, across leap rules, the
// ends of the range a bench may set and fields that carry over.
TEST(ClockCalendar, AgreesWithTheCLibrary) {
    const int years[] = {1601, 1899, 1900, 1969, 1970, 2000, 2024, 2026, 2100, 2400, 9999, 30827};
    const uint64_t steps[] = {0, 1, 999, 1000, 86'399'999, 86'400'000, 3'600'000ull * 24 * 366 * 5, 123'456'789'012ull};
    for (const int y : years)
        for (int month = 1; month <= 12; ++month)
            for (const int day : {1, 28, 29, 31})
                for (const uint64_t ms : steps) {
                    const sim::LocalTime t{y, month, day, 23, 59, 58, 500};
                    std::tm tm{};
                    tm.tm_year = y - 1900;
                    tm.tm_mon = month - 1;
                    tm.tm_mday = day;
                    tm.tm_hour = 23;
                    tm.tm_min = 59;
                    tm.tm_sec = 58;
                    const std::time_t at = timegm(&tm) + static_cast<std::time_t>((500 + ms) / 1000);
                    std::tm want{};
                    gmtime_r(&at, &want);
                    const sim::LocalTime got = sim::AddMillis(t, ms);
                    SCOPED_TRACE(testing::Message() << y << "-" << month << "-" << day << " +" << ms);
                    ASSERT_EQ(got.year, want.tm_year + 1900);
                    ASSERT_EQ(got.month, want.tm_mon + 1);
                    ASSERT_EQ(got.day, want.tm_mday);
                    ASSERT_EQ(got.hour, want.tm_hour);
                    ASSERT_EQ(got.minute, want.tm_min);
                    ASSERT_EQ(got.second, want.tm_sec);
                    ASSERT_EQ(got.millis, static_cast<int>((500 + ms) % 1000));
                    std::tm date{};
                    date.tm_year = got.year - 1900;
                    date.tm_mon = got.month - 1;
                    date.tm_mday = got.day;
                    ASSERT_EQ(sim::DaysFromCivil(got.year, got.month, got.day), timegm(&date) / 86400);
                }
}

}  // namespace
