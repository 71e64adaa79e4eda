// The driver module on the simulated kernel: DriverEntry registers with NDIS and KMDF, unload
// deregisters, every registration failure unwinds what was made, and nothing is left behind.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/wdk/standin.h"
#include "sim/bench/Bench.h"
#include "tests/driver/BenchDir.h"
#include "tests/sim/kernel/KernelRun.h"
#include "tests/support/Checks.h"

namespace {

using drivertest::BenchDir;
using kerneltest::KernelRun;
using wdkstandin::Host;

std::vector<sim::kernel::AdapterDescription> OneStubAdapter(sim::Machine&) { return {{"stub", 0, "USB\\STUB\\1"}}; }

TEST(DriverModule, LoadRegistersTheMiniportAndUnloadDeregistersIt) {
    // Repeated with a fresh kernel for seeds 1 to 20; the failure message prints the seed so that
    // the same run can be repeated.
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        KernelRun run(seed);
        // Asserted rather than expected, since what follows reads registrations that exist only
        // after a successful load.
        ASSERT_EQ(run.kernel.LoadDriver(QEN_DRIVER_PATH), 0u) << run.kernel.LoadError();
        ASSERT_TRUE(run.kernel.DriverLoaded());
        const auto& h = Host();
        ASSERT_TRUE(h.miniportRegistered);
        EXPECT_EQ(h.registrations, 1);
        const auto& c = h.characteristics;
        // The expected values are literals, so a constant or structure size that changes in a
        // header fails here instead of moving both sides of the comparison.
        EXPECT_EQ(c.Header.Type, 0x8A);
        EXPECT_EQ(c.Header.Revision, 1);
        EXPECT_EQ(c.Header.Size, 136);
        EXPECT_EQ(c.MajorNdisVersion, 6);
        EXPECT_EQ(c.MinorNdisVersion, 0);
        EXPECT_EQ(c.MajorDriverVersion, 3);
        EXPECT_EQ(c.MinorDriverVersion, 5);
        EXPECT_EQ(c.Flags, 0x2u);
        EXPECT_EQ(c.SetOptionsHandler, nullptr);
        EXPECT_NE(c.CheckForHangHandlerEx, nullptr);
        EXPECT_NE(c.ResetHandlerEx, nullptr);
        ASSERT_TRUE(h.wdfDriver);
        // NDIS owns the device objects of a miniport, so the framework gets no device-add callback
        // and must leave the driver object's dispatch table alone.
        EXPECT_EQ(h.wdfConfig.EvtDriverDeviceAdd, nullptr);
        // The flag is masked out, so further init flags would not fail this check.
        EXPECT_EQ(h.wdfConfig.DriverInitFlags & WdfDriverInitNoDispatchOverride,
                  ULONG{WdfDriverInitNoDispatchOverride});

        run.kernel.UnloadDriver();
        EXPECT_FALSE(Host().miniportRegistered);
        EXPECT_FALSE(Host().wdfDriver);
        EXPECT_FALSE(run.kernel.DriverLoaded());
        EXPECT_TRUE(run.kernel.Violations().empty()) << "seed " << seed << "\n" << run.Report();
    }
}

// The adapter is described to NDIS and then, until the bring-up exists, fails its start and
// gives back everything it took.
TEST(DriverModule, AnAdapterOfTheBenchRegistersItselfAndUnwindsItsStart) {
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        KernelRun run(seed);
        run.kernel.SetAdapterSource(OneStubAdapter);
        ASSERT_EQ(run.kernel.LoadDriver(QEN_DRIVER_PATH), 0u) << run.kernel.LoadError();
        // A failed adapter start does not unload the driver: the status is kept per adapter, and
        // UnloadDriver is still due below.
        run.kernel.StartAdapters();
        ASSERT_EQ(run.kernel.AdapterStatus().size(), 1u);
        EXPECT_EQ(run.kernel.AdapterStatus()[0], 0xC0000001u);
        ASSERT_EQ(Host().adapters.size(), 1u);
        const auto& a = Host().adapters[0];
        ASSERT_TRUE(a.registrationSet);
        EXPECT_EQ(a.registration.Header.Type, 0x9E);
        EXPECT_EQ(a.registration.Header.Size, 32);
        EXPECT_EQ(a.registration.AttributeFlags, 0x6u);
        EXPECT_EQ(a.registration.CheckForHangTimeInSeconds, 0u);
        EXPECT_EQ(a.registration.InterfaceType, 16u);
        // Checked before the unload, because the failed start itself must free its memory and not
        // leave that to the driver's unload.
        EXPECT_TRUE(run.kernel.LiveMemory().empty());
        // A stub has no controller behind it: the start ends at the USB target (step 1).
        ASSERT_EQ(run.kernel.Events().size(), 1u);
        EXPECT_EQ(run.kernel.Events()[0].id, 0xC0070004u);
        EXPECT_EQ(run.kernel.Events()[0].values, std::vector<uint32_t>{1});
        run.kernel.UnloadDriver();
        EXPECT_TRUE(run.kernel.Violations().empty()) << "seed " << seed << "\n" << run.Report();
    }
}

// On the default bench the kernel finds the adapter, binds the driver to its controller, reads its
// keywords and the chip and PHY identity over the vendor requests and starts it; its halt at unload
// deconfigures the controller and leaves nothing behind.
TEST(DriverModule, OnTheDefaultBenchTheDriverBindsToTheAdapterAndReadsItsIdentity) {
    const BenchDir benchDir("qen_default_bench");
    const std::string& dir = benchDir.path;
    // The bench is written once, and the loop loads the same directory into a new machine for each
    // seed.
    sim::WriteDefaultBench(dir);
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        KernelRun run(seed);
        // The bench has to be in the machine before StartAdapters, which finds its adapter there
        // and needs no adapter source.
        sim::LoadBench(dir, run.machine);
        ASSERT_EQ(run.kernel.LoadDriver(QEN_DRIVER_PATH), 0u) << run.kernel.LoadError();
        run.kernel.StartAdapters();
        ASSERT_EQ(run.kernel.AdapterStatus().size(), 1u);
        EXPECT_EQ(run.kernel.AdapterStatus()[0], 0u);
        // The streamed text is evaluated only when the expectation fails, so Events()[0] is not
        // touched while the list is empty.
        EXPECT_TRUE(run.kernel.Events().empty()) << run.kernel.Events()[0].id;
        // Unloading comes before the transcript is searched, because the request that deconfigures
        // the controller is sent by the halt.
        run.kernel.UnloadDriver();
        const auto& t = run.machine.transcript.lines;
        // Matches a part of a transcript line, wherever it stands and however often it occurs, so
        // the checks below do not pin the order of the requests.
        const auto has = [&](const std::string& part) {
            return std::any_of(t.begin(), t.end(),
                               [&](const std::string& l) { return l.find(part) != std::string::npos; });
        };
        // The eight bytes are a USB setup packet: request type, request, then value, index and
        // length with the low byte first. Here 00 09 with value 1 is the standard
        // SET_CONFIGURATION, and value 0, further down, returns the device to the unconfigured
        // state.
        EXPECT_TRUE(has("qen qen1200 00 09 01 00 00 00 00 00 -> ok 0"));                // configuration selected
        // C0 marks a vendor request that reads from the device. The index is 0 and the length 4,
        // and the data comes low byte first, so 00 00 00 12 is 0x12000000.
        EXPECT_TRUE(has("qen qen1200 C0 A1 00 00 00 00 04 00 | 00 00 00 12 -> ok 4"));  // the chip ID
        // The written value 81 08 00 00 is 0x0881: PHY address 1 shifted left by 11 gives 0x800,
        // register 2 shifted left by 6 gives 0x80, and bit 0 is set. For register 3 the middle
        // part is 0xC0, which makes 0x08C1.
        EXPECT_TRUE(has("qen qen1200 40 A0 00 00 20 01 04 00 | 81 08 00 00 -> ok 4"));  // MII read of register 2
        EXPECT_TRUE(has("qen qen1200 40 A0 00 00 20 01 04 00 | C1 08 00 00 -> ok 4"));  // and of register 3
        EXPECT_TRUE(has("qen qen1200 00 09 00 00 00 00 00 00 -> ok 0"));                // deconfigured at halt
        EXPECT_TRUE(run.kernel.LiveMemory().empty());
        EXPECT_TRUE(Host().wdfObjects.empty());
        EXPECT_TRUE(run.kernel.Violations().empty()) << "seed " << seed << "\n" << run.Report();
    }
}

// One way for DriverEntry to fail: an NDIS version it does not accept, or a call that is refused.
// The call must be an empty string and not null when there is none, because the test reads its
// first character.
struct EntryFault {
    const char* name;
    // Major version in the high word, minor in the low word: 0x00050001 is 5.1 and 0x00060000 is
    // 6.0.
    uint32_t ndisVersion;
    const char* call;  // empty: none
    uint32_t error;
    uint32_t status;  // what DriverEntry answers
};
// Found by googletest through the argument type, so a failing case is printed by its name instead
// of as raw bytes.
void PrintTo(const EntryFault& f, std::ostream* os) { *os << f.name; }

class DriverEntryFailure : public ::testing::TestWithParam<EntryFault> {};

TEST_P(DriverEntryFailure, UnwindsWhatWasMadeAndLeavesNothing) {
    const EntryFault& f = GetParam();
    KernelRun run;
    // The version and the fault must be in place before LoadDriver, since DriverEntry runs inside
    // it.
    run.kernel.ndisVersion = f.ndisVersion;
    if (*f.call) run.machine.faults.Add(sim::FailCall(f.call, f.error));
    EXPECT_EQ(run.kernel.LoadDriver(QEN_DRIVER_PATH), f.status);
    // No UnloadDriver follows: a driver whose entry failed is not loaded, so DriverEntry has to
    // undo its own registrations.
    EXPECT_FALSE(run.kernel.DriverLoaded());
    EXPECT_FALSE(Host().miniportRegistered);
    EXPECT_FALSE(Host().wdfDriver);
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
}

// A refusal with a proper status is handed on unchanged, as 0xC000009A and 0xC0010005 show. The
// plain 31 of the last case is no failure status, and DriverEntry must answer 0xC0000001 instead.
INSTANTIATE_TEST_SUITE_P(
    Driver, DriverEntryFailure,
    ::testing::Values(
        EntryFault{.name = "NdisOlderThan60", .ndisVersion = 0x00050001, .call = "", .error = 0, .status = 0xC0000001},
        EntryFault{.name = "FrameworkDriverRefused",
                   .ndisVersion = 0x00060000,
                   .call = "WdfDriverCreate",
                   .error = 0xC000009A,
                   .status = 0xC000009A},
        EntryFault{.name = "RegistrationRefused",
                   .ndisVersion = 0x00060000,
                   .call = "NdisMRegisterMiniportDriver",
                   .error = 0xC0010005,
                   .status = 0xC0010005},
        EntryFault{.name = "RegistrationFailedWithoutStatus",
                   .ndisVersion = 0x00060001,
                   .call = "NdisMRegisterMiniportDriver",
                   .error = 31,
                   .status = 0xC0000001}),
    hf2test::CaseName());

// A call of the adapter start that is made to fail at its nth use, counted from 1, with the status
// the start must return and the event it must log.
struct StartFault {
    const char* name;
    const char* call;
    int nth;
    uint32_t error;
    uint32_t status;
    std::vector<uint32_t> event;  // id and values; empty: none
};
void PrintTo(const StartFault& f, std::ostream* os) { *os << f.name; }

class AdapterStartFailure : public ::testing::TestWithParam<StartFault> {};

TEST_P(AdapterStartFailure, LogsItsStepAndFreesWhatWasMade) {
    const StartFault& f = GetParam();
    KernelRun run;
    run.kernel.SetAdapterSource(OneStubAdapter);
    ASSERT_EQ(run.kernel.LoadDriver(QEN_DRIVER_PATH), 0u) << run.kernel.LoadError();
    // Added after the load, so the fault is aimed at the adapter start and DriverEntry runs
    // undisturbed.
    run.machine.faults.Add(sim::FailCall(f.call, f.error, f.nth));
    run.kernel.StartAdapters();
    // at() throws when no adapter was started, which fails the test instead of reading past the
    // end.
    EXPECT_EQ(run.kernel.AdapterStatus().at(0), f.status);
    const auto events = run.kernel.Events();
    if (f.event.empty()) {
        EXPECT_TRUE(events.empty());
    } else {
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].id, f.event[0]);
        // The first element is the event id and the rest are its values: {0xC0070006, 3} expects
        // id 0xC0070006 with the single value 3.
        EXPECT_EQ(events[0].values, std::vector<uint32_t>(f.event.begin() + 1, f.event.end()));
        EXPECT_EQ(events[0].adapter, 0xADA00000u);
    }
    // Looked at before the unload, so memory that only the unload would free counts as a failure
    // of the start.
    EXPECT_TRUE(run.kernel.LiveMemory().empty());
    run.kernel.UnloadDriver();
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
}

// The part after a colon narrows the fault to certain uses of a call: 0x9E is the header type of
// the registration attributes. Failed allocations turn into 0xC0000001 and log an event, while
// refused attributes pass their own status on and log none.
INSTANTIATE_TEST_SUITE_P(Driver, AdapterStartFailure,
                         ::testing::Values(StartFault{.name = "NoMemoryForTheRecord",
                                                      .call = "NdisAllocateMemoryWithTagPriority:Adap",
                                                      .nth = 1,
                                                      .error = 0,
                                                      .status = 0xC0000001,
                                                      .event = {0xC0070003, 1}},
                                           StartFault{.name = "NoThirdWorkItem",
                                                      .call = "NdisAllocateIoWorkItem",
                                                      .nth = 3,
                                                      .error = 0,
                                                      .status = 0xC0000001,
                                                      .event = {0xC0070006, 3}},
                                           StartFault{.name = "NoTimer",
                                                      .call = "NdisAllocateTimerObject",
                                                      .nth = 1,
                                                      .error = 0,
                                                      .status = 0xC0000001,
                                                      .event = {0xC0070005, 2}},
                                           StartFault{.name = "RegistrationAttributesRefused",
                                                      .call = "NdisMSetMiniportAttributes:0x9E",
                                                      .nth = 1,
                                                      .error = 0xC000009A,
                                                      .status = 0xC000009A,
                                                      .event = {}}),
                         hf2test::CaseName());

TEST(DriverModule, AModuleThatCannotBeLoadedSaysWhy) {
    KernelRun run;
    // 0xC000026C is STATUS_DRIVER_UNABLE_TO_LOAD; the load fails before there is a DriverEntry to
    // run.
    EXPECT_EQ(run.kernel.LoadDriver("/nonexistent/qen1200-x64-v60a.so"), 0xC000026Cu);
    EXPECT_TRUE(hf2test::Contains(run.kernel.LoadError(), "nonexistent"));
    EXPECT_FALSE(run.kernel.DriverLoaded());
}

TEST(DriverModule, LoadsAndUnloadsOnRealThreads) {
    // Same stub adapter, but the kernel runs in its thread mode. The outcome of the start is not
    // checked here, only that load, start and unload complete without violations.
    KernelRun run(1, sim::kernel::Mode::Threads);
    run.kernel.SetAdapterSource(OneStubAdapter);
    ASSERT_EQ(run.kernel.LoadDriver(QEN_DRIVER_PATH), 0u) << run.kernel.LoadError();
    run.kernel.StartAdapters();
    run.kernel.UnloadDriver();
    EXPECT_FALSE(Host().miniportRegistered);
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
}

}  // namespace

namespace {

// Has the signature of an unload handler, so it can take the place of the driver's own.
VOID UnloadThatForgetsEverything(PDRIVER_OBJECT) {}

// A driver whose unload deregisters nothing is named at unload, registration by registration.
TEST(DriverModule, AnUnloadThatLeavesItsRegistrationsIsReported) {
    KernelRun run;
    ASSERT_EQ(run.kernel.LoadDriver(QEN_DRIVER_PATH), 0u) << run.kernel.LoadError();
    // Replaced between load and unload: loading fills in the characteristics, and the unload calls
    // the handler it finds there.
    Host().characteristics.UnloadHandler = UnloadThatForgetsEverything;
    run.kernel.UnloadDriver();
    // Exactly two leaks, one for the miniport registration and one for the framework driver. The
    // parentheses keep the macro from splitting the initializer at its comma.
    ASSERT_EQ(run.Kinds(), (std::vector<std::string>{"leak", "leak"})) << run.Report();
    EXPECT_TRUE(hf2test::Contains(run.Report(), "NdisMRegisterMiniportDriver"));
    EXPECT_TRUE(hf2test::Contains(run.Report(), "WdfDriverCreate"));
}

}  // namespace

namespace {

// A fault on the default bench. There is no error field because the test fails the call with
// 0xC0000001 in each case; status is overridden with 0 where the start must succeed despite the
// fault.
struct BenchStartFault {
    const char* name;
    const char* call;
    int nth;
    std::vector<uint32_t> event;   // id, then values
    uint32_t status = 0xC0000001;  // of the start
};
void PrintTo(const BenchStartFault& f, std::ostream* os) { *os << f.name; }
class DefaultBenchStartFailure : public ::testing::TestWithParam<BenchStartFault> {};

// Each step of the binding that fails names itself once, and the start gives back everything.
TEST_P(DefaultBenchStartFailure, LogsItsStepAndLeavesNothing) {
    const BenchStartFault& f = GetParam();
    const BenchDir benchDir("qen_default_bench_faults");
    const std::string& dir = benchDir.path;
    sim::WriteDefaultBench(dir);
    KernelRun run;
    sim::LoadBench(dir, run.machine);
    ASSERT_EQ(run.kernel.LoadDriver(QEN_DRIVER_PATH), 0u) << run.kernel.LoadError();
    run.machine.faults.Add(sim::FailCall(f.call, 0xC0000001, f.nth));
    run.kernel.StartAdapters();
    EXPECT_EQ(run.kernel.AdapterStatus().at(0), f.status);
    run.kernel.UnloadDriver();
    // Collected after the unload, so that an event logged by the halt is included. Id and values
    // are joined into one list, for example id 0xC0070004 with value 2 becomes {0xC0070004, 2}.
    std::vector<std::vector<uint32_t>> events;
    for (const auto& e : run.kernel.Events()) {
        std::vector<uint32_t> v{e.id};
        v.insert(v.end(), e.values.begin(), e.values.end());
        events.push_back(v);
    }
    // Comparing with a list of one element also rejects a step that is logged twice or followed by
    // another event.
    EXPECT_EQ(events, std::vector<std::vector<uint32_t>>{f.event});
    EXPECT_TRUE(run.kernel.LiveMemory().empty());
    EXPECT_TRUE(Host().wdfObjects.empty());
    // A configuration handle that was opened has to be closed again, also when a later step fails.
    EXPECT_TRUE(Host().configurations.empty());
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
}

// The first WdfUsbTargetDeviceSelectConfig belongs to the start and fails it as step 2. The second
// comes at the halt and is logged as step 9, after a start that returned 0. Keywords that cannot
// be opened are logged without values, and the start goes on.
INSTANTIATE_TEST_SUITE_P(
    Driver, DefaultBenchStartFailure,
    ::testing::Values(
        BenchStartFault{
            .name = "MiniportDevice", .call = "WdfDeviceMiniportCreate", .nth = 1, .event = {0xC0070005, 1}},
        BenchStartFault{.name = "UsbTarget", .call = "WdfUsbTargetDeviceCreate", .nth = 1, .event = {0xC0070004, 1}},
        BenchStartFault{
            .name = "Configuration", .call = "WdfUsbTargetDeviceSelectConfig", .nth = 1, .event = {0xC0070004, 2}},
        BenchStartFault{.name = "Deconfiguration",
                        .call = "WdfUsbTargetDeviceSelectConfig",
                        .nth = 2,
                        .event = {0xC0070004, 9},
                        .status = 0},
        BenchStartFault{
            .name = "EarlyKeywords", .call = "NdisOpenConfigurationEx", .nth = 1, .event = {0xC0070010}, .status = 0},
        BenchStartFault{.name = "AdapterKeywords",
                        .call = "NdisOpenConfigurationEx",
                        .nth = 2,
                        .event = {0xC0070010},
                        .status = 0}),
    hf2test::CaseName());

}  // namespace
