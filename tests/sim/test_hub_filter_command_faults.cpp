// A filter command that does its work and still reports a device error: what a host sees when a
// burn went (partly) through and the device then failed.
#include "tests/sim/HubDeviceKit.h"

using namespace hubkit;

namespace {

class CommandFaults : public HubFixture {
protected:
    void SetUp() override {
        auto c = Config(2, "QHB3391", "W25X10");
        c.road = sim::HubRoad::Filter;
        Make(c);
    }
    sim::FaultRule After(const char* call, uint32_t error) {
        sim::FaultRule r = sim::FailCall(call, error, 1);
        r.action = "after";
        return r;
    }
};

TEST_F(CommandFaults, AnOtpBurnReportedAsFailedIsInTheAreaAllTheSame) {
    faults.Add(After("vsm:cmd:8001", 9));
    ASSERT_TRUE(WriteRam(sim::HubDevice::kOtpWindow, {0x43, 0x46, 0x47, 0x42}));
    ASSERT_TRUE(Command(0x8001));
    EXPECT_EQ(WaitStatus(), 9);
    EXPECT_EQ(Bytes(hub->Otp().begin(), hub->Otp().begin() + 4), (Bytes{0x43, 0x46, 0x47, 0x42}));
    EXPECT_TRUE(hub->OtpChanged());
}

TEST_F(CommandFaults, WithoutTheActionAFailedCommandDoesNothing) {
    faults.Add(sim::FailCall("vsm:cmd:8001", 9, 1));
    ASSERT_TRUE(WriteRam(sim::HubDevice::kOtpWindow, {0x43, 0x46, 0x47, 0x42}));
    ASSERT_TRUE(Command(0x8001));
    EXPECT_EQ(WaitStatus(), 9);
    EXPECT_EQ(hub->Otp()[0], 0);
    // The rule fired once: the next burn goes through and reports done.
    ASSERT_TRUE(Command(0x8001));
    EXPECT_EQ(WaitStatus(), 1);
    EXPECT_EQ(hub->Otp()[0], 0x43);
}

// A fault by flash opcode fails that SPI command only; the flash is not touched by it.
TEST_F(CommandFaults, AnSpiOpcodeFaultFailsOnlyThatOpcode) {
    faults.Add(sim::FailCall("vsm:spi:d7", 7, 0));
    EXPECT_EQ(Run(0x8003, SpiBlock(0, {0x06}, 0)), 1) << "write enable still obeyed";
    EXPECT_EQ(Run(0x8003, SpiBlock(0, {0xD7, 0x00, 0x10, 0x00}, 0)), 7);
    EXPECT_EQ(Run(0x8003, SpiBlock(0, {0xD7, 0x00, 0x20, 0x00}, 0)), 7) << "every time (nth 0)";
    EXPECT_EQ(Run(0x8003, SpiBlock(1, {0x05}, 1)), 1);
    EXPECT_EQ(ReadRam(12, 1)[0] & 0x01, 0) << "no erase started";
    EXPECT_FALSE(hub->Flash().Changed());
}

}  // namespace
