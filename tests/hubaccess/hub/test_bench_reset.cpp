// A hub of a loaded bench that is reset leaves the bus with its controller and comes back.
#include <gtest/gtest.h>

#include "platform/win32/win32.h"
#include "sim/bench/Bench.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "tests/support/TestSupport.h"

using namespace hf2test;

namespace {

TEST(BenchReset, ResetHubTakesTheHubOffTheBusAndBack) {
    auto r = RunInChild(
        [] {
            CHubClassVirtual* hub = GetHubInstance();
            HubRecord* table = nullptr;
            ASSERT_GT(hub->EnumerateHubs(&table), 0u);
            ASSERT_EQ(table[0].wProductId, 0x6398);
            ASSERT_TRUE(hub->TlvnUsbOpen(0));
            // Kept as a string of its own, so that the comparison at the end does not depend on
            // what the second EnumerateHubs does to the table.
            const std::string chain = table[0].szPortChain;
            hub->ResetHub(0);
            auto& usb = sim::Current().usb;
            // Node ids run from 1 to Size(), so 0 can stand for "no such hub"; the ASSERT after
            // the loop then ends the test before At(0) is asked for.
            sim::usb::NodeId node = 0;
            for (sim::usb::NodeId id = 1; id <= usb.Size(); ++id)
                if (usb.At(id).model == "qhb6398" && usb.At(id).kind == sim::usb::NodeKind::Hub) node = id;
            ASSERT_NE(node, 0u);
            EXPECT_FALSE(usb.At(node).present);
            Sleep(20000);
            EXPECT_TRUE(usb.At(node).present);
            // The open from before the reset is given up first; the hub must then be found and
            // opened anew, under the same port chain.
            hub->TlvnUsbClose(0);
            ASSERT_GT(hub->EnumerateHubs(&table), 0u);
            EXPECT_EQ(std::string(table[0].szPortChain), chain);
            EXPECT_TRUE(hub->TlvnUsbOpen(0));
        },
        "",
        [](sim::Machine& m) {
            // The folder belongs to this lambda, so the bench is loaded here and benchDir is
            // cleared before the folder goes out of scope.
            TempDir d;
            sim::WriteDefaultBench(d.path());
            sim::LoadBench(d.path(), m);
            m.benchDir.clear();
        });
    HF2_EXPECT_CHILD_PASSES(r);
}

}  // namespace
