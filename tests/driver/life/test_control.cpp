// A user-mode program beside the running adapter on the default bench: through the control device
// it lists the adapter and reads its registers, a PHY register and its EEPROM while the stack
// sends and receives frames; NDIS pauses and restarts it, takes it to sleep and back with a magic
// packet, and halts it with nothing left behind.
#include <algorithm>

#include "sim/Machine.h"
#include "sim/qen12xx/QenDevice.h"
#include "tests/driver/ControlDeviceKit.h"
#include "tests/driver/LifeRun.h"

namespace {

using controltest::Block;
using controltest::Range;
using controltest::Send;
using lifetest::Bytes;
using lifetest::kStation;
using lifetest::LifeRun;
using lifetest::MagicPacket;

// Frames pass both ways.
void Traffic(LifeRun& life, uint8_t seed) {
    const std::vector<Bytes> out = {lifetest::Frame(60, seed), lifetest::Frame(1514, uint8_t(seed + 1))};
    life.TakeOnWire();
    life.TakeReceived();
    EXPECT_EQ(life.SendFrames(out), out.size());
    EXPECT_EQ(life.TakeOnWire(), out);
    const Bytes in = lifetest::Frame(200, uint8_t(seed + 2), kStation);
    life.FromWire(in);
    EXPECT_EQ(life.Receive(1), std::vector<Bytes>{in});
}

TEST(AdapterControl, AProgramReadsTheAdapterWhileNdisRunsItsLife) {
    const Bytes eeprom = lifetest::ProgrammedEeprom();
    LifeRun life({}, 1, eeprom);
    ASSERT_TRUE(life.Started());
    ASSERT_TRUE(life.BringUp(lifetest::kFilterOwn));
    HANDLE h = CreateFileA(LAN_IOCTL_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();

    const auto bitmap = Send(h, Block(LAN_CMD_ADAPTER_BITMAP));
    ASSERT_TRUE(bitmap.ok) << bitmap.error;
    EXPECT_EQ(bitmap.Status(), LAN_STATUS_SUCCESS);
    EXPECT_EQ(bitmap.Data32(0), 1u);
    const auto chip = Send(h, Block(LAN_CMD_REG_READ, 0, 0x000));
    ASSERT_EQ(chip.Status(), LAN_STATUS_SUCCESS);
    EXPECT_EQ(chip.Data32() >> 16, life.Model().Config().chipId);
    Traffic(life, 1);
    const auto phy = Send(h, Block(LAN_CMD_PHY_READ, 0, 2));
    ASSERT_EQ(phy.Status(), LAN_STATUS_SUCCESS);
    EXPECT_EQ(phy.Data32(), life.Model().MainPhy().Read(2)) << std::hex << phy.Data32();
    const auto rom = Send(h, Range(LAN_CMD_EEPROM_READ, 0x40, 16));
    ASSERT_EQ(rom.Status(), LAN_STATUS_SUCCESS);
    EXPECT_EQ(Bytes(rom.block.data, rom.block.data + 16), Bytes(eeprom.begin() + 0x40, eeprom.begin() + 0x50));
    const auto address = Send(h, Range(LAN_CMD_EEPROM_READ, 1, 6));
    EXPECT_EQ(Bytes(address.block.data, address.block.data + 6), kStation);

    // Pause and restart leave transmit working.
    EXPECT_EQ(life.Pause(), 0u);
    EXPECT_EQ(life.SendsOutstanding(), 0u);
    EXPECT_EQ(Send(h, Block(LAN_CMD_REG_READ, 0, 0x000)).Status(), LAN_STATUS_SUCCESS);  // still answers paused
    EXPECT_EQ(life.Restart(), 0u);
    Traffic(life, 10);

    // Asleep with magic-packet wake-up; the magic packet wakes it, and it runs again after D0.
    ASSERT_EQ(life.Pause(), 0u);
    ASSERT_EQ(life.EnableWake(lifetest::kWakeMagicPacket), 0u);
    ASSERT_EQ(life.SetPower(lifetest::kD3), 0u);
    life.SuspendBus();
    life.FromWire(lifetest::Frame(100, 0x33, kStation));  // an ordinary frame wakes nothing
    life.RunFor(100);
    EXPECT_EQ(life.RemoteWakes(), 0u);
    life.FromWire(MagicPacket());
    life.RunFor(100);
    EXPECT_EQ(life.RemoteWakes(), 1u);
    life.ResumeBus();
    ASSERT_EQ(life.SetPower(lifetest::kD0), 0u);
    ASSERT_EQ(life.Restart(), 0u);
    ASSERT_TRUE(life.WaitLinkUp());
    Traffic(life, 20);
    EXPECT_EQ(Send(h, Block(LAN_CMD_REG_READ, 0, 0x000)).Status(), LAN_STATUS_SUCCESS);

    CloseHandle(h);
    life.Kernel().UnloadDriver();
    EXPECT_EQ(life.SendsOutstanding(), 0u);
    // Unload checks that nothing is left: memory, work items, timers, registrations.
    EXPECT_TRUE(life.ViolationKinds().empty()) << life.Violations();
}

// The adapter up with directed frames accepted, and the control device opened beside it.
HANDLE UpWithTheDevice(LifeRun& life) {
    if (!life.Started() || !life.BringUp(lifetest::kFilterOwn)) return INVALID_HANDLE_VALUE;
    HANDLE h = CreateFileA(LAN_IOCTL_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    return h;
}

bool PhyLink(LifeRun& life) {
    bool up = false;
    life.WithModel([&](sim::QenDevice& m) { up = m.MainPhy().LinkUp(); });
    return up;
}

void SetCable(LifeRun& life, const sim::QenCableTest& cable) {
    life.WithModel([&](sim::QenDevice& m) {
        sim::QenLinkPartner p = m.Config().partner;
        p.cable = cable;
        m.ChangePartner(p);
    });
}

LanIoctlBlock ForceLinkDown(bool release) {
    LanIoctlBlock b = Block(LAN_CMD_FORCE_LINK_DOWN);
    b.data[0] = release ? 1 : 0;
    return b;
}

// Forced down, the link stays reported down through many watchdog runs while the PHY has a link;
// released, it is up again and frames pass.
TEST(AdapterControl, AForcedDownLinkStaysDownUntilReleased) {
    LifeRun life({}, 1, lifetest::ProgrammedEeprom());  // the station Traffic sends to
    const HANDLE h = UpWithTheDevice(life);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Send(h, ForceLinkDown(false)).Status(), LAN_STATUS_SUCCESS);
        EXPECT_FALSE(life.LinkUp());
        life.RunFor(4000);
        EXPECT_TRUE(PhyLink(life));
        EXPECT_FALSE(life.LinkUp()) << "reconnected by the watchdog";
        EXPECT_EQ(Send(h, ForceLinkDown(false)).Status(), LAN_STATUS_SUCCESS) << "already down: nothing changes";
        EXPECT_EQ(Send(h, ForceLinkDown(true)).Status(), LAN_STATUS_SUCCESS);
        EXPECT_TRUE(life.LinkUp());
        life.RunFor(2000);
        EXPECT_TRUE(life.LinkUp());
        Traffic(life, uint8_t(30 + 10 * round));
    }
    CloseHandle(h);
    EXPECT_TRUE(life.ViolationKinds().empty()) << life.Violations();
}

// Released with no cable in, the link is what the PHY sees: NDIS hears nothing of a link, at the
// release or later, until the cable is back. The cable goes before the link is forced down, or
// while it is held down.
TEST(AdapterControl, ReleasedWithoutACableTheLinkStaysDown) {
    for (const bool pullFirst : {true, false}) {
        SCOPED_TRACE(pullFirst ? "pulled, then forced down" : "forced down, then pulled");
        LifeRun life({}, 1, lifetest::ProgrammedEeprom());  // the station Traffic sends to
        const HANDLE h = UpWithTheDevice(life);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        const auto pull = [&] {
            life.WithModel([](sim::QenDevice& m) { m.CableOut(); });
            life.RunFor(2500);
        };
        if (pullFirst) pull();
        EXPECT_EQ(Send(h, ForceLinkDown(false)).Status(), LAN_STATUS_SUCCESS);
        if (!pullFirst) pull();
        EXPECT_FALSE(PhyLink(life));
        EXPECT_EQ(Send(h, ForceLinkDown(true)).Status(), LAN_STATUS_SUCCESS);
        EXPECT_FALSE(life.LinkUp()) << "reported up with no cable";
        for (int step = 0; step < 12; ++step) {
            life.RunFor(250);
            EXPECT_FALSE(life.LinkUp()) << "reported up " << 250 * (step + 1) << " ms after the release";
        }
        life.WithModel([](sim::QenDevice& m) { m.CableIn(); });
        EXPECT_TRUE(life.WaitLinkUp()) << "the cable is back";
        Traffic(life, 90);
        CloseHandle(h);
        EXPECT_TRUE(life.ViolationKinds().empty()) << life.Violations();
    }
}

// LAN_CMD_SET_MEDIA takes effect: the link goes down and comes back in the mode asked for, and
// back at 1000 Mbit/s when that mode alone is asked for.
TEST(AdapterControl, SetMediaBringsTheLinkBackInTheNewMode) {
    LifeRun life({}, 1, lifetest::ProgrammedEeprom());  // the station Traffic sends to
    const HANDLE h = UpWithTheDevice(life);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(life.LinkSpeed(), 1000000000u);
    const std::pair<uint32_t, uint64_t> modes[] = {{4, 100000000}, {1, 10000000}, {5, 1000000000}};
    for (const auto& [mode, speed] : modes) {
        SCOPED_TRACE(mode);
        LanIoctlBlock b = Block(LAN_CMD_SET_MEDIA);
        std::memcpy(b.data, &mode, 4);
        const auto r = Send(h, b);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.Status(), LAN_STATUS_SUCCESS);
        EXPECT_FALSE(life.LinkUp()) << "reported down while it negotiates";
        ASSERT_TRUE(life.WaitLinkUp());
        EXPECT_EQ(life.LinkSpeed(), speed);
        Traffic(life, uint8_t(60 + mode));
    }
    CloseHandle(h);
    EXPECT_TRUE(life.ViolationKinds().empty()) << life.Violations();
}

// The PHY's cable test: its three results come back, the link stays reported down after it until
// released; a test whose start bit never clears fails after its ten polls.
TEST(AdapterControl, TheCableTestAnswersThePairsAndHoldsTheLinkDown) {
    LifeRun life({}, 1, lifetest::ProgrammedEeprom());  // the station Traffic sends to
    const HANDLE h = UpWithTheDevice(life);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    sim::QenCableTest cable;
    cable.fault[0] = sim::QenCableTest::Open;
    cable.metres[0] = 12;
    cable.fault[1] = sim::QenCableTest::Short;
    cable.metres[1] = 3;
    cable.metres[2] = 40;
    SetCable(life, cable);
    ASSERT_TRUE(life.WaitLinkUp());
    const uint64_t started = life.Machine().clock.NowMs();
    const auto test = Send(h, Block(LAN_CMD_CABLE_TEST));
    ASSERT_TRUE(test.ok) << test.error;
    EXPECT_EQ(test.Status(), LAN_STATUS_SUCCESS);
    EXPECT_EQ(test.returned, 22u);
    for (int pair = 0; pair < 3; ++pair) {
        uint16_t v = 0;
        std::memcpy(&v, test.block.data + 2 * pair, 2);
        EXPECT_EQ(v, cable.Result(pair)) << "pair " << pair;
    }
    EXPECT_GE(life.Machine().clock.NowMs() - started, cable.durationMs) << "it waited for the unit";
    EXPECT_FALSE(life.LinkUp());
    life.RunFor(4000);
    EXPECT_FALSE(life.LinkUp()) << "reconnected by the watchdog";

    // A unit that never finishes: status 1 after ten reads and their waits.
    cable.finishes = false;
    SetCable(life, cable);
    const uint64_t again = life.Machine().clock.NowMs();
    const auto stuck = Send(h, Block(LAN_CMD_CABLE_TEST));
    ASSERT_TRUE(stuck.ok) << stuck.error;
    EXPECT_EQ(stuck.Status(), LAN_STATUS_FAILED);
    EXPECT_EQ(stuck.returned, 17u);
    EXPECT_GE(life.Machine().clock.NowMs() - again, 10000u);
    EXPECT_FALSE(life.LinkUp());

    EXPECT_EQ(Send(h, ForceLinkDown(true)).Status(), LAN_STATUS_SUCCESS);
    EXPECT_TRUE(life.LinkUp());
    Traffic(life, 50);
    CloseHandle(h);
    EXPECT_TRUE(life.ViolationKinds().empty()) << life.Violations();
}

}  // namespace
