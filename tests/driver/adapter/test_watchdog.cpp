// Statistics accumulation across counter wraps and a controller reset, the control device's
// statistics answer, and the net detach of a link without a partner.
#include "ethernet/qen1200/windows/ndis6/base/AdapterLife.h"
#include "ethernet/qen1200/windows/ndis6/device/Statistics.h"
#include "ethernet/qen1200/windows/ndis6/usb/ControlBlocks.h"
#include "tests/driver/LinkRun.h"

namespace {

using drivertest::LinkRun;

EthernetStatisticsBlock Block(std::initializer_list<std::pair<ULONG, ULONG>> counters) {
    EthernetStatisticsBlock b{};
    for (const auto& [index, value] : counters) b.counter[index] = value;
    return b;
}

TEST(AccumulateStatistics, TwentyAndThirtyTwoBitCountersWrapIntoTheirAccumulators) {
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        AccumulateStatistics(a, Block({{STAT_RX_GOOD_UNICAST_FRAMES, (1u << 20) - 16},
                                       {STAT_RX_GOOD_UNICAST_BYTES, 0xFFFFFFF0u},
                                       {STAT_RX_CRC_ERRORS, 5},
                                       {STAT_RX_PAUSE_FRAMES, 9}}));
        const ULONG64 frames = StatisticsValue(a, STAT_RX_GOOD_UNICAST_FRAMES);
        const ULONG64 bytes = StatisticsValue(a, STAT_RX_GOOD_UNICAST_BYTES);
        AccumulateStatistics(a, Block({{STAT_RX_GOOD_UNICAST_FRAMES, 16},
                                       {STAT_RX_GOOD_UNICAST_BYTES, 16},
                                       {STAT_RX_CRC_ERRORS, 7},
                                       {STAT_RX_PAUSE_FRAMES, 3}}));
        EXPECT_EQ(StatisticsValue(a, STAT_RX_GOOD_UNICAST_FRAMES) - frames, 32u);
        EXPECT_EQ(StatisticsValue(a, STAT_RX_GOOD_UNICAST_BYTES) - bytes, 32u);
        EXPECT_EQ(StatisticsValue(a, STAT_RX_CRC_ERRORS), 7u);
        EXPECT_EQ(StatisticsValue(a, STAT_RX_PAUSE_FRAMES), 0u) << "not collected";
        EXPECT_EQ(a->rxGoodFrames.load(), StatisticsValue(a, STAT_RX_GOOD_UNICAST_FRAMES));
        EXPECT_EQ(a->rxBytes.load(), StatisticsValue(a, STAT_RX_GOOD_UNICAST_BYTES));
    });
}

// After a controller reset the counters start over: the first block is only the new baseline.
TEST(WatchdogStatistics, ANewBaselineAfterAResetNotAJumpByAWrap) {
    sim::QenConfig config = drivertest::DefaultQen();
    config.statistics[STAT_TX_GOOD_UNICAST_FRAMES] = 1000;
    LinkRun run(config);
    run.Run([&](AdapterContext* a) {
        a->statisticsBaselineNext = 1;
        ASSERT_EQ(FetchStatistics(a), 0u);
        std::vector<uint8_t> frame(64, 0);
        frame[0] = 0x02;
        for (int i = 0; i < 5; ++i) run.model->CountFrame(false, frame);
        ASSERT_EQ(FetchStatistics(a), 0u);
        EXPECT_EQ(StatisticsValue(a, STAT_TX_GOOD_UNICAST_FRAMES), 5u);

        BOOLEAN addressing = FALSE;
        EXPECT_EQ(wdkstandin::IssueReset(0, MiniportReset, a, &addressing), NDIS_STATUS_PENDING);
        ASSERT_EQ(WriteRegister(a, REG_HW_CONFIG, 0x1), 0u);  // the controller's counters start over
        LinkRun::Sleep(200);
        ASSERT_EQ(FetchStatistics(a), 0u);
        for (int i = 0; i < 3; ++i) run.model->CountFrame(false, frame);
        ASSERT_EQ(FetchStatistics(a), 0u);
        EXPECT_EQ(StatisticsValue(a, STAT_TX_GOOD_UNICAST_FRAMES), 8u);
        ResolveLinkUp(a);  // lets the reset complete
        LinkRun::Sleep(100);
    });
}

TEST(StatisticsAnswer, RawBlockOrTheCollectedLowWords) {
    LinkRun run;
    run.Run([&](AdapterContext* a) {
        AccumulateStatistics(a, Block({{STAT_RX_GOOD_UNICAST_BYTES, 500},
                                       {STAT_RX_GOOD_UNICAST_FRAMES, 7},
                                       {STAT_EEE_TX_LPI_TIME, 9},
                                       {STAT_TX_PAUSE_FRAMES, 2}}));
        EthernetStatisticsBlock answer{};
        a->UseRawStats = 0;
        BuildStatisticsAnswer(a, &answer);
        EXPECT_EQ(answer.counter[STAT_RX_GOOD_UNICAST_BYTES], 0u) << "byte counts are not carried";
        EXPECT_EQ(answer.counter[STAT_RX_GOOD_UNICAST_FRAMES], 7u);
        EXPECT_EQ(answer.counter[STAT_EEE_TX_LPI_TIME], 9u);
        EXPECT_EQ(answer.counter[STAT_TX_PAUSE_FRAMES], 2u);
        a->UseRawStats = 1;
        BuildStatisticsAnswer(a, &answer);
        EXPECT_EQ(answer.counter[STAT_RX_GOOD_UNICAST_BYTES], 500u);
    });
}

// Net-detach: once the link has been down for NetDetachTimeout seconds and the PHY sees no
// partner, the device leaves the bus (REG_HW_CONFIG bit 14); a partner on the wire, or NetDetach 2
// on mains power, keeps it there.
struct DetachCase {
    const char* name;
    ULONG netDetach;
    bool partner, detached;
};

// The bench's adapter with a partner or none, detaching after 3 s by NetDetach.
sim::QenConfig DetachConfig(bool partner, ULONG netDetach) {
    sim::QenConfig config = drivertest::DefaultQen();
    config.partner.present = partner;
    config.keywords["NetDetach"] = sim::RegValue::Dword(netDetach);
    config.keywords["NetDetachTimeout"] = sim::RegValue::Dword(3);
    return config;
}

// Starts the watchdog as once a link state was indicated.
void StartWatching(AdapterContext* a) {
    ClearFlags(a, FLAG_INITIALISING);
    a->secondsSinceLinkChange = a->ANEGCompleteTimeOut;
    StartWatchdogTimer(a);
}

TEST(NetDetach, TheDeviceLeavesTheBusOnlyWithoutAPartner) {
    for (const DetachCase& c :
         {DetachCase{.name = "NoPartner", .netDetach = 1, .partner = false, .detached = true},
          DetachCase{.name = "Partner", .netDetach = 1, .partner = true, .detached = false},
          DetachCase{.name = "NetDetachTwoOnMains", .netDetach = 2, .partner = false, .detached = false}}) {
        SCOPED_TRACE(c.name);
        LinkRun run(DetachConfig(c.partner, c.netDetach));
        run.Run([&](AdapterContext* a) {
            StartWatching(a);
            LinkRun::Sleep(6500);
            EXPECT_EQ(TestFlags(a, FLAG_NET_DETACHED), c.detached);
            EXPECT_EQ((run.model->ReadRegister(REG_HW_CONFIG) & 0x4000) != 0, c.detached);
            EXPECT_EQ(TestFlags(a, FLAG_MEDIA_DISCONNECTED), !c.partner);
            StopWatchdogTimer(a);
        });
    }
}

// With SleepPhyOnLinkDown the watchdog puts the PHY to sleep by its identity's bit while the link
// is down, and the net-detach energy test reads the sleeping PHY: a partner wakes it (the link
// comes up) and keeps the device on the bus; without one the device leaves it. A PHY of another
// identity has no sleep: it is never marked asleep, so its link is still watched, and it is never
// detached.
struct SleepDetachCase {
    const char* name;
    uint32_t identifier;
    uint8_t model;
    bool known;
};

TEST(NetDetach, ASleepingPhyOfEachIdentityIsDetachedOnlyWithoutAPartner) {
    const SleepDetachCase cases[] = {{.name = "model 14", .identifier = 0x3B5C, .model = 14, .known = true},
                                     {.name = "model 19", .identifier = 0x3B5C, .model = 19, .known = true},
                                     {.name = "model 34", .identifier = 0x4D17, .model = 34, .known = true},
                                     {.name = "model 35", .identifier = 0x8083, .model = 35, .known = true},
                                     {.name = "another PHY", .identifier = 0x1234, .model = 5, .known = false}};
    for (const SleepDetachCase& c : cases) {
        for (bool partner : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (partner ? ", a partner" : ", no partner"));
            sim::QenConfig config = DetachConfig(partner, 1);
            config.phy.identifier = c.identifier;
            config.phy.model = c.model;
            config.keywords["SleepPhyOnLinkDown"] = sim::RegValue::Dword(1);
            LinkRun run(config);
            run.Run([&](AdapterContext* a) {
                StartWatching(a);
                LinkRun::Sleep(1500);
                if (!partner) {
                    EXPECT_EQ(a->phyAsleep != 0, c.known);
                    EXPECT_EQ(run.model->MainPhy().Asleep(), c.known);
                }
                LinkRun::Sleep(5000);
                const bool detached = c.known && !partner;
                EXPECT_EQ(TestFlags(a, FLAG_NET_DETACHED), detached);
                EXPECT_EQ((run.model->ReadRegister(REG_HW_CONFIG) & 0x4000) != 0, detached);
                EXPECT_EQ(TestFlags(a, FLAG_MEDIA_DISCONNECTED), !partner) << "the link follows the partner";
                if (partner) {
                    EXPECT_EQ(a->phyAsleep, 0u);
                    EXPECT_FALSE(run.model->MainPhy().Asleep());
                }
                StopWatchdogTimer(a);
            });
        }
    }
}

}  // namespace
