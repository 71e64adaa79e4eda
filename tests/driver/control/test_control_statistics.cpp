// The control device's statistics answer through DeviceIoControl: the adapter's accumulators (or,
// with UseRawStats, the controller's last block) across counter wraps in the controller and across
// a reset that starts the controller's counters over.
#include <memory>

#include "ethernet/qen1200/windows/ndis6/base/MiniportDriver.h"
#include "ethernet/qen1200/windows/ndis6/control/ControlDevice.h"
#include "ethernet/qen1200/windows/ndis6/device/Statistics.h"
#include "tests/driver/LinkRun.h"
#include "tests/driver/StatisticsClient.h"
#include "tests/support/Checks.h"

namespace {

constexpr uint32_t k20 = 1u << 20;

// The driver's adapter started on the model, with the control device registered as initialisation
// registers it; requests come from the user-mode platform between the kernel's runs.
struct StatisticsRun : drivertest::LinkRun {
    explicit StatisticsRun(sim::QenConfig config) : LinkRun(std::move(config)) {
        // The user-mode platform's own machine: only its fault rules and transcript.
        sim::Install(std::make_unique<sim::Machine>());
        wdkstandin::Host().miniportRegistered = true;
        g_MiniportDriverHandle = wdkstandin::MiniportDriverHandle();
        kernel.RunHandler("start", [&] {
            adapter = Start();
            EXPECT_EQ(RegisterControlDevice(adapter), NDIS_STATUS_SUCCESS);
        });
        client = std::make_unique<statstest::StatisticsClient>();
    }
    ~StatisticsRun() {
        client.reset();
        kernel.RunHandler("stop", [&] {
            DeregisterControlDevice(adapter);
            Stop(adapter);
        });
        g_MiniportDriverHandle = nullptr;
        sim::Uninstall();
        EXPECT_TRUE(kernel.LiveMemory().empty());
        EXPECT_TRUE(kernel.Violations().empty()) << Report();
    }

    // One fetch, as the watchdog makes it every second.
    void Fetch() {
        kernel.RunHandler("watchdog", [&] { EXPECT_EQ(FetchStatistics(adapter), 0u); });
    }
    void Frames(bool received, size_t n, uint8_t firstByte) {
        std::vector<uint8_t> frame(64, 0x11);
        std::fill_n(frame.begin(), 6, firstByte);
        WithModel([&](sim::QenDevice& m) {
            for (size_t i = 0; i < n; ++i) m.CountFrame(received, frame);
        });
    }
    // The answer's 47 counters; status and length checked.
    std::vector<uint32_t> Answer() {
        const auto r = client->Ask();
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.status, LAN_STATUS_SUCCESS);
        EXPECT_EQ(r.returned, 16u + sizeof(EthernetStatisticsBlock));
        return r.counters;
    }

    AdapterContext* adapter = nullptr;
    std::unique_ptr<statstest::StatisticsClient> client;
};

// What the answer holds at one counter after each step: the controller wrapped, then was reset.
struct Expect {
    uint32_t index;
    uint32_t afterWrap, afterReset;
};
struct StatisticsCase {
    const char* name;
    uint32_t useRawStats;
    std::vector<Expect> expect;
};
void PrintTo(const StatisticsCase& c, std::ostream* os) { *os << c.name; }

const StatisticsCase kCases[] = {
    {"Accumulated",
     0,
     {
         {STAT_RX_GOOD_UNICAST_FRAMES, k20 + 2, k20 + 6},    // wrapped past 2^20 twice in the controller
         {STAT_TX_GOOD_BROADCAST_FRAMES, k20 + 1, k20 + 1},  // no traffic after the reset
         {STAT_RX_CRC_ERRORS, 11, 11},                       // the reset's restart is no new error
         {STAT_RX_GOOD_UNICAST_BYTES, 0, 0},                 // byte counts are not carried
         {STAT_RX_GOOD_BROADCAST_BYTES, 0, 0},
         {STAT_RX_PAUSE_FRAMES, 0, 0},  // not collected
     }},
    {"Raw",
     1,
     {
         {STAT_RX_GOOD_UNICAST_FRAMES, 2, 1},
         {STAT_TX_GOOD_BROADCAST_FRAMES, 1, k20 - 1},
         {STAT_RX_CRC_ERRORS, 11, 11},
         {STAT_RX_GOOD_UNICAST_BYTES, 220, 156},
         {STAT_RX_GOOD_BROADCAST_BYTES, 500, 500},
         {STAT_RX_PAUSE_FRAMES, 9, 9},
     }},
};

class ControlStatistics : public ::testing::TestWithParam<StatisticsCase> {};

TEST_P(ControlStatistics, AnswerFromTheAccumulatorsAcrossWrapsAndAReset) {
    const StatisticsCase& c = GetParam();
    sim::QenConfig config = drivertest::DefaultQen();
    config.keywords["UseRawStats"] = sim::RegValue::Dword(c.useRawStats);
    config.statistics[STAT_RX_GOOD_UNICAST_FRAMES] = k20 - 3;
    config.statistics[STAT_RX_GOOD_UNICAST_BYTES] = 0xFFFFFF9Cu;  // 2^32 - 100
    config.statistics[STAT_TX_GOOD_BROADCAST_FRAMES] = k20 - 1;
    config.statistics[STAT_RX_CRC_ERRORS] = 11;
    config.statistics[STAT_RX_GOOD_BROADCAST_BYTES] = 500;
    config.statistics[STAT_RX_PAUSE_FRAMES] = 9;
    StatisticsRun run(config);
    ASSERT_TRUE(run.client->Opened());

    run.Fetch();
    run.Frames(true, 5, 0x02);   // unicast received: 2^20 - 3 + 5 wraps to 2; the bytes wrap too
    run.Frames(false, 2, 0xFF);  // broadcast sent: 2^20 - 1 + 2 wraps to 1
    run.Fetch();
    const auto wrapped = run.Answer();

    // A reset starts the controller's counters over at the bench's values.
    run.kernel.RunHandler("reset", [&] {
        BOOLEAN addressing = FALSE;
        EXPECT_EQ(wdkstandin::IssueReset(0, MiniportReset, run.adapter, &addressing), NDIS_STATUS_PENDING);
        EXPECT_EQ(WriteRegister(run.adapter, REG_HW_CONFIG, 0x1), 0u);
        drivertest::LinkRun::Sleep(200);
    });
    run.Fetch();
    run.Frames(true, 4, 0x02);  // 2^20 - 3 + 4 wraps to 1 again
    run.Fetch();
    const auto reset = run.Answer();
    run.kernel.RunHandler("link", [&] {
        ResolveLinkUp(run.adapter);  // lets the reset complete
        drivertest::LinkRun::Sleep(100);
    });

    for (const auto& e : c.expect) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(wrapped[e.index], e.afterWrap);
        EXPECT_EQ(reset[e.index], e.afterReset);
    }
}

INSTANTIATE_TEST_SUITE_P(Driver, ControlStatistics, ::testing::ValuesIn(kCases), hf2test::CaseName());

}  // namespace
