// The walk over large topologies built through the machine: a chain of hubs thousands deep, each
// below the last, is listed in full within a bound that a cost growing with the square of its
// depth would pass many times over.
#include <gtest/gtest.h>

#include <chrono>

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/usbtree/UsbTree.h"
#include "tests/hubaccess/UsbBench.h"
#include "tests/support/TestSupport.h"

using namespace hf2test;

namespace {

constexpr int kDepth = 3000;

TEST(UsbTreeScale, AChainOfThousandsOfHubsIsListedInFull) {
    auto r = RunInChild(
        [] {
            const auto start = std::chrono::steady_clock::now();
            HubRecord* table = nullptr;
            EXPECT_EQ(GetHubInstance()->EnumerateHubs(&table), static_cast<uint32_t>(kMaxHubs));
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            size_t hubLines = 0;
            for (const auto& line : GetUsbTreeLines()) hubLines += line.find("|->Port:1 : Chain") != std::string::npos;
            EXPECT_EQ(hubLines, static_cast<size_t>(kDepth));
            // The deepest hub's line is indented by its depth.
            std::string deepest;
            for (int i = 1; i < kDepth; ++i) deepest += "| ";
            EXPECT_TRUE(Contains(Joined(GetUsbTreeLines()), " " + deepest + "|->Port:1 : Chain"));
            // About a second in an ordinary build, a few under the sanitizers; the square of the depth took a minute.
            EXPECT_LT(seconds, 12.0 * kTimeBoundFactor);
        },
        "",
        [](sim::Machine& m) {
            sim::usb::NodeId hub = AddSimController(m, "SimHC", 1);
            for (int i = 0; i < kDepth; ++i) hub = m.usb.AddHub(hub, 1, HubSpec(0x3A5E, 0x5411, "Chain", 0x0200, 1));
        });
    HF2_EXPECT_CHILD_PASSES(r);
}

}  // namespace
