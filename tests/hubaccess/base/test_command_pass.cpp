#include <gtest/gtest.h>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/CommandPass.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "tests/support/TestSupport.h"

using namespace hf2test;

namespace {

struct TicksCase {
    const char* name;
    uint64_t ticks;
    uint64_t frequency;
    uint64_t us;
};
void PrintTo(const TicksCase& c, std::ostream* os) { *os << c.name; }

class CounterMicrosecondsTable : public ::testing::TestWithParam<TicksCase> {};

TEST_P(CounterMicrosecondsTable, DividesByWholeTicksPerMicrosecond) {
    const TicksCase& c = GetParam();
    EXPECT_EQ(CounterMicroseconds(c.ticks, c.frequency), c.us);
}

INSTANTIATE_TEST_SUITE_P(
    CommandPass, CounterMicrosecondsTable,
    ::testing::Values(TicksCase{"OneMegahertz", 2000000, 1000000, 2000000},
                      TicksCase{"TenMegahertz", 25000000, 10000000, 2500000},
                      // 2.5 ticks a microsecond count as two whole ones: the figure the production
                      // logs have always shown.
                      TicksCase{"NotAWholeMultiple", 5000000, 2500000, 2500000},
                      TicksCase{"PowerManagementTimer", 3579545, 3579545, 1193181},
                      // Below 1 MHz there is no whole tick a microsecond: scaled, not divided by zero.
                      TicksCase{"SlowCounter", 14000, 4000, 3500000}, TicksCase{"OneSlowTick", 1, 4000, 250},
                      // Ticks times a million would pass 64 bits; the exact figure still comes out.
                      TicksCase{"SlowCounterLongRun", uint64_t{1} << 50, 32768, uint64_t{34359738368000000}},
                      TicksCase{"NoFrequency", 1000, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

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
    ::testing::Values(
        ReportCase{"OneMegahertz", 1000000, 2000, 0, "Total time taken for operation is ~ 2000 milliseconds\n"},
        ReportCase{"NotAWholeMultiple", 2500000, 2000, 0, "Total time taken for operation is ~ 2500 milliseconds\n"},
        ReportCase{"SlowCounter", 4000, 3000, 0, "Total time taken for operation is ~ 3000 milliseconds\n"},
        ReportCase{"BatchTotal", 1000000, 1500, 700000, "Total time taken for operation is ~ 2200 milliseconds\n"},
        // A total past the int range shows the largest int, not a wrapped negative figure.
        ReportCase{"TotalPastIntRange", 1000000, 0, uint64_t{3000000000} * 1000,
                   "Total time taken for operation is ~ 2147483647 milliseconds\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandPass, ScanRunsRowsTakesValuesAndHandsOnTheRest) {
    struct Seen {
        std::string value;
        std::vector<std::string> other;
        bool flag = false;
    };
    static const std::vector<OptionRow<Seen>> table = {
        {{"/v", "--value"}, true, [](Seen& s, const std::string& v) { return s.value = v, kCommandGoOn; }},
        {{"/f"}, false, [](Seen& s, const std::string& v) { return s.flag = v.empty(), kCommandGoOn; }},
        {{"/stop"}, false, [](Seen&, const std::string&) { return 7; }},
    };
    const auto other = [](Seen& s, const std::string& a) { return s.other.push_back(a), kCommandGoOn; };
    const auto missing = [] { return 2; };

    Seen s;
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
