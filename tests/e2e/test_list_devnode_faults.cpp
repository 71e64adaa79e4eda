// The hub listing over a configuration manager that fails or answers node 0: each run ends, with
// its tree, and neither crashes nor hangs.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/e2e/BoundedRun.h"
#include "tests/e2e/E2eBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Every device-node call the listing makes.
constexpr const char* kCalls[] = {"CM_Locate_DevNodeA", "CM_Get_Child", "CM_Get_Sibling",
                                  "CM_Get_DevNode_Registry_PropertyA", "CM_Get_Device_IDA"};
constexpr int kNths[] = {1, 2, 3, 0};  // 0: every call
// 0 is a failure without a reason, which reads as success; then no such node; then buffer too small.
constexpr uint32_t kErrors[] = {0, 0x0D, 0x1A};

// One test per call, so that each has its own time-out on a slow machine.
class ListingUnderDevNodeFaults : public ::testing::TestWithParam<const char*> {};

TEST_P(ListingUnderDevNodeFaults, EveryRunEndsWithItsTree) {
    const char* call = GetParam();
    E2eBench bench;
    for (const int nth : kNths)
        for (const uint32_t error : kErrors) {
            SCOPED_TRACE(std::string(call) + " nth " + std::to_string(nth) + " error " + std::to_string(error));
            bench.json["faults"] = nlohmann::json::array({{{"call", call}, {"nth", nth}, {"error", error}}});
            WriteText(bench.File("bench/bench.json"), bench.json.dump(2));
            const auto r = RunHf2mainBounded({"/l"}, bench.Bin(), bench.BenchDir(), std::chrono::seconds(20));
            ASSERT_FALSE(r.timedOut) << "no end after " << r.seconds << " s";
            ASSERT_FALSE(r.signalled) << "ended by signal " << r.signal;
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_EQ(r.out.rfind("MyComputer\n", 0), 0u) << r.out;
        }
}

INSTANTIATE_TEST_SUITE_P(Calls, ListingUnderDevNodeFaults, ::testing::ValuesIn(kCalls), hf2test::CaseName());

}  // namespace
