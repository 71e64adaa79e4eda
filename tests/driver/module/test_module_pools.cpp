// The driver module on the default bench: its start builds the three pools after the keywords and
// before the chip and PHY identity, and whichever allocation of the start fails, the unwound start
// gives everything back (the kernel's leak check at unload).
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/wdk/standin.h"
#include "sim/bench/Bench.h"
#include "tests/sim/kernel/KernelRun.h"
#include "tests/support/Checks.h"

namespace {

using kerneltest::KernelRun;

struct BenchDir {
    explicit BenchDir(const std::string& name) : path(::testing::TempDir() + name + "_" + std::to_string(::getpid())) {
        std::filesystem::remove_all(path);
        sim::WriteDefaultBench(path);
    }
    ~BenchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// Every request refused: the first TCB fails its pool, and with it the start, before the chip is read.
TEST(DriverPoolsModule, TheStartBuildsThePoolsBeforeReadingTheChip) {
    const BenchDir dir("qen_pools_bench");
    KernelRun run;
    sim::LoadBench(dir.path, run.machine);
    ASSERT_EQ(run.kernel.LoadDriver(QEN_DRIVER_PATH), 0u) << run.kernel.LoadError();
    run.machine.faults.Add(sim::FailCall("WdfRequestCreate", 31, 0));
    run.kernel.StartAdapters();
    ASSERT_EQ(run.kernel.AdapterStatus().size(), 1u);
    EXPECT_EQ(run.kernel.AdapterStatus()[0], 0xC000009Au);  // the pools' failure fails the start
    const auto events = run.kernel.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, 0xC0070003u);
    EXPECT_EQ(events[0].values, std::vector<uint32_t>{7});  // the first TCB request (no ICB pool)
    // Nothing of the chip was read: the pools come first.
    for (const auto& l : run.machine.transcript.lines) EXPECT_FALSE(hf2test::Contains(l, "C0 A1 00 00 00 00 04 00"));
    EXPECT_TRUE(run.kernel.LiveMemory().empty());
    run.kernel.UnloadDriver();
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
}

TEST(DriverPoolsModule, AFailureAtAnyAllocationOfTheStartLeavesNothingBehind) {
    const BenchDir dir("qen_pools_sweep");
    int fired = 0;
    for (int n = 1; n < 2000; n += (n < 60 ? 1 : 11)) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        KernelRun run(static_cast<uint64_t>(n));
        sim::LoadBench(dir.path, run.machine);
        ASSERT_EQ(run.kernel.LoadDriver(QEN_DRIVER_PATH), 0u) << run.kernel.LoadError();
        run.machine.faults.Add(sim::FailCall("allocation", 0, n));
        run.kernel.StartAdapters();
        const bool hit = run.machine.faults.Rules().back().seen >= n;
        // A start that survived the failed allocation runs its adapter; a failed one leaves nothing.
        const bool started = !run.kernel.AdapterStatus().empty() && run.kernel.AdapterStatus()[0] == 0;
        if (!started) {
            EXPECT_TRUE(run.kernel.LiveMemory().empty());
            EXPECT_TRUE(wdkstandin::Host().wdfObjects.empty());
        }
        run.kernel.UnloadDriver();
        EXPECT_TRUE(run.kernel.LiveMemory().empty());
        EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
        if (!hit) break;
        ++fired;
        ASSERT_FALSE(run.kernel.Events().empty());
    }
    EXPECT_GT(fired, 70);  // the record, its work items and timer, and every block of the pools
}

}  // namespace
