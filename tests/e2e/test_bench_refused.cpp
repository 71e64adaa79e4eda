// The program on benches it cannot use for their size or depth: a clear message naming bench.json
// and exit code 3, never a crash.
#include <gtest/gtest.h>

#include "tests/support/Checks.h"
#include "tests/support/TestSupport.h"

using namespace hf2test;

namespace {

// Builds the bench as text: the first loop opens each tier and the second closes it, so the JSON
// stays balanced and depth is the one thing to refuse. A tier adds two levels, its object and its
// "devices" list, so 10000 tiers make 20000 levels on top of the six around the chain.
std::string HubChain(int tiers) {
    std::string chain;
    for (int i = 0; i < tiers; ++i) chain += "{\"port\": 1, \"class\": 9, \"ports\": 1, \"devices\": [";
    for (int i = 0; i < tiers; ++i) chain += "]}";
    return "{\"usb\": {\"controllers\": [{\"rootHub\": {\"ports\": 1, \"devices\": [" + chain + "]}}]}}";
}

struct Refused {
    const char* name;
    std::string json;
    // A part of the expected error text, looked for anywhere in stderr.
    const char* message;
};
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class RefusedBenches : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedBenches, StopBeforeAnyCommandNamingBenchJson) {
    TempDir work, bench;
    WriteText(bench.File("bench.json"), GetParam().json);
    auto r = RunHf2main({"/version"}, work.path(), bench.path());
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(bench.File("bench.json") + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // HF2.log in the working directory would mean that the run had got past the bench.
    EXPECT_FALSE(Exists(work.File("HF2.log")));
}

// The brackets of "DeepLists" match, so depth alone condemns it. 1e400 is well-formed JSON but
// lies past the largest double, about 1.8e308, and is reported as invalid JSON.
INSTANTIATE_TEST_SUITE_P(
    BenchBoot, RefusedBenches,
    ::testing::Values(Refused{"DeepChainOfHubs", HubChain(10000), "nests lists and objects deeper than"},
                      Refused{"DeepLists", std::string(1000000, '[') + std::string(1000000, ']'), "nests lists"},
                      Refused{"NumberBeyondADouble", "{\"host\": {\"architecture\": 1e400}}", "is not valid JSON"},
                      Refused{"ChipTypeOutOfRange", "{\"hubs\": {\"x\": {\"chipType\": 300}}}",
                              "section \"hubs\": field \"chipType\" is out of range"}),
    hf2test::CaseName());

}  // namespace
