// The adapter's life through the loaded module while USB completions straggle (a completing
// processor stalls although its completion is ready, longer than the stops' waits): start, traffic,
// pause and restart, a reset, in some lives a cable pulled under traffic and put back, and halt
// with traffic in flight both ways. Each case sweeps a range of scheduler seeds, so that stalls
// fall at other points of each path. Whatever the stalls: halt frees nothing a completion still
// holds, and nothing is left at unload.
#include <gtest/gtest.h>

#include <vector>

#include "platform/wdk/ndis_host.h"
#include "sim/kernel/Kernel.h"
#include "sim/qen12xx/QenDevice.h"
#include "tests/driver/LifeRun.h"

namespace {

using lifetest::Burst;
using lifetest::kStation;
using lifetest::LifeRun;

struct StallCase {
    uint32_t oneIn, maxMs;
    uint64_t firstSeed, lastSeed;
    bool cablePull = false;  // pulled under traffic after the reset, and put back
};
void PrintTo(const StallCase& c, std::ostream* os) {
    *os << "1 in " << c.oneIn << " up to " << c.maxMs << " ms, seeds " << c.firstSeed << "-" << c.lastSeed;
}

// One life; failures name the seed.
void Life(uint64_t seed, const StallCase& c) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    LifeRun life(lifetest::Keywords({{"AlwaysSubmitInts", "1"}}), seed, lifetest::ProgrammedEeprom());
    ASSERT_TRUE(life.Started());
    ASSERT_TRUE(life.BringUp(lifetest::kFilterOwn));
    auto& ndis = life.Ndis();
    life.Kernel().Sched().StallCompletions(c.oneIn, c.maxMs);

    ndis.Send(Burst(12, 0x10));
    for (uint8_t i = 0; i < 4; ++i) life.FromWire(lifetest::Frame(300, uint8_t(0x20 + i), kStation));
    ASSERT_EQ(life.Pause(), 0u);
    ASSERT_EQ(life.Restart(), 0u);

    ndis.Send(Burst(8, 0x30));
    for (uint8_t i = 0; i < 4; ++i) life.FromWire(lifetest::Frame(900, uint8_t(0x40 + i), kStation));
    life.Reset();
    ASSERT_TRUE(ndis.RunUntil([&] { return life.SendsOutstanding() == 0; }, 10000));
    life.RunFor(3000);  // the link is back

    if (c.cablePull) {
        // The link loss restarts the receive path's sequence numbers under stalled completions.
        ndis.Send(Burst(12, 0x50));
        for (uint8_t i = 0; i < 4; ++i) life.FromWire(lifetest::Frame(600, uint8_t(0x50 + i), kStation));
        life.RunFor(5);
        life.WithModel([](sim::QenDevice& m) { m.CableOut(); });
        // A second of 1-in-2 stalls can hold the watchdog's PHY reads for several.
        ASSERT_TRUE(ndis.RunUntil([&] { return !life.LinkUp(); }, 30000)) << "the pull was never indicated";
        life.RunFor(1000);
        life.WithModel([](sim::QenDevice& m) { m.CableIn(); });
        ASSERT_TRUE(life.WaitLinkUp(30000)) << "the link never came back";
        ASSERT_TRUE(ndis.RunUntil([&] { return life.SendsOutstanding() == 0; }, 10000));
    }

    // Halt with traffic in flight both ways.
    ndis.Send(Burst(16, 0x60));
    for (uint8_t i = 0; i < 6; ++i) life.FromWire(lifetest::Frame(800, uint8_t(0x80 + i), kStation));
    life.Kernel().UnloadDriver();
    EXPECT_GT(life.Kernel().Sched().CompletionStalls(), 0u);
    EXPECT_EQ(life.SendsOutstanding(), 0u);
    EXPECT_TRUE(life.ViolationKinds().empty()) << life.Violations();
}

class AdapterLifeStraggling : public ::testing::TestWithParam<StallCase> {};

TEST_P(AdapterLifeStraggling, HaltFreesNothingACompletionStillHolds) {
    const StallCase& c = GetParam();
    for (uint64_t seed = c.firstSeed; seed <= c.lastSeed; ++seed) Life(seed, c);
}

// Ten seeds a case, 200 in all: a case stays far inside the per-case bound under the sanitizers
// on a slow machine.
std::vector<StallCase> Shards() {
    std::vector<StallCase> shards;
    for (uint64_t first = 1; first <= 200; first += 10)
        shards.push_back(StallCase{.oneIn = 2, .maxMs = 600, .firstSeed = first, .lastSeed = first + 9});
    return shards;
}

INSTANTIATE_TEST_SUITE_P(Module, AdapterLifeStraggling, ::testing::ValuesIn(Shards()));

// Lives with a cable pulled under traffic after the reset, where a late bulk-in completion outlives
// the receive drain of the link loss: the sequence numbers went back to 0 under it, and it must not
// take the reorder slot of the newer RCB of its number, or that one never comes home and halt waits
// for ever (seeds 101 and 308 do, without the rounds). One seed a case.
class AdapterLifeLateReceive : public ::testing::TestWithParam<uint64_t> {};

TEST_P(AdapterLifeLateReceive, HaltEndsWhenAReceiveBlockOutlivesTheDrain) {
    Life(GetParam(),
         StallCase{.oneIn = 2, .maxMs = 600, .firstSeed = GetParam(), .lastSeed = GetParam(), .cablePull = true});
}

INSTANTIATE_TEST_SUITE_P(Module, AdapterLifeLateReceive, ::testing::Values(45, 101, 108, 136, 139, 179, 189, 308));

}  // namespace
