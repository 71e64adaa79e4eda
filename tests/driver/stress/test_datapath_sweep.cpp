// Seed sweeps of the data path under the deterministic scheduler: sends, cancels, receives,
// returns, failed and timed-out transfers and restarts interleaved as each seed picks.
#include "tests/driver/DataPathScenario.h"

namespace {

class DataPathSweep : public ::testing::TestWithParam<uint64_t> {};

TEST_P(DataPathSweep, EveryListCompletesOnceAndFramesStayInOrder) {
    const uint64_t seed = GetParam();
    drivertest::DataPathRun run(drivertest::ScenarioConfig(seed), seed);
    drivertest::ScenarioFaults(run, seed);
    run.Run([&](AdapterContext* a) {
        const auto r = drivertest::RunScenario(run, a, seed, 25);
        drivertest::CheckScenario(run, r, a);
    });
}

INSTANTIATE_TEST_SUITE_P(Seeds, DataPathSweep, ::testing::Range<uint64_t>(1, 41));

}  // namespace
