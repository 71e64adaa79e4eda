// The default bench's hubs as a real hub ships: hub-controller strings programmed on them read back.
#include <gtest/gtest.h>

#include "tests/e2e/HubCommandBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

struct RoundTrip {
    const char* name;
    const char* index;
    std::vector<std::string> road;  // what reaches the hub: the filter installed for the command
};
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class HceStringsOnTheDefaultBench : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(HceStringsOnTheDefaultBench, ReadBackAsProgrammed) {
    const RoundTrip& c = GetParam();
    HubCommandBench b;
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"/id", c.index});
        args.insert(args.end(), c.road.begin(), c.road.end());
        return b.Run(args);
    };
    // The language descriptor in front of the strings, as a hub ships it: US English.
    auto r = run({"/cv", "hce_languageid"});
    EXPECT_TRUE(r.out.ends_with("Configuration Item:hce_languageid,Value:0x409\n")) << r.out;

    b.AddFile("bin/h.json", "{\n\"hce_manufacturer\" : \"Acme\",\n\"hce_product\" : \"Hub Ctl\"\n}\n");
    r = run({"/p", "h.json"});
    EXPECT_EQ(r.exitCode, 0) << r.out << b.Log();
    EXPECT_TRUE(Contains(r.out, "Device programmed successfully")) << r.out;
    r = run({"/cv", "hce_manufacturer:Acme,hce_product:Hub Ctl"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(
        r.out.ends_with("Passed,Configuration Item:hce_manufacturer,Expected:Acme,Actual:Acme\n"
                        "Passed,Configuration Item:hce_product,Expected:Hub Ctl,Actual:Hub Ctl\n"))
        << r.out;
}

INSTANTIATE_TEST_SUITE_P(E2e, HceStringsOnTheDefaultBench,
                         ::testing::Values(RoundTrip{"Qhb3198", "1", {}},
                                           RoundTrip{"Qhb3298OnTheFilterRoad", "3", {"/iv"}}),
                         hf2test::CaseName());

}  // namespace
