// The silent switches on a terminal: nothing reaches the screen, not even colour changes.
#include <gtest/gtest.h>

#include "tests/e2e/E2eBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

struct SilentCase {
    const char* name;
    std::vector<std::string> args;
    // With no text to go by, this alone tells a completed command (0) from a refused one (18).
    int exitCode;
};
// GoogleTest finds this by argument-dependent lookup and shows the name instead of the struct's
// raw bytes.
void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

class SilentOnTerminal : public ::testing::TestWithParam<SilentCase> {};

TEST_P(SilentOnTerminal, WritesNothing) {
    E2eBench b;
    // Set before Run, so that colour changes meant for a terminal would show up in the captured
    // output.
    b.json["console"]["mode"] = "terminal";
    auto r = b.Run(GetParam().args);
    // Standard error is only shown when the code differs; the emptiness check below covers
    // standard output alone.
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(E2e, SilentOnTerminal,
                         ::testing::Values(SilentCase{"ListingByIndex", {"/l", "/s0"}, 0},
                                           SilentCase{"ListingByPortChain", {"/lp", "/s2"}, 0},
                                           SilentCase{"HubWordWithoutArgumentIsRefused", {"/cv", "/s1"}, 18},
                                           SilentCase{"EthernetWordWithoutArgumentIsRefused", {"/pl", "/s"}, 18},
                                           SilentCase{"WinUsbInstallation", {"/iw", "/s0"}, 0}),
                         hf2test::CaseName());

}  // namespace
