// Listing a bench of a thousand hubs: its cost grows with the number of hubs, so it ends within a
// bound that a cost growing with the square or cube of the hubs would pass many times over.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tests/e2e/BoundedRun.h"
#include "tests/e2e/E2eBench.h"

using namespace hf2test;

namespace {

// hubs hubs of 8 ports, breadth first below a root hub of 8 ports.
nlohmann::json WideTree(int hubs) {
    nlohmann::json root = {{"bcdUSB", "0x0300"}, {"ports", 8}, {"devices", nlohmann::json::array()}};
    // A hub is complete before it is moved into its parent: built from the last hub up.
    std::vector<nlohmann::json> all(static_cast<size_t>(hubs));
    std::vector<std::vector<int>> below(static_cast<size_t>(hubs) + 1);  // 0 = the root hub
    for (int i = 0; i < hubs; ++i) {
        below[static_cast<size_t>(i / 8)].push_back(i + 1);
        all[static_cast<size_t>(i)] = {{"port", i % 8 + 1}, {"vid", "0x3A5E"}, {"pid", "0x5411"},
                                       {"class", 9},        {"ports", 8},      {"devices", nlohmann::json::array()}};
    }
    for (int n = hubs; n >= 0; --n) {
        nlohmann::json& parent = n == 0 ? root : all[static_cast<size_t>(n - 1)];
        for (int c : below[static_cast<size_t>(n)])
            parent["devices"].push_back(std::move(all[static_cast<size_t>(c - 1)]));
    }
    return root;
}

TEST(ListingScale, AThousandHubsListWithinSeconds) {
    constexpr int kHubs = 1000;
    E2eBench bench;
    bench.json["usb"] = {{"controllers", {{{"description", "SimHC"}, {"rootHub", WideTree(kHubs)}}}}};
    bench.json.erase("hubs");
    WriteText(bench.File("bench/bench.json"), bench.json.dump());
    const auto r = RunHf2mainBounded({"/l"}, bench.Bin(), bench.BenchDir(), std::chrono::seconds(60));
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.exitCode, 0) << r.out.substr(0, 2000);
    size_t lines = 0;
    for (size_t at = r.out.find("|->Port:"); at != std::string::npos; at = r.out.find("|->Port:", at + 1)) ++lines;
    EXPECT_EQ(lines, static_cast<size_t>(kHubs));
    // Under a second in an ordinary build, a few under the sanitizers; a cubic cost took half a minute.
    EXPECT_LT(r.seconds, 12.0 * kTimeBoundFactor);
}

}  // namespace
