// Link resolution against the model's PHY and partner, the indications that follow a link change,
// and the watchdog's link check over a scripted cable.
#include "ethernet/qen1200/windows/ndis6/base/AdapterLife.h"
#include "ethernet/qen1200/windows/ndis6/device/Statistics.h"
#include "tests/driver/LinkRun.h"
#include "tests/support/Checks.h"

namespace {

using drivertest::LinkRun;

// One row of the resolution table: what each side advertises, the configured flow control, and the
// link the driver must derive from them. The expected values are the driver's own codes, except
// bitsPerSecond, which is what NDIS is told.
struct LinkCase {
    const char* name;
    // Bit 9 (0x0200) offers 1000BASE-T full duplex. With 0 the link can reach 100 Mbit/s at most,
    // whatever the partner offers.
    ULONG ownGig;   // PHY register 9
    // Bits 5 to 8 offer 10 half, 10 full, 100 half and 100 full; bit 10 is symmetric and bit 11
    // asymmetric pause. So 0x05E1 offers all four modes with symmetric pause, and 0x00A1 only the
    // two half-duplex ones without pause.
    ULONG own;      // PHY register 4
    // Bit 0 is symmetric and bit 1 asymmetric pause, the same pair as bits 10 and 11 of register
    // 4.
    uint8_t pause;  // the partner's pause bits
    bool partnerMaster;
    // 0 turns pause off, 1 allows both directions, 2 transmit only. The half-duplex rows take
    // their result straight from this value.
    ULONG flowControl;
    // Speed is 1 for 10 Mbit/s, 2 for 100, and 4 or 8 for gigabit, where 4 means this side is
    // master and 8 that it is slave. Duplex is 1 for half and 2 for full, the same numbers as NDIS
    // uses.
    ULONG speed, duplex, txPause, rxPause;
    ULONG64 bitsPerSecond;
};
// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// LinkCase. A failing row is then reported by its name.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkResolution : public ::testing::TestWithParam<LinkCase> {};

// Negotiates for real against the simulated partner, calls ResolveLinkUp once by hand, with no
// watchdog started here, and compares the adapter's fields with the one indication that call
// produced.
TEST_P(LinkResolution, FillsTheLinkAndIndicatesIt) {
    const LinkCase& c = GetParam();
    sim::QenConfig config = drivertest::DefaultQen();
    config.partner.pause = c.pause;
    config.partner.master = c.partnerMaster;
    LinkRun run(config);
    run.Run([&](AdapterContext* a) {
        a->FlowControl = c.flowControl;
        a->EEE = 0;
        // Both advertisement registers must be written before register 0: 0x1200 enables and
        // restarts auto-negotiation (bits 12 and 9), and the restarted negotiation is what carries
        // the new abilities to the partner.
        ASSERT_EQ(WritePhyRegister(a, 9, c.ownGig), 0u);
        ASSERT_EQ(WritePhyRegister(a, 4, c.own), 0u);
        ASSERT_EQ(WritePhyRegister(a, 0, 0x1200), 0u);
        // Gives the model time to finish negotiating; ResolveLinkUp reads the outcome from the
        // PHY, so calling it at once could find no link yet.
        LinkRun::Sleep(10);
        EXPECT_EQ(ResolveLinkUp(a), 0u);
        EXPECT_EQ(a->linkSpeed, c.speed);
        EXPECT_EQ(a->linkDuplex, c.duplex);
        EXPECT_EQ(a->txPause, c.txPause);
        EXPECT_EQ(a->rxPause, c.rxPause);
        EXPECT_FALSE(TestFlags(a, FLAG_MEDIA_DISCONNECTED));
        const auto links = run.LinkIndications();
        // Exactly one: a second indication for the same link change would fail here, and links[0]
        // below relies on there being one.
        ASSERT_EQ(links.size(), 1u);
        const NDIS_LINK_STATE& s = links[0];
        EXPECT_EQ(s.Header.Type, NDIS_OBJECT_TYPE_DEFAULT);
        // The full NDIS_LINK_STATE: a 4-byte header, two 4-byte states, 4 bytes of padding, two
        // 8-byte speeds and two 4-byte fields.
        EXPECT_EQ(s.Header.Size, 40);
        EXPECT_EQ(s.MediaConnectState, MediaConnectStateConnected);
        // Compared without translation, which holds only while the driver's duplex codes equal the
        // NDIS enumeration (half 1, full 2).
        EXPECT_EQ(s.MediaDuplexState, c.duplex);
        EXPECT_EQ(s.XmitLinkSpeed, c.bitsPerSecond);
        EXPECT_EQ(s.RcvLinkSpeed, c.bitsPerSecond);
        // NDIS numbers the pause functions as send 1, receive 2 and both 3, so transmit becomes
        // bit 0 and receive bit 1: a receive-only row gives 0 | 1 << 1 = 2.
        EXPECT_EQ(s.PauseFunctions, c.txPause | c.rxPause << 1);
        // The low three flags say that transmit speed, receive speed and duplex were negotiated; 8
        // adds pause. That one is dropped only when flow control is off, so even the half-duplex
        // rows, whose pause comes from the keyword, expect 0xF.
        EXPECT_EQ(s.AutoNegotiationFlags, c.flowControl ? 0xFu : 0x7u);
        const auto& indication = run.Ndis().indications.back().indication;
        EXPECT_EQ(indication.Header.Type, NDIS_OBJECT_TYPE_STATUS_INDICATION);
        // The size of NDIS_STATUS_INDICATION with 8-byte pointers, so this expectation holds for
        // 64-bit builds only.
        EXPECT_EQ(indication.Header.Size, 112);
        EXPECT_EQ(indication.SourceHandle, run.Handle());
        // The adapter remembers the state it last reported to NDIS, apart from the media flag
        // checked above.
        EXPECT_EQ(a->indicatedState, MediaConnectStateConnected);
        ULONG rx = 0;
        EXPECT_EQ(ReadRegister(a, REG_MAC_RX, &rx), 0u);
        EXPECT_EQ(rx & 0x3, 0x3u) << "the receiver is enabled on link up";
    });
}

// At full duplex pause follows both advertisements. Own 0x09E1 (asymmetric only) against partner 3
// (both bits) lets this side only send pause; own 0x0DE1 (both) against partner 2 (asymmetric
// only) lets it only receive. At half duplex the advertisements do not count: partner bits 0 with
// flowControl 1 still give both directions, and partner bits 3 with flowControl 2 give transmit
// only. With flowControl 0 both results are 0 although both sides offer pause.
INSTANTIATE_TEST_SUITE_P(Table, LinkResolution,
                         ::testing::Values(LinkCase{.name = "Gigabit_master",
                                                    .ownGig = 0x0200,
                                                    .own = 0x05E1,
                                                    .pause = 1,
                                                    .partnerMaster = false,
                                                    .flowControl = 1,
                                                    .speed = 4,
                                                    .duplex = 2,
                                                    .txPause = 1,
                                                    .rxPause = 1,
                                                    .bitsPerSecond = 1000000000},
                                           LinkCase{.name = "Gigabit_slave",
                                                    .ownGig = 0x0200,
                                                    .own = 0x05E1,
                                                    .pause = 1,
                                                    .partnerMaster = true,
                                                    .flowControl = 1,
                                                    .speed = 8,
                                                    .duplex = 2,
                                                    .txPause = 1,
                                                    .rxPause = 1,
                                                    .bitsPerSecond = 1000000000},
                                           LinkCase{.name = "Fast_full_both_pause",
                                                    .ownGig = 0,
                                                    .own = 0x05E1,
                                                    .pause = 1,
                                                    .partnerMaster = false,
                                                    .flowControl = 1,
                                                    .speed = 2,
                                                    .duplex = 2,
                                                    .txPause = 1,
                                                    .rxPause = 1,
                                                    .bitsPerSecond = 100000000},
                                           LinkCase{.name = "Fast_full_transmit_pause",
                                                    .ownGig = 0,
                                                    .own = 0x09E1,
                                                    .pause = 3,
                                                    .partnerMaster = false,
                                                    .flowControl = 1,
                                                    .speed = 2,
                                                    .duplex = 2,
                                                    .txPause = 1,
                                                    .rxPause = 0,
                                                    .bitsPerSecond = 100000000},
                                           LinkCase{.name = "Fast_full_receive_pause",
                                                    .ownGig = 0,
                                                    .own = 0x0DE1,
                                                    .pause = 2,
                                                    .partnerMaster = false,
                                                    .flowControl = 1,
                                                    .speed = 2,
                                                    .duplex = 2,
                                                    .txPause = 0,
                                                    .rxPause = 1,
                                                    .bitsPerSecond = 100000000},
                                           LinkCase{.name = "Fast_half_pause_from_keyword",
                                                    .ownGig = 0,
                                                    .own = 0x00A1,
                                                    .pause = 0,
                                                    .partnerMaster = false,
                                                    .flowControl = 1,
                                                    .speed = 2,
                                                    .duplex = 1,
                                                    .txPause = 1,
                                                    .rxPause = 1,
                                                    .bitsPerSecond = 100000000},
                                           LinkCase{.name = "Fast_half_transmit_keyword",
                                                    .ownGig = 0,
                                                    .own = 0x00A1,
                                                    .pause = 3,
                                                    .partnerMaster = false,
                                                    .flowControl = 2,
                                                    .speed = 2,
                                                    .duplex = 1,
                                                    .txPause = 1,
                                                    .rxPause = 0,
                                                    .bitsPerSecond = 100000000},
                                           LinkCase{.name = "Flow_control_off",
                                                    .ownGig = 0,
                                                    .own = 0x05E1,
                                                    .pause = 3,
                                                    .partnerMaster = false,
                                                    .flowControl = 0,
                                                    .speed = 2,
                                                    .duplex = 2,
                                                    .txPause = 0,
                                                    .rxPause = 0,
                                                    .bitsPerSecond = 100000000},
                                           LinkCase{.name = "Ten_full",
                                                    .ownGig = 0,
                                                    .own = 0x0461,
                                                    .pause = 3,
                                                    .partnerMaster = false,
                                                    .flowControl = 1,
                                                    .speed = 1,
                                                    .duplex = 2,
                                                    .txPause = 1,
                                                    .rxPause = 1,
                                                    .bitsPerSecond = 10000000}),
                         hf2test::CaseName());

// The same EEE abilities are tried at two speeds. This side offers 100BASE-TX and 1000BASE-T, the
// partner only the first, so EEE must be active at 100 Mbit/s and inactive at gigabit: a match at
// some other speed does not count.
TEST(LinkEee, ActiveOnlyWhereBothSidesHaveItAtTheLinkSpeed) {
    for (const bool gigabit : {false, true}) {
        sim::QenConfig config = drivertest::DefaultQen();
        config.partner.eee = 0x2;  // 100BASE-TX only
        LinkRun run(config);
        run.Run([&](AdapterContext* a) {
            a->EEE = 1;
            // Register 60 of MMD 7 is the EEE advertisement: 0x2 is 100BASE-TX and 0x4 is
            // 1000BASE-T. Like registers 9 and 4, it has to be in place before the negotiation
            // restarts.
            ASSERT_EQ(WriteMmdRegister(a, 7, 60, 0x6), 0u);
            ASSERT_EQ(WritePhyRegister(a, 9, gigabit ? 0x200 : 0), 0u);
            ASSERT_EQ(WritePhyRegister(a, 4, 0x05E1), 0u);
            ASSERT_EQ(WritePhyRegister(a, 0, 0x1200), 0u);
            LinkRun::Sleep(10);
            EXPECT_EQ(ResolveLinkUp(a), 0u);
            EXPECT_EQ(a->eeeActive, gigabit ? 0u : 1u) << "gigabit " << gigabit;
        });
    }
}

// Brings a gigabit link up, plants EEE state by hand, pulls the cable and calls ResolveLinkUp
// again: the same function handles the loss and still returns 0.
TEST(LinkDown, ClearsEeeAndIndicatesDisconnectedAtTheDisconnectedSpeed) {
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        a->EEE = 0;
        ASSERT_EQ(WritePhyRegister(a, 0, 0x1200), 0u);
        LinkRun::Sleep(10);
        ASSERT_EQ(ResolveLinkUp(a), 0u);
        ASSERT_EQ(a->linkSpeed, 4u);
        // EEE is off in this run, so the control bit and eeeActive are set by hand. Without that,
        // the checks for them being cleared would pass even if the link-down path did nothing.
        ASSERT_EQ(WriteRegister(a, REG_MAC_CONTROL, 0x20000), 0u);
        a->eeeActive = 1;
        run.model->CableOut();
        EXPECT_EQ(ResolveLinkUp(a), 0u);
        EXPECT_TRUE(TestFlags(a, FLAG_MEDIA_DISCONNECTED));
        EXPECT_EQ(a->eeeActive, 0u);
        ULONG control = 0;
        // The status check matters: control starts at 0, so a failed read would otherwise satisfy
        // the bit test below.
        EXPECT_EQ(ReadRegister(a, REG_MAC_CONTROL, &control), 0u);
        EXPECT_EQ(control & 0x20000, 0u);
        // GetLinkSpeed counts in units of 100 bit/s, so 1000000 is 100 Mbit/s; the indication
        // below carries the same speed in bit/s, 100000000.
        EXPECT_EQ(GetLinkSpeed(a), 1000000u) << "100 Mbit/s while disconnected, whatever linkSpeed holds";
        const auto links = run.LinkIndications();
        ASSERT_EQ(links.size(), 2u);
        EXPECT_EQ(links[1].MediaConnectState, MediaConnectStateDisconnected);
        EXPECT_EQ(links[1].XmitLinkSpeed, 100000000u);
        EXPECT_EQ(a->indicatedState, MediaConnectStateDisconnected);
    });
}

// The watchdog alone follows a cable pulled, plugged and renegotiated at another speed.
TEST(WatchdogLink, FollowsACableOutAndInAndASpeedChange) {
    // A negotiation of 1500 ms outlasts a one-second watchdog period, so the link cannot be up at
    // the first check and has to be picked up by a later one.
    sim::QenConfig config = drivertest::DefaultQen();
    config.partner.negotiationMs = 1500;
    LinkRun run(config);
    run.Run([&](AdapterContext* a) {
        // Set by hand together with the restart; the watchdog must clear it once the link is up,
        // which is checked after the first sleep.
        a->negotiationWait = 1;
        ASSERT_EQ(WritePhyRegister(a, 0, 0x1200), 0u);
        StartWatchdogTimer(a);
        LinkRun::Sleep(4000);
        // A snapshot of the indications so far, so it is fetched again after each sleep.
        auto links = run.LinkIndications();
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links[0].MediaConnectState, MediaConnectStateConnected);
        EXPECT_EQ(links[0].XmitLinkSpeed, 1000000000u);
        EXPECT_EQ(a->negotiationWait, 0u);

        run.model->CableOut();
        LinkRun::Sleep(2500);
        links = run.LinkIndications();
        ASSERT_EQ(links.size(), 2u);
        EXPECT_EQ(links[1].MediaConnectState, MediaConnectStateDisconnected);

        // Starts from the partner the model holds now and changes only its presence and abilities.
        // Handing it over also ends the cable pull.
        sim::QenLinkPartner fast = run.model->Config().partner;
        fast.present = true;
        fast.abilities = 0x0F;  // no gigabit
        run.model->ChangePartner(fast);
        LinkRun::Sleep(4000);
        links = run.LinkIndications();
        // At least three: extra indications on the way to the new speed are allowed, so only the
        // last one is checked.
        ASSERT_GE(links.size(), 3u);
        EXPECT_EQ(links.back().MediaConnectState, MediaConnectStateConnected);
        EXPECT_EQ(links.back().XmitLinkSpeed, 100000000u);
        EXPECT_EQ(a->linkSpeed, 2u);
        // The sleeps add up to 10.5 s, about ten runs at one a second; 9 leaves room for one
        // fewer.
        EXPECT_GE(a->workRunCount[WORK_WATCHDOG], 9);
    });
}

// A cable pulled while the MAC receiver takes longer to stop than the driver reads it (or never
// stops): NDIS still hears the link go, and hears it come back when the cable does.
TEST(WatchdogLink, ALinkLossIsIndicatedWhenTheReceiverIsSlowToStop) {
    // 40 is a stop that does complete, but late; kNever is one that never does. Each gets a fresh
    // run, and the loss must be indicated in both.
    for (const uint32_t reads : {40u, sim::QenUnitTimes::kNever}) {
        SCOPED_TRACE(testing::Message() << "stop reads " << reads);
        LinkRun run(drivertest::PartnerNegotiatingFor(1500));
        run.Run([&](AdapterContext* a) {
            LinkRun::StartNegotiation(a);
            StartWatchdogTimer(a);
            LinkRun::Sleep(4000);
            ASSERT_EQ(run.LinkIndications().size(), 1u);

            // Only macStop changes, and only once the link is up, so the first connection runs at
            // normal times and the slow stop meets the link-down path alone.
            sim::QenUnitTimes slow = run.model->Config().units;
            slow.macStop = reads;
            run.model->SetUnitTimes(slow);
            run.model->CableOut();
            LinkRun::Sleep(2500);
            auto links = run.LinkIndications();
            ASSERT_EQ(links.size(), 2u) << "no indication of the link loss";
            EXPECT_EQ(links[1].MediaConnectState, MediaConnectStateDisconnected);
            EXPECT_EQ(a->indicatedState, MediaConnectStateDisconnected);
            EXPECT_TRUE(TestFlags(a, FLAG_MEDIA_DISCONNECTED));

            // Default times return before the cable does, so the reconnection is not held up by a
            // receiver that still refuses to stop.
            run.model->SetUnitTimes(sim::QenUnitTimes{});
            run.model->CableIn();
            LinkRun::Sleep(4000);
            links = run.LinkIndications();
            ASSERT_GE(links.size(), 3u);
            EXPECT_EQ(links.back().MediaConnectState, MediaConnectStateConnected);
            StopWatchdogTimer(a);
        });
    }
}

// The hardware counters start 16 short of their wrap, 20 bits for frames and 32 for bytes. 32
// frames of 100 bytes carry both past it: the frame counter ends at 16, and 16 - (2^20 - 16)
// modulo 2^20 is 32; the byte counter ends at 3184, which gives 3200 modulo 2^32.
TEST(WatchdogStatistics, FetchesOnceASecondAndCountsAcrossTheCountersWrap) {
    sim::QenConfig config = drivertest::DefaultQen();
    config.statistics[STAT_RX_GOOD_UNICAST_FRAMES] = (1u << 20) - 16;
    config.statistics[STAT_RX_GOOD_UNICAST_BYTES] = 0xFFFFFFF0u;
    LinkRun run(config);
    run.Run([&](AdapterContext* a) {
        // Makes the first fetched block the reference for later differences; otherwise the preset
        // values would show up as traffic.
        a->statisticsBaselineNext = 1;
        StartWatchdogTimer(a);
        // Ends midway between the first and second fetch. The frames are counted there, and the
        // next 1000 ms hold exactly one more fetch.
        LinkRun::Sleep(1500);
        EXPECT_EQ(StatisticsValue(a, STAT_RX_GOOD_UNICAST_FRAMES), 0u) << "the first block is the baseline";
        std::vector<uint8_t> frame(100, 0);
        // The lowest bit of the first destination byte is clear, so the frame counts as unicast.
        frame[0] = 0x02;
        for (int i = 0; i < 32; ++i) run.model->CountFrame(true, frame);
        LinkRun::Sleep(1000);
        EXPECT_EQ(StatisticsValue(a, STAT_RX_GOOD_UNICAST_FRAMES), 32u);
        EXPECT_EQ(StatisticsValue(a, STAT_RX_GOOD_UNICAST_BYTES), 3200u);
        // The running total of good received frames is fed by the same fetch and must handle the
        // wrap as well.
        EXPECT_EQ(a->rxGoodFrames.load(), 32u);
    });
}

}  // namespace
