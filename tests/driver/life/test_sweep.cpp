// The adapter's whole life through the loaded module under a handful of scheduler seeds: start,
// traffic, a pause with lists in flight, restart, a reset during traffic, sleep and wake-up (by a
// magic packet or by the link), surprise removal during traffic, halt and unload. Whatever the
// interleaving: every list sent comes back exactly once, no context misuses the kernel, nothing is
// left at unload, and transmit works after each pause and restart.
#include <gtest/gtest.h>

#include <mutex>

#include "platform/wdk/ndis_host.h"
#include "platform/wdk/standin.h"
#include "sim/qen12xx/QenDevice.h"
#include "tests/driver/LifeRun.h"

namespace {

using lifetest::Burst;
using lifetest::Bytes;
using lifetest::kStation;
using lifetest::LifeRun;
using lifetest::MagicPacket;

void Cable(LifeRun& life, bool in) {
    life.WithModel([&](sim::QenDevice& m) { in ? m.CableIn() : m.CableOut(); });
}

class AdapterLifeSweep : public ::testing::TestWithParam<uint64_t> {};

TEST_P(AdapterLifeSweep, EverySendCompletesOnceAndNothingIsLeft) {
    const uint64_t seed = GetParam();
    LifeRun life({}, seed, lifetest::ProgrammedEeprom());
    ASSERT_TRUE(life.Started());
    ASSERT_TRUE(life.BringUp(lifetest::kFilterOwn));
    auto& ndis = life.Ndis();
    size_t sent = 0;
    const auto sendAndCheck = [&](uint8_t s) {
        const std::vector<Bytes> frames = {lifetest::Frame(60, s), lifetest::Frame(1514, uint8_t(s + 1))};
        life.TakeOnWire();
        EXPECT_EQ(life.SendFrames(frames), frames.size()) << "seed " << seed;
        EXPECT_EQ(life.TakeOnWire(), frames) << "seed " << seed;
        sent += frames.size();
    };
    sendAndCheck(1);

    // A pause with lists in flight and frames arriving: it ends with every list back.
    sent += ndis.Send(Burst(16, 0x10)).size();
    for (uint8_t i = 0; i < 4; ++i) life.FromWire(lifetest::Frame(300, uint8_t(0x20 + i), kStation));
    ASSERT_EQ(life.Pause(), 0u) << "seed " << seed;
    EXPECT_EQ(life.SendsOutstanding(), 0u) << "seed " << seed;
    ASSERT_EQ(life.Restart(), 0u);
    sendAndCheck(2);

    // A reset with traffic both ways.
    sent += ndis.Send(Burst(12, 0x30)).size();
    for (uint8_t i = 0; i < 4; ++i) life.FromWire(lifetest::Frame(900, uint8_t(0x40 + i), kStation));
    EXPECT_EQ(life.Reset(), 0u) << "seed " << seed;
    EXPECT_EQ(ndis.ResetCompletions().size(), 1u);
    ASSERT_TRUE(ndis.RunUntil([&] { return life.SendsOutstanding() == 0; }, 10000)) << "seed " << seed;
    ASSERT_TRUE(life.WaitLinkUp());
    sendAndCheck(3);

    // Asleep and woken, by a magic packet or by the cable.
    const bool byLink = seed % 2 == 0;
    ASSERT_EQ(life.Pause(), 0u);
    ASSERT_EQ(life.EnableWake(byLink ? lifetest::kWakeLinkChange : lifetest::kWakeMagicPacket), 0u);
    ASSERT_EQ(life.SetPower(lifetest::kD3), 0u) << "seed " << seed;
    life.SuspendBus();
    if (byLink)
        Cable(life, false);
    else
        life.FromWire(MagicPacket());
    life.RunFor(200);
    EXPECT_EQ(life.RemoteWakes(), 1u) << "seed " << seed;
    life.ResumeBus();
    ASSERT_EQ(life.SetPower(lifetest::kD0), 0u) << "seed " << seed;
    if (byLink) Cable(life, true);
    ASSERT_EQ(life.Restart(), 0u);
    ASSERT_TRUE(life.WaitLinkUp(15000)) << "seed " << seed;
    sendAndCheck(4);
    life.FromWire(lifetest::Frame(128, 0x55, kStation));
    EXPECT_FALSE(life.Receive(1).empty()) << "seed " << seed;

    // Pulled out with lists in flight: they still come back, once; then the halt.
    sent += ndis.Send(Burst(8, 0x60)).size();
    life.SurpriseRemove();
    EXPECT_TRUE(ndis.RunUntil([&] { return life.SendsOutstanding() == 0; }, 10000)) << "seed " << seed;
    // As NDIS does before a halt: the removed adapter is paused first.
    EXPECT_EQ(life.Pause(), 0u) << "seed " << seed;
    life.Kernel().UnloadDriver();

    EXPECT_EQ(ndis.Completions().size(), sent) << "seed " << seed;
    // NDIS asked all along whether the adapter hangs, and never had to reset it.
    EXPECT_GT(ndis.HangChecks(), 2);
    EXPECT_EQ(ndis.HangResets(), 0);
    EXPECT_EQ(life.SendsOutstanding(), 0u);
    EXPECT_TRUE(life.ViolationKinds().empty()) << "seed " << seed << "\n" << life.Violations();
}

INSTANTIATE_TEST_SUITE_P(Module, AdapterLifeSweep, ::testing::Values(1, 2, 3, 5, 8, 13, 21, 34));

}  // namespace
