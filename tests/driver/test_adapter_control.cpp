// A user-mode program beside the running adapter on the default bench: through the control device
// it lists the adapter and reads its registers, a PHY register and its EEPROM while the stack
// sends and receives frames; NDIS pauses and restarts it, takes it to sleep and back with a magic
// packet, and halts it with nothing left behind.
#include <algorithm>

#include "tests/driver/ControlDeviceKit.h"
#include "tests/driver/LifeRun.h"

namespace {

using controltest::Block;
using controltest::Range;
using controltest::Send;
using lifetest::Bytes;
using lifetest::LifeRun;
using lifetest::kStation;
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

}  // namespace
