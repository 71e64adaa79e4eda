// Sleep and wake-up end to end against the controller model: the power OID takes the running
// adapter to D3 with its wake sources armed, the host suspends the bus, an event on the wire
// (or none) wakes the controller, and the return to D0 counts the reason and opens both paths.
#include "ethernet/qen1200/windows/ndis6/base/AdapterLife.h"
#include "ethernet/qen1200/windows/ndis6/device/MacBringUp.h"
#include "ethernet/qen1200/windows/ndis6/link/PhyModel.h"
#include "ethernet/qen1200/windows/ndis6/power/WakePatterns.h"
#include "ethernet/qen1200/windows/ndis6/power/WakeUp.h"
#include "tests/driver/DataPathRun.h"
#include "tests/driver/LinkRun.h"
#include "tests/support/Checks.h"

namespace {

using drivertest::Bytes;
using drivertest::DataPathRun;
using drivertest::OidCall;
using drivertest::PlainFrame;
using drivertest::TestList;
using sim::QenWakeSource;

constexpr ULONG kNdisD0 = 1, kNdisD3 = 4;
const Bytes kStation = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr size_t kMagicSource = 0, kPatternSource = 1, kLinkSource = 4;  // wakeSourceCounts

// An IPv4 frame to the adapter; bytes 12-17 (08 00 45 00 00 54) are what the test pattern selects.
Bytes Ipv4Frame(uint8_t seed = 0) {
    Bytes f = PlainFrame(98, seed, kStation);
    const uint8_t head[] = {0x08, 0x00, 0x45, 0x00, 0x00, 0x54};
    std::copy(std::begin(head), std::end(head), f.begin() + 12);
    return f;
}

Bytes MagicPacket(const std::array<uint8_t, 6>& station) {
    Bytes f = PlainFrame(14);
    std::fill(f.begin(), f.begin() + 6, 0xFF);
    f[12] = 0x08, f[13] = 0x42;
    f.insert(f.end(), 6, 0xFF);
    for (int i = 0; i < 16; ++i) f.insert(f.end(), station.begin(), station.end());
    return f;
}

// The protocol's wake pattern: frame bytes 12-17 of Ipv4Frame.
std::vector<UCHAR> PatternRequest() {
    std::vector<UCHAR> r(24 + 3 + 18, 0);
    NDIS_PM_PACKET_PATTERN h{};
    h.MaskSize = 3;
    h.PatternOffset = 27;
    h.PatternSize = 18;
    std::memcpy(r.data(), &h, 24);
    r[24] = 0x00, r[25] = 0xF0, r[26] = 0x03;
    const Bytes f = Ipv4Frame();
    std::copy(f.begin(), f.begin() + 18, r.begin() + 27);
    return r;
}

struct PowerRun : DataPathRun {
    PowerRun() {
        model->onRemoteWake = [this](QenWakeSource s) { woken.push_back(s); };
    }
    // The running adapter as its bring-up leaves it: PHY identity known, the power keywords set,
    // the pattern store there and the controller marked as initialised.
    void Run(const std::function<void(AdapterContext*)>& body) {
        DataPathRun::Run(
            [&](AdapterContext* a) {
                ASSERT_EQ(WriteRegister(a, REG_SCRATCH, SCRATCH_MARKER), 0u);
                body(a);
                // What the return to D0 started beyond the two paths.
                StopWatchdogTimer(a);
                StopInterruptPipe(a);
                FreeWakePatternStore(a);
            },
            [&](AdapterContext* a) {
                TakePhyIdentity(a, model->Config().phy.identifier, model->Config().phy.model, a->phyRevision);
                a->PHYAddress = model->Config().phy.address;
                a->PowerManagement = a->WolPMSettings = a->WolMPSettings = a->WoLCSettings = 1;
                a->wakePatternSlots = WAKE_PATTERN_SLOTS;
                // The address the bring-up gives the adapter and programs into the controller.
                std::copy(kStation.begin(), kStation.end(), a->currentAddress);
                std::copy(kStation.begin(), kStation.end(), a->permanentAddress);
                WithModel([&](sim::QenDevice& m) {
                    m.WriteRegister(0x11C, 0x33221102);
                    m.WriteRegister(0x118, 0x5544);
                    EXPECT_EQ(AllocateWakePatternStore(a), NDIS_STATUS_SUCCESS);
                });
            });
    }
    // OID_PNP_SET_POWER as NDIS sends it: pending, then completed by the OID set work item.
    NDIS_STATUS SetPower(AdapterContext* a, ULONG ndisState) {
        auto& completions = wdkstandin::Host().adapters[0].oidCompletions;
        const size_t before = completions.size();
        OidCall set = OidCall::SetU32(OID_PNP_SET_POWER, ndisState);
        EXPECT_EQ(set.Issue(a), NDIS_STATUS_PENDING);
        WaitFor([&] { return completions.size() > before; }, 20000);
        EXPECT_EQ(completions.size(), before + 1);
        return completions.size() > before ? completions.back().second : NDIS_STATUS_FAILURE;
    }
    // To D3 with the wake sources the protocol enabled, and the bus suspended.
    void Sleep(AdapterContext* a, ULONG ndisWakeBits) {
        OidCall enable = OidCall::SetU32(OID_PNP_ENABLE_WAKE_UP, ndisWakeBits);
        ASSERT_EQ(enable.Issue(a), NDIS_STATUS_SUCCESS);
        ASSERT_EQ(SetPower(a, kNdisD3), NDIS_STATUS_SUCCESS);
        ASSERT_EQ(a->devicePowerState, 3u);
        WithModel([](sim::QenDevice& m) { m.Suspend(); });
    }
    void Wake(AdapterContext* a) {
        WithModel([](sim::QenDevice& m) { m.Resume(); });
        ASSERT_EQ(SetPower(a, kNdisD0), NDIS_STATUS_SUCCESS);
        ASSERT_EQ(a->devicePowerState, 0u);
    }
    std::array<uint8_t, 6> Station() {
        return WithModel([](sim::QenDevice& m) { return m.StationAddress(); });
    }
    void Cable(bool in) {
        WithModel([&](sim::QenDevice& m) { in ? m.CableIn() : m.CableOut(); });
    }
    // A frame each way after the return to D0.
    void FramesPass(AdapterContext* a, uint8_t seed) {
        const Bytes in = PlainFrame(80, seed, kStation);
        const size_t before = Indicated().size();
        FromWire(in);
        ASSERT_TRUE(WaitFor([&] { return Indicated().size() == before + 1; })) << "no frame received";
        EXPECT_EQ(Indicated().back().bytes, in);
        ReturnHeld(a);
        const Bytes out = PlainFrame(90, seed, {0x02, 0, 0, 0, 0, 9});
        const size_t sent = far.frames.size();
        TestList l({out});
        Send(a, {&l});
        ASSERT_TRUE(TxIdle(a));
        ASSERT_EQ(far.frames.size(), sent + 1) << "no frame sent";
        EXPECT_EQ(Bytes(far.frames.back().begin(), far.frames.back().begin() + 90), out);
    }

    std::vector<QenWakeSource> woken;
};

struct WakeCase {
    const char* name;
    ULONG ndisWakeBits;  // magic packet 1, pattern 2, link change 4
    std::function<void(PowerRun&)> event;
    std::optional<QenWakeSource> wakes;
    std::function<void(PowerRun&, AdapterContext*)> before = nullptr;  // runs before the sleep
};

void PrintTo(const WakeCase& c, std::ostream* os) { *os << c.name; }

class WakeUpBy : public ::testing::TestWithParam<WakeCase> {};

TEST_P(WakeUpBy, TheArmedSourceOnlyAndTheReturnOpensBothPaths) {
    const WakeCase& c = GetParam();
    PowerRun run;
    run.Run([&](AdapterContext* a) {
        OidCall add = OidCall::Set(OID_PNP_ADD_WAKE_UP_PATTERN, PatternRequest());
        ASSERT_EQ(SetWakePattern(a, &add.request), NDIS_STATUS_SUCCESS);
        run.FramesPass(a, 1);
        if (c.before) c.before(run, a);
        const size_t received = run.Indicated().size();
        run.Sleep(a, c.ndisWakeBits);
        c.event(run);
        if (c.wakes) {
            EXPECT_EQ(run.woken, std::vector<QenWakeSource>{*c.wakes});
        } else {
            EXPECT_TRUE(run.woken.empty());
        }
        EXPECT_EQ(run.Indicated().size(), received) << "a frame reached the stack while asleep";
        run.Wake(a);
        const ULONG counted[3] = {a->wakeSourceCounts[kMagicSource], a->wakeSourceCounts[kPatternSource],
                                  a->wakeSourceCounts[kLinkSource]};
        if (c.wakes) {
            EXPECT_EQ(a->wakeEvents, 1u);
            const size_t index = *c.wakes == QenWakeSource::MagicPacket ? 0
                                 : *c.wakes == QenWakeSource::Pattern   ? 1
                                                                        : 2;
            for (size_t i = 0; i < 3; ++i) EXPECT_EQ(counted[i], i == index ? 1u : 0u) << i;
        } else {
            EXPECT_EQ(a->wakeEvents, 0u);
        }
        EXPECT_TRUE(TestFlags(a, FLAG_TIMER_ARMED));
        EXPECT_EQ(a->phyAsleep, 0u) << "the PHY sleeps on";
        run.Cable(true);
        run.FramesPass(a, 2);
    });
}

const auto kMagic = [](PowerRun& r) { r.FromWire(MagicPacket(r.Station())); };
const auto kPattern = [](PowerRun& r) { r.FromWire(Ipv4Frame(7)); };
const auto kCableOut = [](PowerRun& r) { r.Cable(false); };

INSTANTIATE_TEST_SUITE_P(
    Driver, WakeUpBy,
    ::testing::Values(
        WakeCase{.name = "MagicPacket", .ndisWakeBits = 1, .event = kMagic, .wakes = QenWakeSource::MagicPacket},
        WakeCase{.name = "MagicPacketWithEverySourceArmed",
                 .ndisWakeBits = 7,
                 .event = kMagic,
                 .wakes = QenWakeSource::MagicPacket},
        WakeCase{.name = "Pattern", .ndisWakeBits = 2, .event = kPattern, .wakes = QenWakeSource::Pattern},
        WakeCase{.name = "LinkChange", .ndisWakeBits = 4, .event = kCableOut, .wakes = QenWakeSource::LinkChange},
        WakeCase{.name = "CableInToAnAdapterAsleepWithoutLink",
                 .ndisWakeBits = 7,
                 .event = [](PowerRun& r) { r.Cable(true); },
                 .wakes = QenWakeSource::LinkChange,
                 .before =
                     [](PowerRun& r, AdapterContext* a) {
                         a->SleepPhyOnLinkDown = 1;
                         r.Cable(false);
                         r.WaitFor([] { return false; }, 10);
                     }},
        // The driver takes the PHY for one of another identity, which has no sleep: it is not
        // marked asleep, and its link is watched again after D0.
        WakeCase{.name = "CableInToAnAdapterWithoutLinkAndAPhyWithoutSleep",
                 .ndisWakeBits = 7,
                 .event = [](PowerRun& r) { r.Cable(true); },
                 .wakes = QenWakeSource::LinkChange,
                 .before =
                     [](PowerRun& r, AdapterContext* a) {
                         a->SleepPhyOnLinkDown = 1;
                         TakePhyIdentity(a, 0x1234, 5, a->phyRevision);
                         r.Cable(false);
                         r.WaitFor([] { return false; }, 10);
                     }},
        WakeCase{.name = "MagicPacketForAnotherStation",
                 .ndisWakeBits = 7,
                 .event =
                     [](PowerRun& r) {
                         auto other = r.Station();
                         other[5] ^= 1;
                         r.FromWire(MagicPacket(other));
                     },
                 .wakes = std::nullopt},
        WakeCase{.name = "FrameTheWakePatternDoesNotMatch",
                 .ndisWakeBits = 7,
                 .event =
                     [](PowerRun& r) {
                         Bytes f = Ipv4Frame();
                         f[16] = 0x01;
                         r.FromWire(f);
                     },
                 .wakes = std::nullopt},
        WakeCase{.name = "PlainFrame",
                 .ndisWakeBits = 7,
                 .event = [](PowerRun& r) { r.FromWire(PlainFrame(80, 3, kStation)); },
                 .wakes = std::nullopt},
        WakeCase{.name = "MagicPacketWithPatternWakeOnly", .ndisWakeBits = 2, .event = kMagic, .wakes = std::nullopt},
        WakeCase{.name = "PatternWithMagicWakeOnly", .ndisWakeBits = 1, .event = kPattern, .wakes = std::nullopt},
        WakeCase{.name = "CableOutWithFrameWakeOnly", .ndisWakeBits = 3, .event = kCableOut, .wakes = std::nullopt},
        WakeCase{.name = "EverythingWithWakeDisabled",
                 .ndisWakeBits = 0,
                 .event =
                     [](PowerRun& r) {
                         kMagic(r);
                         kPattern(r);
                         kCableOut(r);
                     },
                 .wakes = std::nullopt}),
    hf2test::CaseName());

}  // namespace

namespace {

using drivertest::LinkRun;

NDIS_STATUS SetPower(AdapterContext* a, ULONG ndisState) {
    OidCall set = OidCall::SetU32(OID_PNP_SET_POWER, ndisState);
    return ApplySetPower(a, &set.request);
}

// Until the reset the request started has run its course.
void AwaitReset(AdapterContext* a) {
    for (int i = 0; i < 3000 && (TestFlags(a, FLAG_RESET_IN_PROGRESS) || a->resetQueued); ++i) NdisMSleep(10000);
    EXPECT_FALSE(TestFlags(a, FLAG_RESET_IN_PROGRESS));
}

// A device that cannot be taken to low power fails the request, whether the driver's own reset
// takes over after a port reset or the port reset fails too; the device stays at D0.
TEST(PowerFailure, AFailedTransitionToLowPowerFailsTheRequest) {
    for (bool portResets : {true, false}) {
        SCOPED_TRACE(portResets ? "port reset works" : "port reset fails");
        LinkRun run;
        run.Run([&](AdapterContext* a) {
            run.machine.faults.Add(sim::FailCall("qen:ctl:a0", 31, 0));
            if (!portResets) run.machine.faults.Add(sim::FailCall("qen:port-reset", 31, 0));
            EXPECT_EQ(SetPower(a, kNdisD3), NDIS_STATUS_NOT_ACCEPTED);
            run.machine.faults.Clear();
            EXPECT_EQ(a->devicePowerState, 0u);
            if (portResets) {
                EXPECT_EQ(run.model->PortResets(), 1);
                EXPECT_EQ(a->resetRequests, 1u) << "the driver's reset takes over";
                AwaitReset(a);
            } else {
                EXPECT_EQ(run.model->PortResets(), 0);
                EXPECT_EQ(a->resetRequests, 0u);
                EXPECT_TRUE(TestFlags(a, FLAG_TIMER_ARMED)) << "the watchdog runs again";
                std::vector<uint32_t> values;
                for (const auto& e : run.kernel.Events())
                    if (e.id == 0x80070047u) values = e.values;
                EXPECT_EQ(values, (std::vector<uint32_t>{0, 3}));
            }
        });
    }
}

// No device state, or none the driver knows, is taken for full power: the request is refused and
// the adapter stays as it was.
TEST(PowerFailure, AnUnknownDeviceStateIsRefused) {
    PowerRun run;
    run.Run([&](AdapterContext* a) {
        for (ULONG ndisState : {0u, 5u, 0x80000001u}) EXPECT_EQ(run.SetPower(a, ndisState), NDIS_STATUS_INVALID_DATA);
        EXPECT_EQ(a->devicePowerState, 0u);
        run.Sleep(a, 1);
        EXPECT_EQ(run.SetPower(a, 0), NDIS_STATUS_INVALID_DATA);
        EXPECT_EQ(a->devicePowerState, 3u) << "an unknown state is no return to D0";
        run.Wake(a);
        run.FramesPass(a, 6);
    });
}

// The protocol's wake sources change only at D0: asked while asleep, the request is answered and
// the armed sources stay.
TEST(PowerFailure, WakeSourcesAskedForAtLowPowerAreIgnored) {
    PowerRun run;
    run.Run([&](AdapterContext* a) {
        run.Sleep(a, 1);
        OidCall none = OidCall::SetU32(OID_PNP_ENABLE_WAKE_UP, 0);
        EXPECT_EQ(none.Issue(a), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(a->wakeUpEnable, WAKE_ENABLE_MAGIC);
        kMagic(run);
        EXPECT_EQ(run.woken, std::vector<QenWakeSource>{QenWakeSource::MagicPacket});
        run.Wake(a);
    });
}

// A path that does not start on the return to D0 fails it and leaves the previous state recorded;
// the next attempt brings the adapter back.
TEST(PowerFailure, AStartFailureOnTheReturnToFullPowerFailsIt) {
    PowerRun run;
    run.Run([&](AdapterContext* a) {
        run.Sleep(a, 0);
        run.WithModel([](sim::QenDevice& m) { m.Resume(); });
        run.machine.faults.Add(sim::FailCall("qen:pipe-reset", 31, 0));
        EXPECT_NE(SetDevicePowerState(a, 0), 0u);
        EXPECT_EQ(a->devicePowerState, 3u);
        EXPECT_FALSE(TestFlags(a, FLAG_TIMER_ARMED));
        run.machine.faults.Clear();
        ASSERT_EQ(SetPower(a, kNdisD0), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(a->devicePowerState, 0u);
        run.FramesPass(a, 4);
    });
}

// A controller that lost its power while asleep (the scratch marker gone) is brought up again.
TEST(PowerFailure, AControllerThatLostPowerIsBroughtUpAgain) {
    PowerRun run;
    run.Run([&](AdapterContext* a) {
        run.Sleep(a, 1);
        run.WithModel([](sim::QenDevice& m) { m.PowerCycle(); });
        run.Wake(a);
        run.WithModel(
            [](sim::QenDevice& m) { EXPECT_EQ(m.ReadRegister(REG_SCRATCH), SCRATCH_MARKER) << "no bring-up ran"; });
        run.FramesPass(a, 5);
    });
}

}  // namespace
