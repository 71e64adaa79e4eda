/*
 * Checks how a command's pass is timed and how its options are scanned. One table calls
 * CounterMicroseconds directly. A second runs ReportTime in a child whose simulated clock and
 * counter frequency are set beforehand, then compares the child's whole output; its figures follow
 * the arithmetic that the first table pins down. The last test calls ScanOptionRows in the test
 * process, since it needs no simulated machine.
 */
#include <gtest/gtest.h>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/CommandPass.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "tests/support/Checks.h"
#include "tests/support/TestSupport.h"

using namespace hf2test;

namespace {

struct TicksCase {
    const char* name;
    uint64_t ticks;
    uint64_t frequency;
    uint64_t us;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of TicksCase; without it a failing row would be shown as raw bytes.
void PrintTo(const TicksCase& c, std::ostream* os) { *os << c.name; }

class CounterMicrosecondsTable : public ::testing::TestWithParam<TicksCase> {};

// At 3579545 Hz a microsecond holds 3 whole ticks, so 3579545 ticks give 3579545 / 3 = 1193181 us,
// rounded down. At 4000 Hz no whole tick fits, and 14000 ticks scale to 14000 * 1000000 / 4000 =
// 3500000 us.
TEST_P(CounterMicrosecondsTable, DividesByWholeTicksPerMicrosecond) {
    const TicksCase& c = GetParam();
    EXPECT_EQ(CounterMicroseconds(c.ticks, c.frequency), c.us);
}

INSTANTIATE_TEST_SUITE_P(
    CommandPass, CounterMicrosecondsTable,
    ::testing::Values(TicksCase{.name = "OneMegahertz", .ticks = 2000000, .frequency = 1000000, .us = 2000000},
                      TicksCase{.name = "TenMegahertz", .ticks = 25000000, .frequency = 10000000, .us = 2500000},
                      // 2.5 ticks a microsecond count as two whole ones: the figure the production
                      // logs have always shown.
                      TicksCase{.name = "NotAWholeMultiple", .ticks = 5000000, .frequency = 2500000, .us = 2500000},
                      TicksCase{.name = "PowerManagementTimer", .ticks = 3579545, .frequency = 3579545, .us = 1193181},
                      // Below 1 MHz there is no whole tick a microsecond: scaled, not divided by zero.
                      TicksCase{.name = "SlowCounter", .ticks = 14000, .frequency = 4000, .us = 3500000},
                      TicksCase{.name = "OneSlowTick", .ticks = 1, .frequency = 4000, .us = 250},
                      // Ticks times a million would pass 64 bits; the exact figure still comes out.
                      TicksCase{.name = "SlowCounterLongRun",
                                .ticks = uint64_t{1} << 50,
                                .frequency = 32768,
                                .us = uint64_t{34359738368000000}},
                      TicksCase{.name = "NoFrequency", .ticks = 1000, .frequency = 0, .us = 0}),
    hf2test::CaseName());

// The line follows from the other fields: the sleep becomes ticks at frequency, the ticks become
// microseconds, earlierUs is added and the sum is shown in milliseconds. For NotAWholeMultiple,
// 2000 ms at 2500000 Hz are 5000000 ticks, which count as 2500000 us and print as 2500.
struct ReportCase {
    const char* name;
    uint64_t frequency;
    uint64_t sleepMs;
    uint64_t earlierUs;  // the total of the passes before
    const char* line;
};
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class ReportTimeTable : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportTimeTable, AddsThePassAndWritesTheTotal) {
    const ReportCase& c = GetParam();
    const ChildResult r = RunInChild(
        [&] {
            // ReportTime adds to the total it is handed, so a batch shows its running sum: 700000
            // us from before plus a 1500 ms pass print as 2200.
            uint64_t total = c.earlierUs;
            const int64_t start = PerformanceCount();
            Sleep(static_cast<DWORD>(c.sleepMs));
            ReportTime(total, start, PerformanceFrequency(), DirectText);
        },
        "",
        [&](sim::Machine& m) {
            m.clock.counterFrequency = c.frequency;
            m.clock.Advance(1000);  // a counter that reads 0 counts nothing
        });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    CommandPass, ReportTimeTable,
    ::testing::Values(ReportCase{.name = "OneMegahertz",
                                 .frequency = 1000000,
                                 .sleepMs = 2000,
                                 .earlierUs = 0,
                                 .line = "Total time taken for operation is ~ 2000 milliseconds\n"},
                      ReportCase{.name = "NotAWholeMultiple",
                                 .frequency = 2500000,
                                 .sleepMs = 2000,
                                 .earlierUs = 0,
                                 .line = "Total time taken for operation is ~ 2500 milliseconds\n"},
                      ReportCase{.name = "SlowCounter",
                                 .frequency = 4000,
                                 .sleepMs = 3000,
                                 .earlierUs = 0,
                                 .line = "Total time taken for operation is ~ 3000 milliseconds\n"},
                      ReportCase{.name = "BatchTotal",
                                 .frequency = 1000000,
                                 .sleepMs = 1500,
                                 .earlierUs = 700000,
                                 .line = "Total time taken for operation is ~ 2200 milliseconds\n"},
                      // A total past the int range shows the largest int, not a wrapped negative figure.
                      ReportCase{.name = "TotalPastIntRange",
                                 .frequency = 1000000,
                                 .sleepMs = 0,
                                 .earlierUs = uint64_t{3000000000} * 1000,
                                 .line = "Total time taken for operation is ~ 2147483647 milliseconds\n"}),
    hf2test::CaseName());

TEST(CommandPass, ScanRunsRowsTakesValuesAndHandsOnTheRest) {
    struct Seen {
        std::string value;
        std::vector<std::string> other;
        bool flag = false;
    };
    // A handler's result decides whether the scan goes on; the comma expressions store first and
    // then yield kCommandGoOn. The /f handler sets flag from v.empty(), so the flag also proves
    // that an option without a value is handed an empty string.
    static const std::vector<OptionRow<Seen>> table = {
        {{"/v", "--value"}, true, [](Seen& s, const std::string& v) { return s.value = v, kCommandGoOn; }},
        {{"/f"}, false, [](Seen& s, const std::string& v) { return s.flag = v.empty(), kCommandGoOn; }},
        {{"/stop"}, false, [](Seen&, const std::string&) { return 7; }},
    };
    const auto other = [](Seen& s, const std::string& a) { return s.other.push_back(a), kCommandGoOn; };
    const auto missing = [] { return 2; };

    Seen s;
    // The first /f is taken as the value of --value and only the second sets the flag. a.bin and x
    // match no row, so they reach other in the order given.
    EXPECT_EQ(ScanOptionRows(table, {"a.bin", "--value", "/f", "/f", "x"}, s, other, missing), kCommandGoOn);
    EXPECT_EQ(s.value, "/f") << "the element after a value option is its value, whatever it looks like";
    EXPECT_TRUE(s.flag);
    EXPECT_EQ(s.other, (std::vector<std::string>{"a.bin", "x"}));

    Seen t;
    EXPECT_EQ(ScanOptionRows(table, {"/f", "/v"}, t, other, missing), 2) << "a value option at the end";
    Seen u;
    EXPECT_EQ(ScanOptionRows(table, {"/stop", "/v", "y"}, u, other, missing), 7) << "the first refusal ends the scan";
    EXPECT_TRUE(u.value.empty());
}

}  // namespace
