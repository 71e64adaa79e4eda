// The adapter a command works on: one adapter needs no index, several need one below their number.
#include <gtest/gtest.h>

#include "tests/e2e/lan/LanFlow.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Runs one command per row on a bench with a set number of adapters, then checks the exit code,
// the first output line and one expected text. The table at the end feeds the fixture, and its
// test builds a new bench for each row, so adapters never carry over.
struct IndexCase {
    const char* name;
    int adapters;
    std::vector<std::string> args;
    std::string out;  // after "Waiting for device arrival...", or the detected index's line
    int exitCode;
};
void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

class LanIndex : public ::testing::TestWithParam<IndexCase> {};

TEST_P(LanIndex, ChosenOrRefused) {
    const IndexCase& c = GetParam();
    LanCommandBench b;
    for (int i = 0; i < c.adapters; ++i) b.AddAdapter("qen_" + std::string(1, char('a' + i)));
    auto r = b.Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    // Keeps the first line with its newline. Output without a newline makes find return npos, and
    // npos + 1 wraps to 0, so an empty text is compared and the check fails.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "Waiting for device arrival...\n");
    // The closing newline in a row's text matters: it keeps the bare "Invalid LAN Adapter index"
    // from matching the longer message that continues with a comma.
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
}

// Indexes count from 0, so 2 is the last of three adapters and 1 is already too high for one. A
// bad index ends with 2 for one adapter but 18 for several.
INSTANTIATE_TEST_SUITE_P(
    Lan, LanIndex,
    ::testing::Values(IndexCase{.name = "OneAdapterNeedsNoIndex",
                                .adapters = 1,
                                .args = {"/gl", "/p"},
                                .out = "Adapter port: ",
                                .exitCode = 0},
                      IndexCase{.name = "OneAdapterIndexOneRefused",
                                .adapters = 1,
                                .args = {"/rl", "/id", "1"},
                                .out = "Invalid LAN Adapter index,Valid Adapter index should be less than 1\n",
                                .exitCode = 2},
                      IndexCase{.name = "SeveralNeedAnIndex",
                                .adapters = 3,
                                .args = {"/rl"},
                                .out = "Detected more than one LAN adapter. Need index of LAN adapter\n",
                                .exitCode = 18},
                      IndexCase{.name = "IndexBeyondTheAdapters",
                                .adapters = 3,
                                .args = {"/rl", "/id", "9"},
                                .out = "Invalid LAN Adapter index\n",
                                .exitCode = 18},
                      IndexCase{.name = "LastOfThree",
                                .adapters = 3,
                                .args = {"/rrl", "0x0", "/id", "2"},
                                .out = "LAN Register read successfully\n",
                                .exitCode = 0}),
    hf2test::CaseName());

}  // namespace
