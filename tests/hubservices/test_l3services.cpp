// The hub service object on the default bench: listing, index and state checks, port chains, release.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/bench/Bench.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/L3Services.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/ServiceBench.h"

using namespace hf2test;

namespace {

// Drives the hub service object through listing, opening, closing, port chain lookup and release,
// each test in a run of its own whose log is checked afterwards. Listing comes first, because an
// index is judged against the number of hubs the last listing found. Several tests then edit a hub
// record by hand to reach a state without real device work, so they depend on the service reading
// that same record.
TEST(L3Services, VersionTextIsTwentyOneCharacters) {
    auto r = RunWithLog([] {
        std::string v;
        GetL3Services().get_lib_version(v);
        EXPECT_EQ(v, "\"lib_version\":\"0.1.8\"");
        EXPECT_EQ(v.size(), 21u);
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_EQ(r.log, "2024-01-02 03:04:05 - \"lib_version\":\"0.1.8\"\n\n");
}

TEST(L3Services, HubListTextsOfTheDefaultBench) {
    auto r = RunWithLog(
        [] {
            std::vector<std::string> hubs;
            GetL3Services().get_usb_hubs(hubs);
            // An ASSERT, because hubs[5] is read below and must exist.
            ASSERT_EQ(hubs.size(), 6u);
            EXPECT_EQ(hubs[0], "{\"Index\":\"0\",\"VID\":\"1D5C\",\"PID\":\"6398\",\"DID\":\"0100\"}");
            EXPECT_EQ(hubs[5], "{\"Index\":\"5\",\"VID\":\"3A5E\",\"PID\":\"5411\",\"DID\":\"0100\"}");
            EXPECT_EQ(GetL3Services().hubCount, 6u);
        },
        DefaultBench);
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, " - get_usb_hubs()\n")) << r.log;
    EXPECT_TRUE(Contains(r.log, " - get_usb_hubs(): {\"Index\":\"3\",\"VID\":\"1D5C\",\"PID\":\"3298\"")) << r.log;
}

// No bench is loaded here, so the listing finds nothing and even index 0 is out of range.
TEST(L3Services, NoHubsMeansEveryIndexIsInvalid) {
    auto r = RunWithLog([] {
        auto& s = GetL3Services();
        // The leftover entry shows that the listing empties the vector instead of adding to it.
        std::vector<std::string> hubs{"stale"};
        s.get_usb_hubs(hubs);
        EXPECT_TRUE(hubs.empty());
        EXPECT_FALSE(s.TlvnUsbOpen(0, false, 0));
        s.TlvnUsbClose(0);
        // The query refuses the index itself: its 1 speaks of the bad index, and it logs a line of
        // its own.
        EXPECT_EQ(s.GetTlvnUsbLastErr(0), 1u);
        uint32_t index = 0;
        char chain[256] = "x";
        EXPECT_FALSE(s.GetHubIndexOrPortChain(&index, chain));
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    for (const char* line :
         {"get_usb_hubs(): Zero Hubs found\n", "TlvnUsbOpen Failed : Invalid hub index 0,Total Hubs were found 0\n",
          "TlvnUsbClose : Invalid hub index 0,Total Hubs were found 0\n",
          "GetTlvnUsbLastErr : Invalid hub index 0,Total Hubs were found 0\n",
          "GetHubIndexOrPortChain : Invalid hub index 0,Total Hubs were found 0\n"})
        EXPECT_TRUE(Contains(r.log, line)) << line << "\n" << r.log;
}

TEST(L3Services, StateChecksOfOpenAndClose) {
    auto r = RunWithLog(
        [] {
            auto& s = GetL3Services();
            std::vector<std::string> hubs;
            s.get_usb_hubs(hubs);
            HubRecord* rec = GetHubInstance()->GetHubRecord(1);
            // Only the state is changed, with no open behind it, so the refusal below comes from
            // the state check.
            rec->dwState = HUB_STATE_OPENED;
            EXPECT_FALSE(s.TlvnUsbOpen(1, false, 0));
            EXPECT_EQ(s.GetTlvnUsbLastErr(1), 1u);
            // Back to listed but not opened: closing is refused too, with last error 3 where the
            // refused open gave 1.
            rec->dwState = HUB_STATE_FOUND;
            s.TlvnUsbClose(1);
            EXPECT_EQ(s.GetTlvnUsbLastErr(1), 3u);
            // Six hubs have the indexes 0 to 5, so 6 is the first one out of range.
            EXPECT_EQ(s.GetTlvnUsbLastErr(6), 1u);
        },
        DefaultBench);
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "TlvnUsbOpen Failed: hub index 1,Device was not initialized\n")) << r.log;
    EXPECT_TRUE(Contains(r.log, "TlvnUsbClose Failed: Trying to close the device for non opened device\n")) << r.log;
    EXPECT_TRUE(Contains(r.log, "GetTlvnUsbLastErr : Invalid hub index 6,Total Hubs were found 6\n")) << r.log;
}

// One call serves both directions: an index of 255 asks for the hub with the given chain, and
// another index asks for that hub's chain. Both arguments are therefore input or output, depending
// on the index.
TEST(L3Services, PortChainLookupBothWays) {
    auto r = RunWithLog(
        [] {
            auto& s = GetL3Services();
            std::vector<std::string> hubs;
            s.get_usb_hubs(hubs);
            char chain[256] = {};
            uint32_t index = 4;
            ASSERT_TRUE(s.GetHubIndexOrPortChain(&index, chain));
            const std::string chainOf4 = chain;
            EXPECT_EQ(chainOf4, GetHubInstance()->GetHubRecord(4)->szPortChain);
            // The buffer still holds the chain of hub 4 from the call above, which is now the
            // search text.
            index = 255;
            EXPECT_TRUE(s.GetHubIndexOrPortChain(&index, chain));
            EXPECT_EQ(index, 4u);
            // Two hubs with one chain: the lower index wins.
            std::strcpy(GetHubInstance()->GetHubRecord(2)->szPortChain, chainOf4.c_str());
            // Set again before each search, since a hit overwrites it: with 4 left in place the
            // call would fetch a chain instead of looking for one.
            index = 255;
            EXPECT_TRUE(s.GetHubIndexOrPortChain(&index, chain));
            EXPECT_EQ(index, 2u);
            char other[256] = "9-9-9";
            index = 255;
            EXPECT_FALSE(s.GetHubIndexOrPortChain(&index, other));
            // A failed search leaves the index at 255, so a caller cannot mistake it for a hub.
            EXPECT_EQ(index, 255u);
            // A closed hub gives no chain.
            GetHubInstance()->GetHubRecord(3)->dwState = HUB_STATE_CLOSED;
            index = 3;
            EXPECT_FALSE(s.GetHubIndexOrPortChain(&index, chain));
            EXPECT_EQ(s.GetTlvnUsbLastErr(3), 3u);
        },
        DefaultBench);
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "Unable to find the device from the given port chain 9-9-9\n\n")) << r.log;
    EXPECT_TRUE(Contains(r.log, "GetHubIndexOrPortChain Failed: Device was not opened or initialized\n\n")) << r.log;
}

TEST(L3Services, ReleaseRemovesAFilterThisRunInstalledOnce) {
    auto r = RunWithLog(
        [] {
            auto& s = GetL3Services();
            std::vector<std::string> hubs;
            s.get_usb_hubs(hubs);
            // Nothing was really installed: the mark in the record is what makes the release run
            // the removal tool.
            GetHubInstance()->GetHubRecord(2)->bFilterInstalled = 1;
            // Tool calls made up to here are not counted, so the total below belongs to the two
            // releases.
            const size_t before = sim::Current().tools.calls.size();
            s.release_all_hubs();
            // The first release clears the mark, so the second finds nothing to remove and the
            // count stays at 1.
            s.release_all_hubs();
            size_t removals = 0;
            for (size_t i = before; i < sim::Current().tools.calls.size(); ++i)
                if (sim::Current().tools.calls[i].call.parameters == "-r") ++removals;
            EXPECT_EQ(removals, 1u);
            EXPECT_EQ(GetHubInstance()->GetHubRecord(2)->bFilterInstalled, 0);
            EXPECT_EQ(GetHubInstance()->GetHubRecord(0)->hHub, nullptr);
            // A release leaves the state as it was: this hub was listed and not opened.
            EXPECT_EQ(GetHubInstance()->GetHubRecord(2)->dwState, HUB_STATE_FOUND);
        },
        DefaultBench);
    HF2_EXPECT_CHILD_PASSES(r.child);
}

}  // namespace
