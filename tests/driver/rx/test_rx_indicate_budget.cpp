// The indicate loop's time budget: a stack that takes long over each indication makes a pass yield
// after a second, and the rest of a burst is indicated by later runs of the work item, in order.
#include <map>

#include "tests/driver/RxTransfer.h"
#include "tests/support/Checks.h"

namespace {

using drivertest::Bytes;
using drivertest::DataPathRun;
using drivertest::OneFrameTransfer;
using drivertest::PlainFrame;

sim::QenConfig Config(std::initializer_list<std::pair<const char*, uint32_t>> keywords) {
    auto c = drivertest::DefaultQen();
    c.revision = 27;
    for (const auto& [k, v] : keywords) c.keywords[k] = sim::RegValue::Dword(v);
    return c;
}

struct BudgetCase {
    const char* name;
    uint32_t indicationMs;  // how long the stack keeps each indication
    size_t transfers;
    uint32_t maxRcbs;
};
void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class IndicateBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(IndicateBudget, ABurstIsIndicatedAcrossRunsWithNothingLostOrReordered) {
    const BudgetCase& c = GetParam();
    DataPathRun run(Config({{"MaxRCBs", c.maxRcbs}}));
    std::vector<Bytes> frames;
    std::map<LONG, size_t> perRun;  // frames indicated in each run of the work item
    run.Run([&](AdapterContext* a) {
        wdkstandin::Net().onIndicate = [&, a](const wdkstandin::Indication& ind) {
            perRun[ReadNoFence(&a->workRunCount[WORK_RX_INDICATE])] += ind.count;
            NdisMSleep(c.indicationMs * 1000);
        };
        for (size_t i = 0; i < c.transfers; ++i) {
            frames.push_back(PlainFrame(60 + i % 40, uint8_t(i)));
            run.QueueIn(OneFrameTransfer(frames.back()));
        }
        ASSERT_TRUE(run.WaitFor(
            [&] {
                run.ReturnHeld(a);
                return run.Indicated().size() >= frames.size() && a->completedRcbCount == 0;
            },
            120000));
        wdkstandin::Net().onIndicate = nullptr;
    });
    std::vector<Bytes> got;
    for (const auto& f : run.Indicated()) got.push_back(f.bytes);
    EXPECT_EQ(got, frames);
    // A pass starts its last indication before the second is over: at most one more than fits.
    const size_t most = 1000 / c.indicationMs + (1000 % c.indicationMs ? 1 : 0);
    for (const auto& [runs, count] : perRun) EXPECT_LE(count, most) << "in the run after " << runs;
    EXPECT_GE(perRun.size(), frames.size() / most);
}

INSTANTIATE_TEST_SUITE_P(
    Driver, IndicateBudget,
    ::testing::Values(BudgetCase{.name = "SlowStackManyRcbs", .indicationMs = 300, .transfers = 40, .maxRcbs = 16},
                      BudgetCase{.name = "SlowStackFewRcbs", .indicationMs = 450, .transfers = 20, .maxRcbs = 8},
                      BudgetCase{
                          .name = "EachIndicationASecond", .indicationMs = 1000, .transfers = 12, .maxRcbs = 16}),
    hf2test::CaseName());

// A fast stack never reaches the budget: one run takes what the completions queued.
TEST(IndicateBudget, AFastStackIsNotHeldBack) {
    DataPathRun run(Config({{"MaxRCBs", 16}}));
    std::vector<Bytes> frames;
    run.Run([&](AdapterContext* a) {
        for (size_t i = 0; i < 10; ++i) {
            frames.push_back(PlainFrame(64, uint8_t(i)));
            run.QueueIn(OneFrameTransfer(frames.back()));
        }
        ASSERT_TRUE(run.WaitFor([&] {
            run.ReturnHeld(a);
            return run.Indicated().size() >= frames.size() && a->completedRcbCount == 0;
        }));
    });
    std::vector<Bytes> got;
    for (const auto& f : run.Indicated()) got.push_back(f.bytes);
    EXPECT_EQ(got, frames);
}

}  // namespace
