// Interrupt-endpoint packets as any device could send them, on an adapter whose receive path is
// open: the status word's receive, error and MAC-error bits, transfers cut short or failed (which
// start the USB recovery), and the bulk-in transfers the reported data brings.
//
// Input: 1 byte of settings (interrupt-driven receive, the ICB pool, its low watermark), then
// packets of 5 bytes each: a kind (whole, cut short, failed, with a frame or an empty transfer
// waiting on the bulk-in pipe) and a little-endian status word.
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "tests/driver/DataPathRun.h"
#include "tests/fuzz/DriverFuzz.h"
#include "tests/fuzz/FuzzReach.h"

namespace {

constexpr size_t kMaxPackets = 24;

enum Kind : uint8_t { kWhole, kShort, kFailed, kWithFrame, kWithEmptyTransfer };

// One 60-byte frame behind its receive header (revision 27 and above), its check sequence left 0:
// the driver leaves checking it to the controller.
drivertest::Bytes OneFrame(uint8_t seed) {
    drivertest::Bytes t(10, 0);
    t[0] = 64;
    const drivertest::Bytes frame = drivertest::PlainFrame(60, seed);
    t.insert(t.end(), frame.begin(), frame.end());
    t.resize(t.size() + 4, 0);
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 + 5 * kMaxPackets) return 0;
    driverfuzz::Input in{data, size};
    const uint8_t settings = in.Byte();
    sim::QenConfig c = drivertest::DefaultQen();
    c.revision = 27;
    // OperationalMode 1 below SuperSpeed: reception waits for the interrupt pipe to report data.
    const bool interruptDriven = settings & 1;
    c.keywords["OperationalMode"] = sim::RegValue::Dword(interruptDriven ? 1 : 0);
    c.keywords["AlwaysSubmitInts"] = sim::RegValue::Dword(1);
    c.keywords["MaxICBs"] = sim::RegValue::Dword(((settings >> 1) & 3) + 1);
    c.keywords["LowWatermarkICBs"] = sim::RegValue::Dword((settings >> 3) & 3);
    c.keywords["LowWatermarkRCBs"] = sim::RegValue::Dword((settings >> 5) & 3);
    drivertest::DataPathRun run(c, 1, sim::kernel::Mode::Deterministic, 0x0200);
    run.Run([&](AdapterContext* a) {
        if (AllocateIcbPool(a) != STATUS_SUCCESS) driverfuzz::Finding("no ICB pool");
        ClearFlags(a, FLAG_INITIALISING);
        if (StartInterruptPipe(a) != 0) driverfuzz::Finding("the interrupt pipe did not start");
        for (size_t i = 0; i < kMaxPackets && in.size > 0; ++i) {
            const uint8_t kind = in.Byte() % 5;
            const uint32_t status = in.Le(4);
            {
                std::lock_guard lk(wdkstandin::ModelMutex());
                if (kind == kShort) run.machine.faults.Add(sim::ShortCall("qen:int-in", status % 4));
                if (kind == kFailed) {
                    // A stall, or no answer in time.
                    sim::FaultRule failed = sim::FailCall("qen:int-in");
                    if (status & 1) failed.action = "timeout";
                    run.machine.faults.Add(failed);
                }
                if (kind == kWithFrame) run.model->QueueBulkIn(OneFrame(uint8_t(i)));
                if (kind == kWithEmptyTransfer) run.model->QueueBulkIn({});
                run.model->QueueInterrupt(status);
            }
            NdisMSleep(2000);
            run.ReturnHeld(a);
        }
        // A recovery the packets started runs to its end before the pipe stops.
        run.WaitFor([a] { return a->usbRecoveryQueued == 0; });
        StopInterruptPipe(a);
        run.WaitFor([a] { return ReadNoFence(&a->outstandingWork) == 1; });
        run.ReturnHeld(a);
        FreeIcbPool(a);
    });
    if (!run.started) driverfuzz::Finding("the receive path did not start");
    hf2fuzz::ReadBackIf(!run.Indicated().empty());
    driverfuzz::CheckClean(run);
    return 0;
}
