// Control requests at the level of the I/O requests, in contexts of the test's own: a second
// command while one runs, and requests racing the adapter's halt, under seed sweeps.
#include <filesystem>

#include "platform/wdk/standin.h"
#include "protocol/qen1200/LanIoctl.h"
#include "sim/bench/Bench.h"
#include "tests/sim/kernel/KernelRun.h"
#include "tests/support/TestSupport.h"

namespace {

using sim::kernel::ContextKind;
using sim::kernel::Irql;

struct Request {
    LanIoctlBlock block{};
    ULONG returned = 0;
    NTSTATUS status = STATUS_PENDING;
};

struct RaceRun : kerneltest::KernelRun {
    explicit RaceRun(uint64_t seed) : KernelRun(seed) {
        sim::WriteDefaultBench(dir.path());
        sim::LoadBench(dir.path(), machine);
        EXPECT_EQ(kernel.LoadDriver(QEN_DRIVER_PATH), 0u) << kernel.LoadError();
        kernel.StartAdapters();
        EXPECT_TRUE(
            wdkstandin::FindRegisteredDevice("\\Device\\QEN1200_IOCTL", IRP_MJ_DEVICE_CONTROL, &device, &dispatch));
    }

    // A request as its own control-request context; it runs when the scheduler lets it.
    uint64_t Spawn(const std::string& name, Request& r, uint32_t command, uint32_t param = 0) {
        r.block.version = LAN_IOCTL_VERSION;
        r.block.command = command;
        r.block.param.value = param;
        return kernel.Sched().Spawn(name, ContextKind::ControlRequest, Irql::Passive, [this, &r] {
            wdkstandin::IoRequest io;
            io.major = IRP_MJ_DEVICE_CONTROL;
            io.code = IOCTL_LAN_COMMAND;
            io.in = io.out = &r.block;
            io.inLength = io.outLength = sizeof r.block;
            r.status = wdkstandin::DispatchIoRequest(device, dispatch, io, &r.returned);
        });
    }

    hf2test::TempDir dir;
    PDEVICE_OBJECT device = nullptr;
    PDRIVER_DISPATCH dispatch = nullptr;
};

constexpr uint32_t kScratch = 0x070;

// The first command holds the adapter while its register read waits out a time-out; a second one
// is answered busy at once and leaves the first one's flag alone; a third after the first runs.
TEST(ControlRaces, ASecondCommandIsAnsweredBusyAndTheThirdRuns) {
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        RaceRun run(seed);
        sim::FaultRule slow = sim::FailCall("qen:ctl:a1", 0, 2);  // the read after the chip-ID check
        slow.action = "timeout";
        run.machine.faults.Add(slow);
        auto& s = run.kernel.Sched();
        Request first, second, third;
        const uint64_t firstId = run.Spawn("first", first, LAN_CMD_REG_READ, kScratch);
        s.RunUntilIdle(run.kernel.NowMs() + 1000);
        ASSERT_EQ(first.status, STATUS_PENDING) << "seed " << seed;
        s.RunUntilDone(run.Spawn("second", second, LAN_CMD_REG_READ, kScratch));
        EXPECT_EQ(second.status, STATUS_SUCCESS);
        EXPECT_EQ(second.block.indexOrStatus, LAN_STATUS_BUSY);
        EXPECT_EQ(second.returned, 17u);
        // The running adapter's watchdog never lets the machine go idle: run until the first is done.
        ASSERT_TRUE(s.RunUntilDone(firstId));
        EXPECT_EQ(first.status, STATUS_SUCCESS);
        EXPECT_EQ(first.block.indexOrStatus, LAN_STATUS_SUCCESS) << "seed " << seed;
        EXPECT_EQ(first.returned, 20u);
        s.RunUntilDone(run.Spawn("third", third, LAN_CMD_ADAPTER_FLAGS));
        EXPECT_EQ(third.block.indexOrStatus, LAN_STATUS_SUCCESS);
        run.kernel.UnloadDriver();
        EXPECT_TRUE(run.kernel.Violations().empty()) << "seed " << seed << "\n" << run.Report();
    }
}

// Requests arriving while the adapter halts either run on a live adapter or are refused; halt
// never frees the record under one, and the device goes only after the last of them.
TEST(ControlRaces, RequestsRacingHaltNeverOutliveTheAdapter) {
    for (uint64_t seed = 1; seed <= 24; ++seed) {
        RaceRun run(seed);
        auto& s = run.kernel.Sched();
        Request requests[4];
        const uint32_t commands[4] = {LAN_CMD_REG_READ, LAN_CMD_PHY_READ, LAN_CMD_STATISTICS, LAN_CMD_ADAPTER_FLAGS};
        for (int i = 0; i < 4; ++i)
            run.Spawn("request " + std::to_string(i), requests[i], commands[i], i == 0 ? kScratch : 1);
        s.Spawn("halt", ContextKind::Handler, Irql::Passive, [] { sim::kernel::Binding()->HaltAdapter(0); });
        ASSERT_TRUE(s.RunUntilIdle()) << "seed " << seed;
        for (const auto& r : requests) {
            EXPECT_TRUE(r.status == STATUS_SUCCESS || r.status == STATUS_UNSUCCESSFUL) << std::hex << r.status;
            if (r.status == STATUS_UNSUCCESSFUL) {
                EXPECT_EQ(r.returned, 0u);
            }
        }
        EXPECT_TRUE(wdkstandin::Host().devices.empty());
        EXPECT_TRUE(run.kernel.LiveMemory().empty()) << "seed " << seed;
        run.kernel.UnloadDriver();
        EXPECT_TRUE(run.kernel.Violations().empty()) << "seed " << seed << "\n" << run.Report();
    }
}

}  // namespace
