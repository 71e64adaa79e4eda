// The link's life on the default bench through the loaded module: the cable pulled and put back,
// a partner of other abilities, and an NDIS reset in the middle of traffic each end with the
// adapter passing frames again; the link indications NDIS sees say what happened, in order.
#include <gtest/gtest.h>

#include <mutex>
#include <tuple>

#include "platform/wdk/ndis_host.h"
#include "platform/wdk/standin.h"
#include "sim/Machine.h"
#include "sim/kernel/Kernel.h"
#include "sim/qen12xx/QenDevice.h"
#include "tests/driver/LifeRun.h"

namespace {

using lifetest::Bytes;
using lifetest::LifeRun;

constexpr ULONG64 kGigabit = 1000000000, kFast = 100000000;

// Frames pass both ways: sent ones reach the far end, the far end's are indicated.
void PassesFrames(LifeRun& life, uint8_t seed) {
    std::vector<Bytes> out, in;
    for (uint8_t i = 0; i < 4; ++i) {
        out.push_back(lifetest::Frame(60 + i * 100, uint8_t(seed + i)));
        in.push_back(lifetest::Frame(64 + i * 200, uint8_t(seed + 0x40 + i)));
    }
    life.TakeOnWire();
    life.TakeReceived();
    EXPECT_EQ(life.SendFrames(out), out.size());
    EXPECT_EQ(life.TakeOnWire(), out);
    for (const auto& f : in) life.FromWire(f);
    EXPECT_EQ(life.Receive(in.size()), in);
}

// The link indications since the given count, once the last of them shows the state wanted.
std::vector<NDIS_LINK_STATE> LinkTo(LifeRun& life, size_t since, ULONG state) {
    auto& ndis = life.Ndis();
    EXPECT_TRUE(ndis.RunUntil(
        [&] {
            const auto l = ndis.LinkIndications();
            return l.size() > since && l.back().MediaConnectState == state;
        },
        15000))
        << "no indication of link state " << state;
    const auto all = ndis.LinkIndications();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(since, all.size())), all.end()};
}

void ExpectRecord(const NDIS_LINK_STATE& s, ULONG state, ULONG64 speed, ULONG duplex, ULONG pause) {
    EXPECT_EQ(s.Header.Type, NDIS_OBJECT_TYPE_DEFAULT);
    EXPECT_EQ(s.Header.Revision, 1);
    EXPECT_EQ(s.Header.Size, sizeof(NDIS_LINK_STATE));
    EXPECT_EQ(s.MediaConnectState, state);
    EXPECT_EQ(s.XmitLinkSpeed, speed);
    EXPECT_EQ(s.RcvLinkSpeed, speed);
    EXPECT_EQ(s.MediaDuplexState, duplex);
    EXPECT_EQ(s.PauseFunctions, pause);
    // Auto-negotiated speed and duplex, and pause with FlowControl on.
    EXPECT_EQ(s.AutoNegotiationFlags, 0xFu);
}

TEST(AdapterLink, CableOutAndInAndAnotherPartnerEndPassingFrames) {
    LifeRun life;
    ASSERT_TRUE(life.Started());
    ASSERT_TRUE(life.BringUp());
    auto& ndis = life.Ndis();
    const auto first = ndis.LinkIndications();
    ASSERT_FALSE(first.empty());
    ExpectRecord(first.back(), MediaConnectStateConnected, kGigabit, MediaDuplexStateFull,
                 NdisPauseFunctionsSendAndReceive);
    PassesFrames(life, 1);

    size_t seen = ndis.LinkIndications().size();
    life.WithModel([](sim::QenDevice& m) { m.CableOut(); });
    auto out = LinkTo(life, seen, MediaConnectStateDisconnected);
    ASSERT_EQ(out.size(), 1u);
    // Disconnected: the speed every report uses without a link.
    ExpectRecord(out[0], MediaConnectStateDisconnected, kFast, out[0].MediaDuplexState, out[0].PauseFunctions);
    // What is sent meanwhile still comes back, once.
    life.SendFrames({lifetest::Frame(100, 9)});

    seen = ndis.LinkIndications().size();
    life.WithModel([](sim::QenDevice& m) { m.CableIn(); });
    auto in = LinkTo(life, seen, MediaConnectStateConnected);
    ASSERT_EQ(in.size(), 1u);
    ExpectRecord(in[0], MediaConnectStateConnected, kGigabit, MediaDuplexStateFull, NdisPauseFunctionsSendAndReceive);
    PassesFrames(life, 2);

    // A partner of 100 Mbit/s full duplex without pause: the link goes down and comes back slower.
    seen = ndis.LinkIndications().size();
    life.WithModel([](sim::QenDevice& m) {
        sim::QenLinkPartner p = m.Config().partner;
        p.abilities = 0x08;
        p.pause = 0;
        m.ChangePartner(p);
    });
    auto changed = LinkTo(life, seen, MediaConnectStateConnected);
    ASSERT_GE(changed.size(), 1u);
    for (size_t i = 0; i + 1 < changed.size(); ++i)
        EXPECT_NE(changed[i].MediaConnectState, changed[i + 1].MediaConnectState);
    ExpectRecord(changed.back(), MediaConnectStateConnected, kFast, MediaDuplexStateFull,
                 NdisPauseFunctionsUnsupported);
    PassesFrames(life, 3);
    EXPECT_EQ(life.SendsOutstanding(), 0u);
    EXPECT_TRUE(life.ViolationKinds().empty()) << life.Violations();
}

TEST(AdapterLink, AResetDuringTrafficEndsPassingFrames) {
    LifeRun life;
    ASSERT_TRUE(life.Started());
    ASSERT_TRUE(life.BringUp());
    auto& ndis = life.Ndis();
    PassesFrames(life, 1);

    // Lists in flight and frames arriving as the reset starts.
    std::vector<ndishost::SendList> burst;
    for (uint8_t i = 0; i < 24; ++i) burst.push_back({{lifetest::Frame(1514, i)}, {}});
    const size_t completedBefore = ndis.Completions().size();
    const auto sent = ndis.Send(burst);
    for (uint8_t i = 0; i < 8; ++i) life.FromWire(lifetest::Frame(800, uint8_t(0x80 + i)));
    const size_t seen = ndis.LinkIndications().size();
    EXPECT_EQ(ndis.Reset(), NDIS_STATUS_SUCCESS);
    ASSERT_EQ(ndis.ResetCompletions().size(), 1u);
    // Every list of the burst comes back exactly once (a second completion is a violation).
    EXPECT_TRUE(ndis.RunUntil([&] { return ndis.Completions().size() == completedBefore + sent.size(); }, 10000));
    EXPECT_EQ(life.SendsOutstanding(), 0u);
    // The reset ends with the link back up, and NDIS heard it so.
    const auto after = LinkTo(life, seen, MediaConnectStateConnected);
    ASSERT_FALSE(after.empty());
    ExpectRecord(after.back(), MediaConnectStateConnected, kGigabit, MediaDuplexStateFull,
                 NdisPauseFunctionsSendAndReceive);
    PassesFrames(life, 5);
    EXPECT_TRUE(life.ViolationKinds().empty()) << life.Violations();
}

// With SleepPhyOnLinkDown the watchdog puts the PHY to sleep once the cable is gone and wakes it
// when the partner shows (model 14 by the energy of register 17 bit 1, the others by the link bit
// their sleep leaves to the energy); asleep the PHY negotiates nothing, and the wake restarts the
// negotiation, so the link is back within the partner's time and one watchdog period of the wake.
// The bench's PHY of an identity, told to sleep while the link is down.
controltest::Edit SleepingPhy(uint32_t identifier, uint8_t model) {
    return [identifier, model](nlohmann::json& j) {
        for (auto& [id, adapter] : j["ethernet"].items()) {
            adapter["keywords"]["SleepPhyOnLinkDown"] = "1";
            adapter["phy"]["identifier"] = identifier;
            adapter["phy"]["model"] = model;
        }
    };
}

struct SleepCase {
    uint32_t identifier;
    uint8_t model;
    uint32_t negotiationMs;
};

TEST(AdapterLink, ASleepingPhyWakesForThePartnerAndTheLinkComesBack) {
    const SleepCase cases[] = {
        {0x3B5C, 19, 200}, {0x3B5C, 19, 3000}, {0x3B5C, 14, 1500}, {0x4D17, 34, 1500}, {0x8083, 35, 2500}};
    for (const auto& [identifier, model, negotiationMs] : cases) {
        SCOPED_TRACE(testing::Message() << "model " << int(model) << ", " << negotiationMs << " ms");
        LifeRun life(SleepingPhy(identifier, model));
        ASSERT_TRUE(life.Started());
        ASSERT_TRUE(life.BringUp());
        auto& ndis = life.Ndis();
        const auto phySleep = [&] { return life.WithModel([](sim::QenDevice& m) { return m.MainPhy().Asleep(); }); };
        size_t seen = ndis.LinkIndications().size();
        life.WithModel([](sim::QenDevice& m) { m.CableOut(); });
        LinkTo(life, seen, MediaConnectStateDisconnected);
        life.RunFor(2500);
        EXPECT_TRUE(phySleep()) << "the PHY sleeps without a cable";
        EXPECT_EQ(ndis.LinkIndications().size(), seen + 1);

        seen = ndis.LinkIndications().size();
        const uint64_t plugged = life.Machine().clock.NowMs();
        life.WithModel([&, negotiationMs = negotiationMs](sim::QenDevice& m) {
            sim::QenLinkPartner p = m.Config().partner;
            p.present = true;
            p.negotiationMs = negotiationMs;
            m.ChangePartner(p);
        });
        ASSERT_TRUE(ndis.RunUntil([&] { return !phySleep(); }, 5000)) << "never woken";
        const uint64_t woken = life.Machine().clock.NowMs();
        EXPECT_LE(woken - plugged, 1000u + 50) << "woken by the next watchdog run";
        const auto in = LinkTo(life, seen, MediaConnectStateConnected);
        ASSERT_FALSE(in.empty());
        EXPECT_LE(life.Machine().clock.NowMs() - woken, negotiationMs + 1000 + 50)
            << "the partner's time and one watchdog period";
        life.RunFor(3000);
        EXPECT_EQ(ndis.LinkIndications().back().MediaConnectState, MediaConnectStateConnected);
        EXPECT_FALSE(phySleep());
        PassesFrames(life, 4);
        EXPECT_TRUE(life.ViolationKinds().empty()) << life.Violations();
    }
}

// Whatever ANEGCompleteTimeOut says (1-60 s), a PHY woken for a partner is given the time its
// negotiation takes before it may sleep again: with a partner of 1500 ms the first link comes up,
// and after a pull the link is back within the partner's time and two watchdog periods of the
// plug, and stays. (A woken PHY put back to sleep after the keyword's second would wake and sleep
// for good.)
controltest::Edit SleepingPhyWithTimeOut(uint32_t seconds) {
    return [seconds](nlohmann::json& j) {
        for (auto& [id, adapter] : j["ethernet"].items()) {
            adapter["keywords"]["SleepPhyOnLinkDown"] = "1";
            adapter["keywords"]["ANEGCompleteTimeOut"] = std::to_string(seconds);
            adapter["partner"]["negotiationMs"] = 1500;
        }
    };
}

// By time-out, and by scheduler seed: the property holds for every interleaving.
class SleepingPhyTimeOut : public ::testing::TestWithParam<std::tuple<uint32_t, uint64_t>> {};

TEST_P(SleepingPhyTimeOut, TheLinkComesUpAndBackWithinThePartnersTime) {
    const auto [seconds, seed] = GetParam();
    LifeRun life(SleepingPhyWithTimeOut(seconds), seed);
    ASSERT_TRUE(life.Started());
    auto& ndis = life.Ndis();
    ASSERT_TRUE(life.BringUp()) << "the first link never came up";
    const auto phySleep = [&] { return life.WithModel([](sim::QenDevice& m) { return m.MainPhy().Asleep(); }); };
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(testing::Message() << "cable cycle " << cycle);
        size_t seen = ndis.LinkIndications().size();
        life.WithModel([](sim::QenDevice& m) { m.CableOut(); });
        LinkTo(life, seen, MediaConnectStateDisconnected);
        ASSERT_TRUE(ndis.RunUntil(phySleep, seconds * 1000 + 3000)) << "the PHY never slept without a cable";
        // Plugged while asleep, and (the second time) half a second into a watchdog period.
        if (cycle == 1) life.RunFor(500);
        seen = ndis.LinkIndications().size();
        const uint64_t plugged = life.Machine().clock.NowMs();
        life.WithModel([](sim::QenDevice& m) { m.CableIn(); });
        ASSERT_TRUE(ndis.RunUntil(
            [&] {
                const auto l = ndis.LinkIndications();
                return l.size() > seen && l.back().MediaConnectState == MediaConnectStateConnected;
            },
            1500 + 2000 + 50))
            << "the link is not back within the partner's time and two watchdog periods";
        EXPECT_LE(life.Machine().clock.NowMs() - plugged, 1500u + 2000 + 50);
        life.RunFor(6000);
        EXPECT_EQ(ndis.LinkIndications().back().MediaConnectState, MediaConnectStateConnected);
        EXPECT_FALSE(phySleep());
    }
    PassesFrames(life, 6);
    EXPECT_TRUE(life.ViolationKinds().empty()) << life.Violations();
}

INSTANTIATE_TEST_SUITE_P(Driver, SleepingPhyTimeOut,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u, 4u, 6u, 60u),
                                            ::testing::Values(uint64_t{1}, uint64_t{2}, uint64_t{3})),
                         [](const auto& info) {
                             return "TimeOut" + std::to_string(std::get<0>(info.param)) + "Seed" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Net-detach: with the cable gone past NetDetachTimeout the device leaves the bus; the system
// removes the adapter. The cable back in brings the controller back as a new device, whose adapter
// comes up with the link and passes frames.
TEST(AdapterLink, ANetDetachedAdapterComesBackWithTheCable) {
    for (uint64_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        LifeRun life(lifetest::Keywords({{"NetDetach", "1"}, {"NetDetachTimeout", "3"}, {"ANEGCompleteTimeOut", "3"}}),
                     seed);
        ASSERT_TRUE(life.Started());
        ASSERT_TRUE(life.BringUp());
        PassesFrames(life, 1);
        const auto onBus = [&] { return life.WithModel([](sim::QenDevice& m) { return m.OnBus(); }); };
        const size_t seen = life.Ndis().LinkIndications().size();
        life.WithModel([](sim::QenDevice& m) { m.CableOut(); });
        LinkTo(life, seen, MediaConnectStateDisconnected);
        ASSERT_TRUE(life.Ndis().RunUntil([&] { return !onBus(); }, 15000)) << "never detached";
        life.RunFor(3000);
        EXPECT_FALSE(onBus()) << "back with no cable";
        // The system sees the device go: a surprise removal, then the halt.
        life.SurpriseRemove();
        life.Kernel().SyncAdapters();
        EXPECT_EQ(life.Kernel().AdapterStatus(), (std::vector<uint32_t>{0xC0000001}));

        life.WithModel([](sim::QenDevice& m) { m.CableIn(); });
        EXPECT_TRUE(onBus());
        life.Kernel().SyncAdapters();
        ASSERT_EQ(life.Kernel().AdapterStatus(), (std::vector<uint32_t>{0})) << "the returning device has no adapter";
        ASSERT_TRUE(life.BringUp()) << "no link after the return";
        EXPECT_EQ(life.LinkSpeed(), kGigabit);
        PassesFrames(life, 2);
        EXPECT_TRUE(life.ViolationKinds().empty()) << life.Violations();
    }
}

// OID_GEN_LINK_PARAMETERS applied: auto-negotiation of 100 Mbit/s full duplex only, with transmit
// pause. The new mode goes in through the reset the hang check starts; the link comes back with it.
TEST(AdapterLink, ALinkParametersSetRenegotiatesThroughAReset) {
    LifeRun life;
    ASSERT_TRUE(life.Started());
    ASSERT_TRUE(life.BringUp());
    auto& ndis = life.Ndis();
    NDIS_LINK_PARAMETERS p{};
    p.Header = {NDIS_OBJECT_TYPE_DEFAULT, 1, sizeof p};
    p.MediaDuplexState = MediaDuplexStateFull;
    p.XmitLinkSpeed = p.RcvLinkSpeed = kFast;
    p.PauseFunctions = NdisPauseFunctionsSendOnly;
    p.AutoNegotiationFlags = 0x7;
    const size_t seen = ndis.LinkIndications().size();
    EXPECT_EQ(ndis.Set(OID_GEN_LINK_PARAMETERS, &p, sizeof p).status, NDIS_STATUS_SUCCESS);
    ASSERT_TRUE(ndis.RunUntil([&] { return ndis.ResetCompletions().size() == 1; }, 15000));
    EXPECT_EQ(ndis.HangResets(), 1);
    const auto after = LinkTo(life, seen, MediaConnectStateConnected);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back().XmitLinkSpeed, kFast);
    EXPECT_EQ(after.back().MediaDuplexState, ULONG{MediaDuplexStateFull});
    life.WithModel([](sim::QenDevice& m) {
        EXPECT_EQ(m.MainPhy().Stored(0, 4) & 0x1E0, 0x100) << "100 full duplex alone advertised";
        EXPECT_EQ(m.MainPhy().Stored(0, 4) & 0xC00, 0x800) << "asymmetric pause for transmit pause";
        EXPECT_EQ(m.MainPhy().Stored(0, 9) & 0x300, 0);
    });
    PassesFrames(life, 6);
    EXPECT_TRUE(life.ViolationKinds().empty()) << life.Violations();
}

// A register access that fails marks the hardware error; NDIS's hang check finds the adapter hung
// and resets it, once, and the reset brings it back to passing frames.
TEST(AdapterLink, AFailedDeviceAccessIsFoundByTheHangCheckAndResetAway) {
    LifeRun life;
    ASSERT_TRUE(life.Started());
    ASSERT_TRUE(life.BringUp());
    auto& ndis = life.Ndis();
    PassesFrames(life, 1);
    EXPECT_EQ(ndis.HangResets(), 0);
    // The next register read stalls on all its three attempts.
    for (int nth = 1; nth <= 3; ++nth) life.Machine().faults.Add(sim::FailCall("qen:ctl:a1", 0, nth));
    ASSERT_TRUE(ndis.RunUntil([&] { return ndis.ResetCompletions().size() == 1; }, 15000))
        << ndis.HangChecks() << " hang checks, " << ndis.HangResets() << " resets, "
        << life.Machine().faults.Rules()[0].seen << " reads";
    EXPECT_EQ(ndis.HangResets(), 1);
    EXPECT_EQ(ndis.ResetCompletions()[0], NDIS_STATUS_SUCCESS);
    ASSERT_TRUE(life.WaitLinkUp());
    ndis.RunFor(6000);  // the adapter stays well: no second reset
    EXPECT_EQ(ndis.HangResets(), 1);
    PassesFrames(life, 7);
    EXPECT_TRUE(life.ViolationKinds().empty()) << life.Violations();
}

}  // namespace
