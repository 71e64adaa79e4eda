// Adapters that come or go at the very start of a run, while the driver starts them: an Ethernet
// command still ends, with what it found.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "tests/e2e/BoundedRun.h"
#include "tests/e2e/lan/LanFlow.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

struct StartChange {
    const char* name;
    bool unplugTheFirst;  // else a second adapter, absent at first, is plugged in
    std::vector<std::string> args;
};
void PrintTo(const StartChange& c, std::ostream* os) { *os << c.name; }

class LanStartChange : public ::testing::TestWithParam<StartChange> {};

// The console, without the sanitizer's notes (they name the process).
std::string Console(const std::string& out) {
    std::string kept;
    for (size_t at = 0; at < out.size();) {
        const size_t end = std::min(out.find('\n', at), out.size() - 1) + 1;
        if (out.compare(at, 2, "==") != 0) kept += out.substr(at, end - at);
        at = end;
    }
    return kept;
}

// The run on a bench whose change comes at atMs; bounded, so that a hang fails the case.
BoundedRunResult RunWithChangeAt(const StartChange& c, uint64_t atMs) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    if (!c.unplugTheFirst) b.AddAdapter("qen_b", 512, 2, false);
    AddGolden(b);
    const std::string moved = LanCommandBench::InstanceId(c.unplugTheFirst ? "qen_a" : "qen_b");
    b.json["console"]["changes"] = {{{"atMs", atMs}, {c.unplugTheFirst ? "unplug" : "plug", {moved}}}};
    WriteText(b.File("bench/bench.json"), b.json.dump(2));
    return RunHf2mainBounded(c.args, b.Bin(), b.BenchDir(), std::chrono::seconds(20));
}

// A change at 0 ms, while the driver starts the adapters, ends the run as one a millisecond later.
TEST_P(LanStartChange, EndsAsAChangeAMillisecondLater) {
    const StartChange& c = GetParam();
    const auto r = RunWithChangeAt(c, 0);
    ASSERT_FALSE(r.timedOut) << "still running after 20 s:\n" << r.out;
    ASSERT_FALSE(r.signalled) << r.signal << "\n" << r.out;
    const auto later = RunWithChangeAt(c, 1);
    ASSERT_FALSE(later.timedOut) << later.out;
    EXPECT_EQ(r.exitCode, later.exitCode);
    EXPECT_EQ(Console(r.out), Console(later.out));
    EXPECT_EQ(r.exitCode == 0, !c.unplugTheFirst) << r.out;
    EXPECT_NE(r.out.find(c.unplugTheFirst ? "No QEN12XX Ethernet Bridging Devices Found" : "00:3B:5C:11:70:00"),
              std::string::npos)
        << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    AtZeroMs, LanStartChange,
    ::testing::Values(StartChange{"OnlyAdapterUnpluggedListing", true, {"/le"}},
                      StartChange{"OnlyAdapterUnpluggedProgramming", true, {"/pl", "golden.ini"}},
                      StartChange{"SecondAdapterPluggedListing", false, {"/le"}},
                      StartChange{"SecondAdapterPluggedProgramming", false, {"/pl", "golden.ini", "/id", "0"}}),
    hf2test::CaseName());

}  // namespace
