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

}  // namespace
