// The PHY behind the MII registers: identity, pages, MMD and token-ring banks per model, the link
// partner, and the sequences the driver's selector forms send.
#include "tests/sim/qen12xx/QenKit.h"

using namespace qenkit;

namespace {

// The driver's identifier word, assembled from registers 2 and 3 bit by bit as it is specified.
uint32_t IdentifierWord(uint16_t r2, uint16_t r3) {
    auto bit = [](uint32_t v, int n) { return (v >> n) & 1u; };
    uint32_t id = bit(r2, 1) | bit(r2, 0) << 1;
    for (int i = 0; i < 6; ++i) id |= bit(r3, 15 - i) << (2 + i);
    for (int i = 0; i < 8; ++i) id |= bit(r2, 9 - i) << (8 + i);
    for (int i = 0; i < 6; ++i) id |= bit(r2, 15 - i) << (18 + i);
    return id;
}

struct IdentityCase {
    uint32_t identifier;
    uint8_t model, revision;
};

class Identity : public QenFixture, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(Identity, RegistersTwoAndThreeAssembleIntoTheIdentity) {
    auto c = Config();
    c.phy = {GetParam().identifier, GetParam().model, GetParam().revision, 3};
    Make(c);
    const uint16_t r2 = Mii(3, 2), r3 = Mii(3, 3);
    EXPECT_EQ(IdentifierWord(r2, r3), GetParam().identifier);
    EXPECT_EQ((r3 >> 4) & 0x3F, GetParam().model);
    EXPECT_EQ(r3 & 0xF, GetParam().revision);
}

INSTANTIATE_TEST_SUITE_P(Qen, Identity,
                         ::testing::Values(IdentityCase{0x3B5C, 14, 11}, IdentityCase{0x3B5C, 19, 0},
                                           IdentityCase{0x4D17, 34, 1}, IdentityCase{0x8083, 35, 2},
                                           IdentityCase{0xFCFFFF, 63, 15}, IdentityCase{0x000001, 0, 0}));

TEST_F(QenFixture, KnownModelsGiveTheRegisterValuesTheNotesWorkedOut) {
    auto c = Config();
    c.phy = {0x3B5C, 14, 11, 1};
    Make(c);
    EXPECT_EQ(Mii(1, 2), 0x0370);
    EXPECT_EQ(Mii(1, 3), 0xE8EB);
}

TEST_F(QenFixture, AnAddressWithoutAPhyReadsAsTheIdleBusAndTakesNoWrites) {
    Make();
    EXPECT_EQ(Mii(5, 1), 0xFFFF);
    Mii(5, 0, 0x8000);
    EXPECT_EQ(Mii(5, 0), 0xFFFF);
    EXPECT_EQ(Mii(1, 2), 0x0370);  // the PHY of the bench, at address 1
}

// Paged access as the plain selector form does it: register 31 then the register.
class Pages : public QenFixture {
protected:
    void Model(uint32_t identifier, uint8_t model) {
        auto c = Config();
        c.phy = {identifier, model, 0, 1};
        Make(c);
    }
    uint16_t OnPage(uint16_t page, uint8_t reg) {
        Mii(1, 31, page);
        return Mii(1, reg);
    }
    void OnPage(uint16_t page, uint8_t reg, uint16_t v) {
        Mii(1, 31, page);
        Mii(1, reg, v);
    }
    // The MMD form's address phase: 13 = d, 14 = a, 13 = function | d.
    void MmdAt(uint8_t d, uint16_t a, uint16_t function = 0x4000) {
        Mii(1, 13, d);
        Mii(1, 14, a);
        Mii(1, 13, static_cast<uint16_t>(function | d));
    }
};

TEST_F(Pages, EachPageOfAModelIsABankOfItsOwn) {
    Model(0x3B5C, 19);
    OnPage(1, 19, 0x1234);
    OnPage(2, 19, 0x5678);
    OnPage(sim::Phy::kTestPage, 5, 0x0A00);
    EXPECT_EQ(OnPage(1, 19), 0x1234);
    EXPECT_EQ(OnPage(2, 19), 0x5678);
    EXPECT_EQ(OnPage(0, 19), 0);
    EXPECT_EQ(OnPage(sim::Phy::kTestPage, 5), 0x0A00);
    EXPECT_EQ(Mii(1, 31), sim::Phy::kTestPage);
}

TEST_F(Pages, APageTheModelLacksReadsZeroAndKeepsNothing) {
    Model(0x4D17, 34);
    OnPage(1, 19, 0x1234);
    EXPECT_EQ(OnPage(1, 19), 0);
    EXPECT_EQ(OnPage(0, 19), 0);
}

TEST_F(Pages, TheMmdRegistersAndThePageRegisterAreOnEveryPage) {
    Model(0x3B5C, 19);
    Mii(1, 31, 2);
    MmdAt(7, 60);
    Mii(1, 14, 0x0006);
    EXPECT_EQ(dev->MainPhy().MmdValue(7, 60), 0x0006);
    EXPECT_EQ(Mii(1, 31), 2);
}

// The MMD form: 13 = d, 14 = a, 13 = f | d, then 14; with bit 31, again at a + 1.
TEST_F(Pages, MmdThirtyTwoBitWriteAndReadAsTheSelectorSendsThem) {
    Model(0x3B5C, 19);
    auto mmd = [&](uint8_t d, uint16_t a, std::optional<uint16_t> v) {
        MmdAt(d, a);
        if (v) {
            Mii(1, 14, *v);
            return *v;
        }
        return Mii(1, 14);
    };
    mmd(3, 0x8068, 0x3DD0);
    mmd(3, 0x8069, 0x0001);
    EXPECT_EQ(mmd(3, 0x8068, std::nullopt), 0x3DD0);
    EXPECT_EQ(mmd(3, 0x8069, std::nullopt), 0x0001);
    EXPECT_EQ(dev->MainPhy().MmdValue(3, 0x8068), 0x3DD0);
}

TEST_F(Pages, MmdPostIncrementStepsTheAddress) {
    Model(0x8083, 35);
    MmdAt(2, 4, 0x8000);
    Mii(1, 14, 0x0077);
    Mii(1, 14, 0x7777);
    EXPECT_EQ(dev->MainPhy().MmdValue(2, 4), 0x0077);
    EXPECT_EQ(dev->MainPhy().MmdValue(2, 5), 0x7777);
}

TEST_F(Pages, ModelFourteenHasNoMmdSoThirteenAndFourteenArePlain) {
    Model(0x3B5C, 14);
    MmdAt(7, 60);
    Mii(1, 14, 0x1234);
    EXPECT_EQ(dev->MainPhy().MmdValue(7, 60), 0x0006) << "the power-on default, untouched";
    EXPECT_EQ(Mii(1, 14), 0x1234) << "a plain register holding the last write";
    EXPECT_EQ(Mii(1, 13), 0x4007);
}

// Token ring on page 0x52B5: channel 1, node 15, address 8 is command 0x8F90 (0xAF90 to read).
TEST_F(Pages, TokenRingWriteThenReadThroughRegistersSixteenToEighteen) {
    Model(0x8083, 35);
    Mii(1, 31, sim::Phy::kTokenRingPage);
    Mii(1, 17, 0x0800);
    Mii(1, 18, 0x00AB);
    Mii(1, 16, 0x8F90);
    EXPECT_NE(Mii(1, 16) & 0x8000, 0);
    EXPECT_EQ(dev->MainPhy().TokenRingValue(0x0F90), 0xAB0800u);
    Mii(1, 17, 0);
    Mii(1, 18, 0);
    Mii(1, 16, 0xAF90);
    EXPECT_NE(Mii(1, 16) & 0x8000, 0);
    EXPECT_EQ(Mii(1, 17), 0x0800);
    EXPECT_EQ(Mii(1, 18), 0x00AB);
    // Channel 0 address 61 is another word.
    Mii(1, 16, 0xA7FA);
    EXPECT_EQ(Mii(1, 17), 0);
}

TEST_F(Pages, ModelsWithoutATokenRingKeepPage0x52B5AsAPageTheyLack) {
    Model(0x4D17, 34);
    Mii(1, 31, sim::Phy::kTokenRingPage);
    Mii(1, 17, 0x0800);
    Mii(1, 16, 0x8F90);
    EXPECT_EQ(Mii(1, 16), 0);
}

TEST_F(Pages, ModelFourteenIndirectWritesLandAndNeverReadBusy) {
    Model(0x3B5C, 14);
    Mii(1, 23, 0x006D);
    Mii(1, 20, 0x40F6);
    EXPECT_EQ(Mii(1, 20) & 0x4000, 0);
    EXPECT_EQ(dev->MainPhy().IndirectValue(0xF6), 0x006D);
    Mii(1, 20, static_cast<uint16_t>(Mii(1, 20) | 0x180));
    EXPECT_EQ(Mii(1, 20), 0x01F6);
}

TEST_F(QenFixture, RevisionWordChipsAnswerAtAddressSixteenWithPagesButAnEmptyStatus) {
    auto c = Config(0x1230, 0x4123);
    Make(c);
    EXPECT_EQ(Mii(16, 1), 0);  // a scan for the PHY passes it over
    Mii(16, 31, 4);
    Mii(16, 16, 0x1234);
    EXPECT_EQ(Mii(16, 16), 0x1234);
    Mii(16, 31, 0);
    EXPECT_EQ(Mii(16, 16), 0);
    Make(Config(0x1207, 0));
    EXPECT_EQ(Mii(16, 1), 0xFFFF);
}

// Link handling against the partner.
class Link : public QenFixture {
protected:
    void Start(sim::QenLinkPartner p) {
        auto c = Config();
        c.partner = p;
        Make(c);
    }
    bool LinkBit() { return (Mii(1, 1) & 0x4) != 0; }
};

TEST_F(Link, AutoNegotiationCompletesAfterThePartnersTime) {
    sim::QenLinkPartner p;
    p.negotiationMs = 2000;
    Start(p);
    EXPECT_FALSE(LinkBit());
    EXPECT_EQ(Mii(1, 1) & 0x20, 0);
    clock.Advance(1999);
    EXPECT_FALSE(LinkBit());
    clock.Advance(1);
    EXPECT_TRUE(LinkBit());
    EXPECT_NE(Mii(1, 1) & 0x20, 0);
}

// Model 14 asleep (register 17 bit 13) has no link, and register 17 bit 1 tells the energy of a
// partner on the cable either way; awake again it negotiates.
TEST_F(Link, ModelFourteenAsleepHasNoLinkButSeesThePartnersEnergy) {
    auto c = Config();
    c.phy = {0x3B5C, 14, 0, 1};
    Make(c);
    EXPECT_TRUE(LinkBit() || LinkBit());
    Mii(1, 17, 0x3000);
    EXPECT_FALSE(LinkBit());
    EXPECT_FALSE(LinkBit()) << "no link while asleep";
    EXPECT_EQ(Mii(1, 17), 0x3002);
    sim::QenLinkPartner gone;
    gone.present = false;
    dev->SetPartner(gone);
    EXPECT_EQ(Mii(1, 17), 0x3000) << "no energy without a partner";
    dev->SetPartner(sim::QenLinkPartner{});
    Mii(1, 17, 0x1000);
    Mii(1, 0, 0x1200);
    LinkBit();
    EXPECT_TRUE(LinkBit());
    EXPECT_EQ(Mii(1, 17), 0x1002);
}

// Models 19 and 35 (register 28 bit 6) and 34 (MMD 28 register 0x23 bit 0) asleep carry no link
// and negotiate nothing; their status register's link bit shows a partner's energy. Woken, they
// negotiate afresh for the partner's time.
TEST_F(Link, ModelsNineteenThirtyFourAndThirtyFiveAsleepNegotiateNothingUntilWoken) {
    struct Case {
        uint32_t identifier;
        uint8_t model;
    };
    for (const Case& m : {Case{0x3B5C, 19}, Case{0x8083, 35}, Case{0x4D17, 34}}) {
        SCOPED_TRACE(testing::Message() << "model " << int(m.model));
        auto c = Config();
        c.phy = {m.identifier, m.model, 0, 1};
        c.partner.negotiationMs = 1500;
        Make(c);
        const auto sleep = [&](bool on) {
            if (m.model == 34) {
                Mii(1, 13, 28);
                Mii(1, 14, 0x23);
                Mii(1, 13, 0x4000 | 28);
                Mii(1, 14, on ? 1 : 0);
            } else {
                Mii(1, 28, on ? 0x40 : 0);
            }
        };
        clock.Advance(1500);
        EXPECT_TRUE(LinkBit() || LinkBit());
        sleep(true);
        EXPECT_TRUE(dev->MainPhy().Asleep());
        EXPECT_FALSE(dev->MainPhy().LinkUp()) << "no link while asleep";
        EXPECT_EQ(Mii(1, 1) & 0x24, 0x04) << "the partner's energy, nothing negotiated";
        EXPECT_EQ(Mii(1, 5), 0) << "no partner ability learnt";
        dev->CableOut();
        EXPECT_EQ(Mii(1, 1) & 0x04, 0) << "no energy without a partner";
        dev->CableIn();
        clock.Advance(5000);
        EXPECT_FALSE(dev->MainPhy().LinkUp()) << "the partner's time passes asleep";
        sleep(false);
        EXPECT_FALSE(dev->MainPhy().Asleep());
        clock.Advance(1499);
        EXPECT_FALSE(LinkBit());
        clock.Advance(1);
        EXPECT_TRUE(LinkBit() || LinkBit()) << "negotiated the partner's time after the wake";
    }
}

// The cable-test unit of models 19 and 35 (page 4 register 29, results on page 1 registers 24-26):
// the start bit stays set for the test's duration, then the pairs' results are there; a unit that
// never finishes keeps it set; model 34 has no such page.
TEST_F(Link, TheCableTestAnswersOnTheClockWithThePairsResults) {
    sim::QenLinkPartner p;
    p.cable.fault[0] = sim::QenCableTest::Open;
    p.cable.metres[0] = 7;
    p.cable.fault[2] = sim::QenCableTest::Short;
    p.cable.metres[2] = 120;
    p.cable.metres[1] = 55;
    p.cable.durationMs = 3000;
    Start(p);
    const auto onPage = [&](uint16_t page, uint8_t reg) {
        Mii(1, 31, page);
        const uint16_t v = Mii(1, reg);
        Mii(1, 31, 0);
        return v;
    };
    Mii(1, 31, 4);
    Mii(1, 29, 0x8000);
    Mii(1, 31, 0);
    clock.Advance(2999);
    EXPECT_NE(onPage(4, 29) & 0x8000, 0) << "still running";
    clock.Advance(1);
    EXPECT_EQ(onPage(4, 29) & 0x8000, 0);
    EXPECT_EQ(onPage(1, 24), 0x4007);
    EXPECT_EQ(onPage(1, 25), 55);
    EXPECT_EQ(onPage(1, 26), 0x8078);

    p.cable.finishes = false;
    dev->SetPartner(p);
    Mii(1, 31, 4);
    Mii(1, 29, 0x8000);
    Mii(1, 31, 0);
    clock.Advance(60000);
    EXPECT_NE(onPage(4, 29) & 0x8000, 0) << "a unit that never finishes";

    auto c = Config();
    c.phy = {0x4D17, 34, 0, 1};
    Make(c);
    Mii(1, 31, 4);
    Mii(1, 29, 0x8000);
    EXPECT_EQ(Mii(1, 29), 0);
}

// A drop between two reads shows in the first read even when the link is back by then.
TEST_F(Link, TheLinkBitLatchesADropUntilRead) {
    sim::QenLinkPartner p;
    Start(p);
    Mii(1, 1);
    EXPECT_TRUE(LinkBit());
    sim::QenLinkPartner gone = p;
    gone.present = false;
    dev->SetPartner(gone);
    dev->SetPartner(p);
    EXPECT_FALSE(LinkBit());
    EXPECT_TRUE(LinkBit());
}

TEST_F(Link, PartnerAbilitiesShowInRegistersFiveAndTenAndEeeInMmdSixtyOne) {
    sim::QenLinkPartner p;
    p.abilities = 0x1F;
    p.pause = 1;
    p.eee = 6;
    p.master = true;
    Start(p);
    EXPECT_EQ(Mii(1, 5), 0x4001 | 0xF << 5 | 1 << 10);
    EXPECT_EQ(Mii(1, 10), 0x0800);  // partner 1000 full; it is master, so this end is not
    Mii(1, 13, 7);
    Mii(1, 14, 61);
    Mii(1, 13, 0x4007);
    EXPECT_EQ(Mii(1, 14), 6);
}

TEST_F(Link, NoCommonModeMeansNoLink) {
    sim::QenLinkPartner p;
    p.abilities = 0x10;  // 1000 full only
    Start(p);
    Mii(1, 9, 0);       // this end stops advertising 1000 full
    Mii(1, 0, 0x1200);  // restart
    Mii(1, 1);
    EXPECT_FALSE(LinkBit());
    EXPECT_EQ(Mii(1, 10), 0);
}

TEST_F(Link, ForcedModeNeedsThePartnerToHaveThatSpeed) {
    sim::QenLinkPartner p;
    p.abilities = 0x03;  // 10 only
    Start(p);
    Mii(1, 0, 0x2100);  // forced 100 full
    Mii(1, 1);
    EXPECT_FALSE(LinkBit());
    Mii(1, 0, 0x0100);  // forced 10 full
    Mii(1, 1);
    EXPECT_TRUE(LinkBit());
}

TEST_F(Link, PhyResetThroughThePowerControlRegisterRestoresTheDefaults) {
    Start({});
    Mii(1, 31, 1);
    Mii(1, 19, 0x1234);
    Mii(1, 4, 0x0061);
    Write(kPowerControl, Read(kPowerControl) | 0x10);
    for (int read = 1; read <= 2; ++read) EXPECT_EQ(Read(kPowerControl) & 0x90, 0x10u) << "at work, read " << read;
    const uint32_t pc = Read(kPowerControl);
    EXPECT_EQ(pc & 0x10, 0u);
    EXPECT_NE(pc & 0x80, 0u);
    EXPECT_EQ(Mii(1, 31), 0);
    EXPECT_EQ(Mii(1, 4), 0x01E1);
    EXPECT_EQ(Mii(1, 0), 0x1140);
    Mii(1, 31, 1);
    EXPECT_EQ(Mii(1, 19), 0);
}

TEST_F(Link, SoftwareResetInRegisterZeroClearsItself) {
    Start({});
    Mii(1, 4, 0x0061);
    Mii(1, 0, 0x8000);
    EXPECT_EQ(Mii(1, 0) & 0x8000, 0);
    EXPECT_EQ(Mii(1, 4), 0x01E1);
}

}  // namespace
