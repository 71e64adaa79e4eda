// The USB binding: the pipes sorted by type and direction (and the layouts refused), the speed and
// remote-wake facts, pipe resets with their retries, the port status, and halt's deconfiguration.
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "tests/driver/QenAdapterRun.h"
#include "tests/support/Checks.h"

namespace {

using drivertest::QenAdapterRun;
using Ep = sim::QenEndpoint;

// Binds the adapter to a simulated USB device and checks what the binding leaves behind. A device
// layout or speed goes into the config before QenAdapterRun is constructed from it, while a fault
// is added to the constructed run before WithAdapter, whose callback sees bindStatus and the
// adapter's fields. A refused binding logs one event whose single value tells the reason: 1 and 2
// for a failed framework call, 3 to 7 for a pipe layout. The last two tests work on an adapter
// that has bound, and compare the transfers made since a mark.
struct PipeCase {
    const char* name;
    std::vector<Ep> endpoints;
    NTSTATUS status;
    std::vector<uint32_t> event;  // values of 0xC0070004; empty: none
};
void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }
class PipeSorting : public ::testing::TestWithParam<PipeCase> {};

// Bit 7 of a USB endpoint address means IN, so 0x81 is IN endpoint 1 and 0x02 is OUT endpoint 2;
// the bool before the address has to agree with it. The first three together are the layout the
// binding accepts.
const Ep kBulkIn{Ep::Type::Bulk, true, 0x81, 512}, kBulkOut{Ep::Type::Bulk, false, 0x02, 512},
    kInterrupt{Ep::Type::Interrupt, true, 0x83, 16}, kIso{Ep::Type::Isochronous, true, 0x84, 64};

TEST_P(PipeSorting, TakesOnePipeOfEachKind) {
    const PipeCase& c = GetParam();
    auto config = drivertest::DefaultQen();
    config.endpoints = c.endpoints;
    QenAdapterRun run(config);
    run.WithAdapter([&](AdapterContext* a) {
        EXPECT_EQ(run.bindStatus, c.status);
        if (c.status == STATUS_SUCCESS) {
            auto& objs = wdkstandin::Host().wdfObjects;
            // The host's object table is keyed by the handle's integer value, which leads from a
            // pipe handle in the adapter to the endpoint behind it.
            const auto pipe = [&](WDFUSBPIPE p) { return objs.at(reinterpret_cast<uintptr_t>(p)); };
            EXPECT_EQ(pipe(a->bulkInPipe).endpoint, 0x81);
            EXPECT_EQ(pipe(a->bulkOutPipe).endpoint, 0x02);
            EXPECT_EQ(pipe(a->interruptPipe).endpoint, 0x83);
            EXPECT_TRUE(pipe(a->bulkInPipe).noMaxPacketCheck);
            EXPECT_TRUE(pipe(a->bulkOutPipe).noMaxPacketCheck);
            // Only the bulk pipes have the packet size check turned off; the interrupt pipe keeps
            // it.
            EXPECT_FALSE(pipe(a->interruptPipe).noMaxPacketCheck);
            EXPECT_NE(a->bulkOutTarget, nullptr);
            EXPECT_EQ(run.model->Configuration(), 1);
        }
    });
    // Read after WithAdapter has returned: an accepted layout must have logged nothing at all, a
    // refused one exactly one event.
    const auto events = run.kernel.Events();
    if (c.event.empty()) {
        EXPECT_TRUE(events.empty());
    } else {
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].id, 0xC0070004u);
        EXPECT_EQ(events[0].values, c.event);
    }
}

// The number of pipes is judged before their kinds: FourPipes holds an isochronous pipe and still
// gives 3, not 7. The cases for 4 to 7 therefore have exactly three pipes each. In TwoBulkIn the
// second bulk IN pipe, 0x85, gives 4, although the layout also lacks a bulk OUT pipe.
INSTANTIATE_TEST_SUITE_P(
    Driver, PipeSorting,
    ::testing::Values(
        PipeCase{.name = "Usual", .endpoints = {kBulkIn, kBulkOut, kInterrupt}, .status = STATUS_SUCCESS, .event = {}},
        PipeCase{
            .name = "AnyOrder", .endpoints = {kInterrupt, kBulkOut, kBulkIn}, .status = STATUS_SUCCESS, .event = {}},
        PipeCase{.name = "TwoBulkIn",
                 .endpoints = {kBulkIn, Ep{Ep::Type::Bulk, true, 0x85, 512}, kInterrupt},
                 .status = STATUS_INVALID_DEVICE_STATE,
                 .event = {4}},
        PipeCase{.name = "TwoBulkOut",
                 .endpoints = {kBulkOut, kBulkIn, Ep{Ep::Type::Bulk, false, 0x04, 512}},
                 .status = STATUS_INVALID_DEVICE_STATE,
                 .event = {5}},
        PipeCase{.name = "TwoInterrupt",
                 .endpoints = {kInterrupt, kBulkIn, Ep{Ep::Type::Interrupt, true, 0x86, 16}},
                 .status = STATUS_INVALID_DEVICE_STATE,
                 .event = {6}},
        PipeCase{.name = "Isochronous",
                 .endpoints = {kBulkIn, kBulkOut, kIso},
                 .status = STATUS_INVALID_DEVICE_STATE,
                 .event = {7}},
        PipeCase{
            .name = "TwoPipes", .endpoints = {kBulkIn, kBulkOut}, .status = STATUS_INVALID_DEVICE_STATE, .event = {3}},
        PipeCase{.name = "FourPipes",
                 .endpoints = {kBulkIn, kBulkOut, kInterrupt, kIso},
                 .status = STATUS_INVALID_DEVICE_STATE,
                 .event = {3}}),
    hf2test::CaseName());

// The descriptor's bcdUSB and the device's speed are separate inputs, so that a case can make them
// disagree. The expected usbSpeed is 2 for SuperSpeed, 1 for high speed and 0 for full speed.
struct SpeedCase {
    const char* name;
    uint16_t bcdUSB;
    sim::QenSpeed speed;
    bool remoteWake;
    ULONG usbSpeed;
};
void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }
class UsbSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(UsbSpeed, ComesFromTheTraitsAndTheDescriptor) {
    const SpeedCase& c = GetParam();
    auto config = drivertest::DefaultQen();
    config.speed = c.speed;
    config.remoteWake = c.remoteWake;
    QenAdapterRun run(config, c.bcdUSB);
    run.WithAdapter([&](AdapterContext* a) {
        EXPECT_EQ(run.bindStatus, STATUS_SUCCESS);
        EXPECT_EQ(a->usbSpeed, c.usbSpeed);
        EXPECT_EQ(a->remoteWakeCapable, c.remoteWake ? 1u : 0u);
    });
}

// With bcdUSB 0x0310 the result is 2 even though the device reports high speed. Remote wake is on
// in one SuperSpeed case and off in the other, so it can't simply follow the speed.
INSTANTIATE_TEST_SUITE_P(
    Driver, UsbSpeed,
    ::testing::Values(
        SpeedCase{
            .name = "SuperSpeed", .bcdUSB = 0x0300, .speed = sim::QenSpeed::Auto, .remoteWake = true, .usbSpeed = 2},
        SpeedCase{.name = "SuperSpeedDescriptorWins",
                  .bcdUSB = 0x0310,
                  .speed = sim::QenSpeed::High,
                  .remoteWake = false,
                  .usbSpeed = 2},
        SpeedCase{
            .name = "HighSpeed", .bcdUSB = 0x0200, .speed = sim::QenSpeed::High, .remoteWake = true, .usbSpeed = 1},
        SpeedCase{
            .name = "FullSpeed", .bcdUSB = 0x0110, .speed = sim::QenSpeed::Full, .remoteWake = false, .usbSpeed = 0}),
    hf2test::CaseName());

TEST(UsbTarget, ACreationFailureIsStepOne) {
    QenAdapterRun run;
    // The injected status has to come back unchanged as bindStatus, with no device handle left in
    // the adapter.
    run.machine.faults.Add(sim::FailCall("WdfUsbTargetDeviceCreate", 0xC000009A));
    run.WithAdapter([&](AdapterContext* a) {
        EXPECT_EQ(run.bindStatus, static_cast<NTSTATUS>(0xC000009A));
        EXPECT_EQ(a->usbDevice, nullptr);
    });
    ASSERT_EQ(run.kernel.Events().size(), 1u);
    EXPECT_EQ(run.kernel.Events()[0].values, std::vector<uint32_t>{1});
}

TEST(UsbTarget, ASelectionFailureIsStepTwo) {
    QenAdapterRun run;
    // 0xC0000001 is the number of STATUS_UNSUCCESSFUL. The event value 2 shows that creation had
    // passed by then.
    run.machine.faults.Add(sim::FailCall("WdfUsbTargetDeviceSelectConfig", 0xC0000001));
    run.WithAdapter([&](AdapterContext*) { EXPECT_EQ(run.bindStatus, STATUS_UNSUCCESSFUL); });
    ASSERT_EQ(run.kernel.Events().size(), 1u);
    EXPECT_EQ(run.kernel.Events()[0].values, std::vector<uint32_t>{2});
}

TEST(ResetUsbPipe, AbortsThenResetsAndRetriesTenMillisecondsApart) {
    QenAdapterRun run;
    run.WithAdapter([&](AdapterContext* a) {
        // Transfers(mark) gives only what came after this point, which keeps the binding's own
        // transfers out of the comparison.
        size_t mark = run.Mark();
        EXPECT_EQ(ResetUsbPipe(a, a->bulkInPipe), STATUS_SUCCESS);
        EXPECT_EQ(run.Transfers(mark), (std::vector<std::string>{"pipe-abort 81", "pipe-reset 81 -> ok 0"}));

        // Makes the resets fail from here on, and it stays in force to the end of the test.
        run.machine.faults.Add(sim::FailCall("qen:pipe-reset", 31, 0));
        mark = run.Mark();
        const uint64_t t0 = run.kernel.NowMs();
        EXPECT_EQ(ResetUsbPipe(a, a->bulkOutPipe), STATUS_UNSUCCESSFUL);
        // Three attempts take 30 ms, so the 10 ms wait follows the last failure too; waiting only
        // between attempts would give 20.
        EXPECT_EQ(run.kernel.NowMs() - t0, 30u);
        EXPECT_EQ(run.Transfers(mark).size(), 4u);  // one abort, three resets

        // With the flag set the call must return before it touches the pipe. The reset fault is
        // still active, so an attempted reset would show up as a transfer.
        SetFlags(a, FLAG_DEVICE_GONE);
        mark = run.Mark();
        EXPECT_EQ(ResetUsbPipe(a, a->interruptPipe), STATUS_DEVICE_NOT_CONNECTED);
        EXPECT_TRUE(run.Transfers(mark).empty());
    });
}

TEST(GetUsbPortStatus, SucceedsOnlyWhileConnected) {
    QenAdapterRun run;
    run.WithAdapter([&](AdapterContext* a) {
        ULONG word = 0;
        EXPECT_EQ(GetUsbPortStatus(a, &word), STATUS_SUCCESS);
        EXPECT_EQ(word, 0x3u);
        // The flag is not set yet, so the call has to find out for itself that the device has
        // left.
        run.machine.usb.Unplug(run.node);
        EXPECT_EQ(GetUsbPortStatus(a, &word), STATUS_DEVICE_NOT_CONNECTED);
        // The word held 3 from the call before, so a 0 here proves that a failing call clears it.
        EXPECT_EQ(word, 0u);
        // Now the flag alone decides: the status is the same, but nothing is sent.
        SetFlags(a, FLAG_DEVICE_GONE);
        const size_t mark = run.Mark();
        EXPECT_EQ(GetUsbPortStatus(a, &word), STATUS_DEVICE_NOT_CONNECTED);
        EXPECT_TRUE(run.Transfers(mark).empty());
    });
}

}  // namespace
