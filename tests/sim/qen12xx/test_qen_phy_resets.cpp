// The PHY's own waits the bring-up polls: the model-14 indirect bank and the software reset can be
// held busy, and the model-35 PHY keeps its MAC interface mode over a software reset (and only
// over that).
#include "tests/sim/qen12xx/QenKit.h"

namespace {

using qenkit::QenFixture;

class PhyResets : public QenFixture {
protected:
    void Start(uint32_t identifier, uint8_t model) {
        auto c = Config();
        c.phy.identifier = identifier;
        c.phy.model = model;
        Make(c);
    }
};

TEST_F(PhyResets, TheIndirectBankReadsBusyOnlyWhileTheFaultHolds) {
    Start(0x3B5C, 14);
    Mii(1, 23, 0x00FF);
    Mii(1, 20, 0x4007);
    faults.Add(sim::FailCall("qen:busy:phy-indirect", 0, 2));
    EXPECT_EQ(Mii(1, 20) & 0x4000, 0);
    EXPECT_EQ(Mii(1, 20) & 0x4000, 0x4000);
    EXPECT_EQ(Mii(1, 20), 0x0007);
    EXPECT_EQ(dev->MainPhy().IndirectValue(7), 0xFF);
}

TEST_F(PhyResets, APhyWithoutTheIndirectBankNeverReadsItBusy) {
    Start(0x3B5C, 19);
    Mii(1, 20, 0x4007);
    faults.Add(sim::FailCall("qen:busy:phy-indirect", 0, 0));
    EXPECT_EQ(Mii(1, 20), 0x4007);
}

TEST_F(PhyResets, ASoftwareResetCanBeHeldBusy) {
    Start(0x8083, 35);
    faults.Add(sim::FailCall("qen:busy:phy-soft-reset", 0, 0));
    Mii(1, 0, 0x9140);
    EXPECT_EQ(Mii(1, 0) & 0x8000, 0x8000);
    faults.Clear();
    EXPECT_EQ(Mii(1, 0) & 0x8000, 0);
}

TEST_F(PhyResets, Model35KeepsItsInterfaceModeOverASoftwareResetButNotAPhyReset) {
    Start(0x8083, 35);
    Mii(1, 23, 0x1000);
    Mii(1, 4, 0x0061);
    Mii(1, 0, 0x8000);
    EXPECT_EQ(Mii(1, 23), 0x1000);
    EXPECT_EQ(Mii(1, 4), 0x01E1);
    Write(qenkit::kPowerControl, Read(qenkit::kPowerControl) | 0x10);
    EXPECT_EQ(Mii(1, 23), 0);
}

TEST_F(PhyResets, OtherModelsLoseRegister23OnASoftwareReset) {
    Start(0x3B5C, 19);
    Mii(1, 23, 0x1000);
    Mii(1, 0, 0x8000);
    EXPECT_EQ(Mii(1, 23), 0);
}

// The controller's slower units: the PHY reset, a MAC side's and a FIFO's stop, and a FIFO reset,
// each at work for as many reads as the bench says, or for good.
TEST_F(PhyResets, SlowUnitsShowThemselvesAtWorkForTheirReads) {
    constexpr uint16_t kPower = 0x014, kMacRx = 0x104, kMacTx = 0x108, kRxFifo = 0x0C0, kTxFifo = 0x0C4;
    struct Case {
        const char* unit;
        uint16_t address;
        uint32_t running, command;     // the value before, the command written
        uint32_t busyMask, busyValue;  // what a read shows while the unit is at work
        uint32_t sim::QenUnitTimes::*reads;
    };
    const Case cases[] = {
        {.unit = "PHY reset",
         .address = kPower,
         .running = 0,
         .command = 0x10,
         .busyMask = 0x90,
         .busyValue = 0x10,
         .reads = &sim::QenUnitTimes::phyReset},
        {.unit = "receiver stop",
         .address = kMacRx,
         .running = 0x1,
         .command = 0x0,
         .busyMask = 0x2,
         .busyValue = 0x0,
         .reads = &sim::QenUnitTimes::macStop},
        {.unit = "transmitter stop",
         .address = kMacTx,
         .running = 0x1,
         .command = 0x0,
         .busyMask = 0x2,
         .busyValue = 0x0,
         .reads = &sim::QenUnitTimes::macStop},
        {.unit = "receive FIFO stop",
         .address = kRxFifo,
         .running = 0x80000000u,
         .command = 0x0,
         .busyMask = 0x100000,
         .busyValue = 0x0,
         .reads = &sim::QenUnitTimes::fifoStop},
        {.unit = "transmit FIFO stop",
         .address = kTxFifo,
         .running = 0x80000000u,
         .command = 0x0,
         .busyMask = 0x100000,
         .busyValue = 0x0,
         .reads = &sim::QenUnitTimes::fifoStop},
        {.unit = "receive FIFO reset",
         .address = kRxFifo,
         .running = 0x0,
         .command = 0x40100000u,
         .busyMask = 0x40000000u,
         .busyValue = 0x40000000u,
         .reads = &sim::QenUnitTimes::fifoReset},
        {.unit = "transmit FIFO reset",
         .address = kTxFifo,
         .running = 0x0,
         .command = 0x40100000u,
         .busyMask = 0x40000000u,
         .busyValue = 0x40000000u,
         .reads = &sim::QenUnitTimes::fifoReset},
    };
    for (const Case& k : cases) {
        for (uint32_t reads : {0u, 3u, sim::QenUnitTimes::kNever}) {
            SCOPED_TRACE(testing::Message() << k.unit << ", " << reads << " reads");
            auto c = Config();
            c.units.*k.reads = reads;
            Make(c);
            Write(k.address, k.running);
            Write(k.address, k.command);
            const uint32_t shown = reads == sim::QenUnitTimes::kNever ? 50 : reads;
            for (uint32_t r = 0; r < shown; ++r) EXPECT_EQ(Read(k.address) & k.busyMask, k.busyValue) << "read " << r;
            if (reads != sim::QenUnitTimes::kNever) {
                EXPECT_NE(Read(k.address) & k.busyMask, k.busyValue) << "done after its reads";
            }
        }
    }
    // The bench's times: the PHY reset, the stops two reads each, the FIFO reset at once.
    const sim::QenUnitTimes t;
    EXPECT_EQ(t.phyReset, 2u);
    EXPECT_EQ(t.macStop, 2u);
    EXPECT_EQ(t.fifoStop, 2u);
    EXPECT_EQ(t.fifoReset, 0u);
}

}  // namespace
