// WaitForHub on the machine's clock: one listing for index 255, a listing every 500 ms until the
// hub is back under its port chain, and the time-out.
#include <gtest/gtest.h>

#include "sim/Machine.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/main/WaitForHub.h"
#include "tests/hubservices/ServiceBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// The bench's QHB31XX hub: its node and its index in the first listing.
sim::usb::NodeId Qhb3198Node() {
    // Node ids start at 1, which leaves 0 free to mean that no node matched. Both the model and
    // the product id have to agree.
    auto& usb = sim::Current().usb;
    for (sim::usb::NodeId id = 1; id <= usb.Size(); ++id)
        if (usb.At(id).IsHub() && usb.At(id).model == "qhb3198" && usb.At(id).descriptor.idProduct == 0x6198) return id;
    return 0;
}

// Searches the latest listing, so a listing must have been made first; -1 means the port chain is
// not in it. An index belongs to one listing, which is why the tests look it up again after the
// hub returns.
int IndexOf(const std::string& portChain) {
    for (uint32_t i = 0; i < GetL3Services().hubCount; ++i)
        if (portChain == GetHubInstance()->GetHubRecord(static_cast<uint8_t>(i))->szPortChain)
            return static_cast<int>(i);
    return -1;
}

struct WaitCase {
    const char* name;
    int timeoutMs;
    int backAfterMs;  // -1: never
    bool found;
    uint64_t elapsedMs;  // on the clock when WaitForHub returns
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WaitForHubOnTheClock : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitForHubOnTheClock, ListsUntilTheHubIsBackOrTheTimeIsUp) {
    const WaitCase c = GetParam();
    auto r = RunInChild(
        [&] {
            std::vector<std::string> lines;
            int index = 255;
            // This first call fills the listing that `IndexOf` reads on the next line.
            ASSERT_EQ(WaitForHub(index, 15000, lines), 6);
            index = IndexOf("1-3");
            ASSERT_GE(index, 0);
            auto& m = sim::Current();
            const sim::usb::NodeId hub = Qhb3198Node();
            m.usb.Unplug(hub);
            // The return is scheduled before the wait starts, because the clock moves on only
            // inside `WaitForHub` and the event has to fall due there. With -1 nothing is
            // scheduled and the hub stays away.
            if (c.backAfterMs >= 0)
                m.clock.Schedule(static_cast<uint64_t>(c.backAfterMs), [&m, hub] { m.usb.Plug(hub); });
            const uint64_t start = m.clock.NowMs();
            const int n = WaitForHub(index, c.timeoutMs, lines);
            EXPECT_EQ(m.clock.NowMs() - start, c.elapsedMs);
            if (c.found) {
                EXPECT_EQ(n, 6);
                EXPECT_EQ(index, IndexOf("1-3"));
            } else {
                // A time-out is reported as 0 hubs, even though the other hubs are still plugged
                // in.
                EXPECT_EQ(n, 0);
            }
        },
        "", DefaultBench);
    HF2_EXPECT_CHILD_PASSES(r);
}

// The elapsed times are whole steps of 500 ms. A hub back at 1200 can first be seen at 1500, and
// the call returns one step later, at 2000. A return at exactly the time-out of 1500 still counts
// as found. A time-out of 1200 is overrun to the next step, 1500, and a negative one ends the wait
// before the clock moves.
INSTANTIATE_TEST_SUITE_P(
    Main, WaitForHubOnTheClock,
    ::testing::Values(
        WaitCase{
            .name = "BackBetweenListings", .timeoutMs = 5000, .backAfterMs = 1200, .found = true, .elapsedMs = 2000},
        WaitCase{
            .name = "BackAtTheLastListing", .timeoutMs = 1500, .backAfterMs = 1500, .found = true, .elapsedMs = 2000},
        WaitCase{.name = "NeverBack", .timeoutMs = 1200, .backAfterMs = -1, .found = false, .elapsedMs = 1500},
        WaitCase{
            .name = "NegativeTimeOutListsNothing", .timeoutMs = -1, .backAfterMs = -1, .found = false, .elapsedMs = 0}),
    hf2test::CaseName());

TEST(WaitForHub, IndexAnyListsOnceWithoutWaiting) {
    auto r = RunInChild(
        [] {
            std::vector<std::string> lines;
            int index = 255;
            // Taken before the call, so that even one 500 ms step would show, although the
            // time-out allows 15000.
            const uint64_t start = sim::Current().clock.NowMs();
            EXPECT_EQ(WaitForHub(index, 15000, lines), 6);
            EXPECT_EQ(index, 255);
            EXPECT_EQ(sim::Current().clock.NowMs(), start);
            EXPECT_EQ(lines.size(), 6u);
        },
        "", DefaultBench);
    HF2_EXPECT_CHILD_PASSES(r);
}

}  // namespace
