// The data path with every context on a thread of its own, for ThreadSanitizer: the same mixed
// run as the seed sweeps, a few seeds long. DATAPATH_STRESS_ROUNDS sets the rounds per seed.
#include <cstdlib>

#include "tests/driver/DataPathScenario.h"

namespace {

int Rounds() {
    const char* v = std::getenv("DATAPATH_STRESS_ROUNDS");
    return v ? std::max(1, std::atoi(v)) : 30;
}

class DataPathStress : public ::testing::TestWithParam<uint64_t> {};

TEST_P(DataPathStress, ThreadsAtOnce) {
    const uint64_t seed = GetParam();
    drivertest::DataPathRun run(drivertest::ScenarioConfig(seed), seed, sim::kernel::Mode::Threads);
    drivertest::ScenarioFaults(run, seed);
    run.Run([&](AdapterContext* a) {
        const auto r = drivertest::RunScenario(run, a, seed, Rounds());
        drivertest::CheckScenario(run, r, a);
    });
}

INSTANTIATE_TEST_SUITE_P(Seeds, DataPathStress, ::testing::Range<uint64_t>(1, 5));

}  // namespace
