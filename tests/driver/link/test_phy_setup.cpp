// PHY bring-up and media against the controller model: the address rules, the identity, each
// model's writes, auto-MDIX, auto-negotiation against link partners, forced modes, flow control
// and the media mode at run time.
#include <algorithm>

#include "ethernet/qen1200/windows/ndis6/adapter/AdapterParameters.h"
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/link/PhyModel.h"
#include "ethernet/qen1200/windows/ndis6/link/PhySetup.h"
#include "ethernet/qen1200/windows/ndis6/link/PhySleep.h"
#include "ethernet/qen1200/windows/ndis6/power/WakeUp.h"
#include "tests/driver/RegisterTranscript.h"
#include "tests/support/Checks.h"

namespace {

using drivertest::Cycle;
using drivertest::Cycles;
using drivertest::QenAdapterRun;

// Inputs for one simulated adapter. The members have defaults, so a test names just what it
// varies. ConfigOf turns the set into the model's configuration before the adapter is built, so
// changing a PhyCase after PhyRun has been constructed has no effect on that run.
struct PhyCase {
    uint16_t chip = 0x1207;
    uint32_t revision = 0;
    sim::QenPhyConfig phy{};
    sim::QenLinkPartner partner{};
    std::map<std::string, std::string> keywords;
    sim::QenUnitTimes units{};
};

// Starts from the shared default configuration and replaces chip, revision, PHY, partner and unit
// times as whole values. A case that leaves the partner alone therefore gets the
// default-constructed partner of PhyCase, not whatever DefaultQen put there. Keywords are merged
// instead: a name in the case replaces the default entry and the other default entries stay.
sim::QenConfig ConfigOf(const PhyCase& c) {
    auto config = drivertest::DefaultQen();
    config.chipId = c.chip;
    config.revision = c.revision;
    config.phy = c.phy;
    config.partner = c.partner;
    config.units = c.units;
    // Each keyword goes in as registry text, so the driver's own parsing in ReadAdapterParameters
    // is part of what a keyword case exercises.
    for (const auto& [k, v] : c.keywords) config.keywords[k] = sim::RegValue::Sz(v);
    return config;
}

// A bound adapter with its keywords read and its chip checked, as the set-up finds it.
struct PhyRun : QenAdapterRun {
    explicit PhyRun(const PhyCase& c = {}) : QenAdapterRun(ConfigOf(c)) {}
    // Runs the preparation and then the test body on the same adapter. The body comes last, so
    // fields it assigns, such as MediaType or FlowControl, win over what the keywords gave. A
    // failed ASSERT here returns from the lambda, so the body is skipped and not run on a
    // half-prepared adapter.
    void Go(const std::function<void(AdapterContext*)>& fn) {
        WithAdapter([&](AdapterContext* a) {
            ASSERT_EQ(ReadAdapterParameters(a), NDIS_STATUS_SUCCESS);
            ASSERT_TRUE(CheckChipId(a));
            ASSERT_EQ(ReadRegister(a, REG_REVISION_WORD, &a->revisionWord), 0u);
            // The tests rely on GigMIISelect being 0 or 1 by the time SetupPhy runs; a value above
            // 1 is brought down to 0. A keyword value of 0 or 1 passes through unchanged, which
            // the bit-14 address cases need.
            if (a->GigMIISelect > 1) a->GigMIISelect = 0;
            // The media starts as disconnected, so a later check that the flag is clear proves
            // that the tested call found a link and cleared it.
            SetFlags(a, FLAG_MEDIA_DISCONNECTED);
            fn(a);
        });
    }
    sim::Phy& P() { return model->MainPhy(); }
};

// The positional order is identifier, model, revision, address, which must stay the member order
// of QenPhyConfig. Phy(0x3B5C, 19, 0, 9) is model 19 revision 0 answering at address 9; without
// the last two arguments it is revision 0 at address 1.
sim::QenPhyConfig Phy(uint32_t id, uint8_t model, uint8_t revision = 0, uint8_t address = 1) {
    return {id, model, revision, address};
}

// Keeps bus order and drops reads, so front() is the first write of the register and back() the
// last. The PHY address is not compared: writes to one register number at several addresses all
// end up in the result.
std::vector<Cycle> WritesOf(const std::vector<Cycle>& cycles, unsigned reg) {
    std::vector<Cycle> out;
    for (const auto& c : cycles)
        if (c.write && c.reg == reg) out.push_back(c);
    return out;
}

// The common path: a present PHY at address 1 and automatic media selection. The expected outcome
// is that negotiation has been started but not yet resolved into a speed, which is why linkSpeed
// is 0 and the media still counts as disconnected although the PHY itself already reports a link.
TEST(SetupPhy, OnTheDefaultAdapterFindsTheIdentityAndStartsNegotiation) {
    PhyRun run;
    run.Go([&](AdapterContext* a) {
        // Set to a non-zero value first, so that the zero expected below shows that SetupPhy
        // resets it.
        a->eeeActive = 1;
        EXPECT_EQ(SetupPhy(a), 0u);
        EXPECT_EQ(a->PHYAddress, 1u);
        EXPECT_EQ(a->phyIdentifier, 0x3B5Cu);
        EXPECT_EQ(a->phyModel, 19);
        EXPECT_EQ(a->phyRevision, 0);
        EXPECT_EQ(a->eeeActive, 0u);
        EXPECT_EQ(a->negotiationWait, 1);
        EXPECT_EQ(a->linkSpeed, 0u);
        EXPECT_TRUE(TestFlags(a, FLAG_MEDIA_DISCONNECTED));
        // Bits 5 to 8 are the four 10 and 100 Mbit/s modes, and the two low bits of FlowControl
        // land in bits 10 and 11. FlowControl 1 gives 0x1E0 | 0x400 = 0x5E0, and 3 gives 0xDE0.
        // Bit 9 is outside the mask.
        EXPECT_EQ(run.P().Stored(0, 4) & 0xDE0, 0x1E0u | (a->FlowControl & 3) << 10);
        EXPECT_EQ(run.P().Stored(0, 9) & 0x200, 0x200u);
        // Device 7 register 60 is the EEE advertisement; 6 is bits 1 and 2, EEE at 100 Mbit/s and
        // at 1000 Mbit/s.
        EXPECT_EQ(run.P().MmdValue(7, 60), 6);
        ULONG status = 0;
        EXPECT_EQ(ReadPhyStatus(a, &status), 0u);
        EXPECT_EQ(status & 0x24, 0x24u);  // negotiated, link up
    });
}

// A round trip: the model splits an identity over the two ID registers and PhyIdentifierOf has to
// put the identifier back together without the model number and revision that share register 3
// with it. The list mixes two models of one identifier, which must give the same result, with an
// identifier wider than sixteen bits, which needs the bits from both registers.
TEST(PhyIdentity, IsAssembledFromRegistersTwoAndThree) {
    for (const auto& p :
         {Phy(0x3B5C, 14), Phy(0x3B5C, 19), Phy(0x4D17, 34), Phy(0x8083, 35), Phy(0x00C0FFEE & 0xFCFFFF, 5)}) {
        EXPECT_EQ(PhyIdentifierOf(sim::PhyIdRegister2(p), sim::PhyIdRegister3(p)), p.identifier);
    }
}

// The outcome to expect from one address setup: the value left in PHYAddress, and whether the run
// of isolation writes over the whole bus has to appear.
struct AddressCase {
    const char* name;
    PhyCase setup;
    ULONG expected;
    bool isolation;
};
// GoogleTest finds this overload by argument lookup and prints the case name when a parameter is
// shown, in place of a dump of the structure's bytes. The other PrintTo overloads serve the same
// end.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }
class PhyAddress : public ::testing::TestWithParam<AddressCase> {};

// Judges the chosen address and the bus traffic only. The result of SetupPhy is not looked at,
// because two of the cases place the PHY at address 16, where a bit-14 revision must not look, and
// so end at an address with no PHY behind it.
TEST_P(PhyAddress, FollowsTheChipTheRevisionAndTheKeyword) {
    const AddressCase& c = GetParam();
    PhyRun run(c.setup);
    run.Go([&](AdapterContext* a) {
        // Taken after the preparation in Go, so that just the cycles of SetupPhy are examined.
        const size_t mark = run.Mark();
        SetupPhy(a);
        EXPECT_EQ(a->PHYAddress, c.expected);
        const auto cycles = Cycles(run, mark);
        if (c.setup.revision & 0x4000) {
            for (const auto& cy : cycles) EXPECT_NE(cy.phy, 16u) << cy;  // the controller's own bank
        }
        // Collects the writes of 0x400 to register 0, and once 32 of them are in, also the next
        // write to register 0 whatever its value. Entry 32 is thus the write that follows the
        // isolation run, and ordinary control writes outside it are left out.
        std::vector<Cycle> isolation;
        for (const auto& cy : cycles)
            if (cy.write && cy.reg == 0 && (cy.data == 0x400 || isolation.size() == 32)) isolation.push_back(cy);
        if (c.isolation) {
            ASSERT_GE(isolation.size(), 33u);
            // The run goes from address 31 down to 0 and includes the configured address itself.
            // With address 7, entry 24 isolates the very PHY the driver wants to use, so the write
            // after the run has to put 0 into its register 0 to bring it back.
            for (unsigned i = 0; i < 32; ++i)
                EXPECT_EQ(isolation[i], (Cycle{.phy = 31 - i, .reg = 0, .write = true, .data = 0x400}));
            EXPECT_EQ(isolation[32], (Cycle{.phy = c.expected, .reg = 0, .write = true, .data = 0}));
        } else {
            EXPECT_TRUE(isolation.empty());
        }
    });
}

// With chip 0x1200 the keyword 7 is ignored and the address is 1. Without a keyword the PHY at 9
// is found by looking for it. With revision bit 14 and GMII a PHY at 5 yields 4; if none answers
// in the allowed range, the result is 2 for GMII and 3 for RGMII. A configured address is taken as
// it is, and isolates the bus unless SkipPHYIsolation is 1.
INSTANTIATE_TEST_SUITE_P(
    Driver, PhyAddress,
    ::testing::Values(
        AddressCase{
            .name = "Chip1200IsAlwaysOne",
            .setup = {.chip = 0x1200, .revision = 0, .phy = Phy(0x3B5C, 19, 0, 1), .keywords = {{"PHYAddress", "7"}}},
            .expected = 1,
            .isolation = false},
        AddressCase{.name = "ScanFindsTheHighest",
                    .setup = {.chip = 0x1207, .revision = 0, .phy = Phy(0x3B5C, 19, 0, 9), .keywords = {}},
                    .expected = 9,
                    .isolation = false},
        AddressCase{.name = "Bit14GmiiTakesTheAddressBelow",
                    .setup = {.chip = 0x1207,
                              .revision = 0x4010,
                              .phy = Phy(0x3B5C, 19, 0, 5),
                              .keywords = {{"GigMIISelect", "1"}}},
                    .expected = 4,
                    .isolation = false},
        AddressCase{.name = "Bit14NothingAnsweringGmii",
                    .setup = {.chip = 0x1207,
                              .revision = 0x4010,
                              .phy = Phy(0x3B5C, 19, 0, 16),
                              .keywords = {{"GigMIISelect", "1"}}},
                    .expected = 2,
                    .isolation = false},
        AddressCase{.name = "Bit14NothingAnsweringRgmii",
                    .setup = {.chip = 0x1207,
                              .revision = 0x4010,
                              .phy = Phy(0x3B5C, 19, 0, 16),
                              .keywords = {{"GigMIISelect", "0"}}},
                    .expected = 3,
                    .isolation = false},
        AddressCase{
            .name = "ConfiguredAddressIsolatesEveryOther",
            .setup = {.chip = 0x1207, .revision = 0, .phy = Phy(0x3B5C, 19, 0, 7), .keywords = {{"PHYAddress", "7"}}},
            .expected = 7,
            .isolation = true},
        AddressCase{.name = "ConfiguredWithoutIsolation",
                    .setup = {.chip = 0x1207,
                              .revision = 0,
                              .phy = Phy(0x3B5C, 19, 0, 7),
                              .keywords = {{"PHYAddress", "7"}, {"SkipPHYIsolation", "1"}}},
                    .expected = 7,
                    .isolation = false}),
    hf2test::CaseName());

// Checks the exact order of the patch writes for one model and revision. The order matters because
// register 23 holds the data for the command written to register 20 after it.
TEST(PhyModel14, RevisionElevenGetsItsThirtyEightWritesThenTheIndirectFinish) {
    PhyCase c;
    c.phy = Phy(0x3B5C, 14, 11);
    PhyRun run(c);
    run.Go([&](AdapterContext* a) {
        // This model revision has to switch the option off during set-up, so it is turned on first
        // to make the change visible.
        a->EEE = 1;
        const size_t mark = run.Mark();
        ASSERT_EQ(SetupPhy(a), 0u);
        EXPECT_EQ(a->EEE, 0u);
        // Only registers 23, 20, 9 and 4 are recorded. Other traffic, such as writes to register
        // 0, would otherwise shift the positions compared below.
        std::vector<std::pair<unsigned, unsigned>> writes;
        for (const auto& cy : Cycles(run, mark))
            if (cy.write && (cy.reg == 23 || cy.reg == 20 || cy.reg == 9 || cy.reg == 4))
                writes.emplace_back(cy.reg, cy.data);
        // An indirect write puts the value into register 23, then its target with bit 14 set into
        // register 20: 0x006D followed by 0x40F6 addresses 0x00F6. Where register 20 is written
        // several times in a row, as with 0x40E4 to 0x40E7, the value 0x3436 still stands in
        // register 23. The first 38 entries end with registers 9 and 4; the last three are the
        // finish, where 0x4007 becomes 0x0187 with bit 14 gone and 0x180 added.
        const std::vector<std::pair<unsigned, unsigned>> table = {
            {23, 0x006D}, {20, 0x40F6}, {23, 0x008D}, {20, 0x40F6}, {23, 0x3436}, {20, 0x40E4}, {20, 0x40E5},
            {20, 0x40E6}, {20, 0x40E7}, {23, 0x74E0}, {20, 0x408E}, {23, 0x5B53}, {20, 0x408F}, {23, 0x02A3},
            {20, 0x4091}, {23, 0x15FF}, {20, 0x40AB}, {23, 0x6419}, {20, 0x40A1}, {23, 0x320C}, {20, 0x40A2},
            {23, 0x0072}, {20, 0x4138}, {23, 0x0074}, {20, 0x4139}, {23, 0x0076}, {20, 0x413A}, {23, 0x0078},
            {20, 0x413B}, {23, 0x007A}, {20, 0x413C}, {23, 0x007E}, {20, 0x413D}, {23, 0x0077}, {20, 0x413E},
            {20, 0x413F}, {9, 0x0300},  {4, 0x01E1},  {23, 0x00FF}, {20, 0x4007}, {20, 0x0187}};  // bit 14 reads clear
                                                                                                  // once done
        ASSERT_GE(writes.size(), table.size());
        // Only the leading entries are compared. SetupPhy goes on to write the advertisement and
        // gigabit control, and those later writes to registers 4 and 9 may follow the table.
        for (size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ(writes[i], table[i])
                << "write " << i << ": reg " << writes[i].first << " = 0x" << std::hex << writes[i].second;
        // The result of the pair 0x00FF in register 23 and 0x4007 in register 20: target 7 of the
        // indirect space holds 0xFF.
        EXPECT_EQ(run.P().IndirectValue(0x0007), 0xFF);
        EXPECT_EQ(a->gigabitSeen, 0);  // never cleared for this model
    });
}

// Revision 0 is used because it gets no patch table, so the writes to register 20 come from the
// indirect finish alone and can be counted exactly.
TEST(PhyModel14, AnIndirectWriteThatStaysBusyFailsAfterTenPollsButStillFinishes) {
    PhyCase c;
    c.phy = Phy(0x3B5C, 14, 0);
    PhyRun run(c);
    run.Go([&](AdapterContext* a) {
        run.machine.faults.Add(sim::FailCall("qen:busy:phy-indirect", 0, 0));
        const size_t mark = run.Mark();
        EXPECT_EQ(SetupPhy(a), 1u);
        const auto cycles = Cycles(run, mark);
        // Ten polls and the final read (reads are not in the cycle list), then the write with 0x180.
        const auto w20 = WritesOf(cycles, 20);
        // One write is the command that stays busy, the other the closing write. The closing write
        // has to happen even on failure, and SetupPhy still reports 1 afterwards.
        ASSERT_EQ(w20.size(), 2u);
        EXPECT_EQ(w20[1].data & 0x180, 0x180u);
        EXPECT_EQ(WritesOf(cycles, 0).size(), 0u);  // nothing after the failure
    });
}

// One crossover setting for one PHY model and the bits that must result. A model that spreads the
// setting over two registers has two cases with the same inputs and different page, register and
// mask.
struct MdixCase {
    const char* name;
    sim::QenPhyConfig phy;
    // For autoMdix, 2 is automatic, 1 is MDI-X and 0 is MDI. A mediaType of 0 negotiates, while
    // the 7 and 9 used here are forced modes.
    ULONG autoMdix, mediaType;
    uint16_t page, reg, mask, expected;
};
void PrintTo(const MdixCase& c, std::ostream* os) { *os << c.name; }
class AutoMdix : public ::testing::TestWithParam<MdixCase> {};

TEST_P(AutoMdix, SetsTheModelsBitsForEachMode) {
    const MdixCase& c = GetParam();
    PhyCase setup;
    setup.phy = c.phy;
    PhyRun run(setup);
    run.Go([&](AdapterContext* a) {
        a->AutoMdix = c.autoMdix;
        a->MediaType = c.mediaType;
        // Set in each case, though it can make a difference only where automatic crossover meets a
        // forced mode. It is what separates the forced cases from the plain automatic ones.
        a->DisableAutoMdixInFM = 1;
        ASSERT_EQ(SetupPhy(a), 0u);
        EXPECT_EQ(run.P().Stored(c.page, c.reg) & c.mask, c.expected);
    });
}

// The same choice is coded differently by model. Model 14 uses bit 5 of register 17 and bits 1 and
// 2 of register 19, where MDI-X is 0x6. Model 34 uses bits 6 and 7 of register 28: 0 automatic,
// 0x40 MDI-X, 0xC0 MDI and 0x80 for the forced case. Models 19 and 35 share bits 2 and 3 of page 1
// register 19: 0 automatic, 0x8 MDI-X, 0xC MDI, and there the forced case ends as 0x8, the same as
// MDI-X.
INSTANTIATE_TEST_SUITE_P(Driver, AutoMdix,
                         ::testing::Values(MdixCase{.name = "M14Auto",
                                                    .phy = Phy(0x3B5C, 14),
                                                    .autoMdix = 2,
                                                    .mediaType = 0,
                                                    .page = 0,
                                                    .reg = 17,
                                                    .mask = 0x20,
                                                    .expected = 0},
                                           MdixCase{.name = "M14AutoForcedFast",
                                                    .phy = Phy(0x3B5C, 14),
                                                    .autoMdix = 2,
                                                    .mediaType = 7,
                                                    .page = 0,
                                                    .reg = 19,
                                                    .mask = 0x6,
                                                    .expected = 0},
                                           MdixCase{.name = "M14AutoForcedFast17",
                                                    .phy = Phy(0x3B5C, 14),
                                                    .autoMdix = 2,
                                                    .mediaType = 7,
                                                    .page = 0,
                                                    .reg = 17,
                                                    .mask = 0x20,
                                                    .expected = 0x20},
                                           MdixCase{.name = "M14Mdix",
                                                    .phy = Phy(0x3B5C, 14),
                                                    .autoMdix = 1,
                                                    .mediaType = 0,
                                                    .page = 0,
                                                    .reg = 19,
                                                    .mask = 0x6,
                                                    .expected = 0x6},
                                           MdixCase{.name = "M14Mdi",
                                                    .phy = Phy(0x3B5C, 14),
                                                    .autoMdix = 0,
                                                    .mediaType = 0,
                                                    .page = 0,
                                                    .reg = 19,
                                                    .mask = 0x6,
                                                    .expected = 0},
                                           MdixCase{.name = "M34Auto",
                                                    .phy = Phy(0x4D17, 34),
                                                    .autoMdix = 2,
                                                    .mediaType = 0,
                                                    .page = 0,
                                                    .reg = 28,
                                                    .mask = 0xC0,
                                                    .expected = 0},
                                           MdixCase{.name = "M34AutoForcedFast",
                                                    .phy = Phy(0x4D17, 34),
                                                    .autoMdix = 2,
                                                    .mediaType = 9,
                                                    .page = 0,
                                                    .reg = 28,
                                                    .mask = 0xC0,
                                                    .expected = 0x80},
                                           MdixCase{.name = "M34Mdix",
                                                    .phy = Phy(0x4D17, 34),
                                                    .autoMdix = 1,
                                                    .mediaType = 0,
                                                    .page = 0,
                                                    .reg = 28,
                                                    .mask = 0xC0,
                                                    .expected = 0x40},
                                           MdixCase{.name = "M34Mdi",
                                                    .phy = Phy(0x4D17, 34),
                                                    .autoMdix = 0,
                                                    .mediaType = 0,
                                                    .page = 0,
                                                    .reg = 28,
                                                    .mask = 0xC0,
                                                    .expected = 0xC0},
                                           MdixCase{.name = "M35Auto",
                                                    .phy = Phy(0x8083, 35),
                                                    .autoMdix = 2,
                                                    .mediaType = 0,
                                                    .page = 1,
                                                    .reg = 19,
                                                    .mask = 0xC,
                                                    .expected = 0},
                                           MdixCase{.name = "M35AutoForcedFast",
                                                    .phy = Phy(0x8083, 35),
                                                    .autoMdix = 2,
                                                    .mediaType = 7,
                                                    .page = 1,
                                                    .reg = 19,
                                                    .mask = 0xC,
                                                    .expected = 0x8},
                                           MdixCase{.name = "M35ForcedFastReg18",
                                                    .phy = Phy(0x8083, 35),
                                                    .autoMdix = 2,
                                                    .mediaType = 7,
                                                    .page = 0,
                                                    .reg = 18,
                                                    .mask = 0x80,
                                                    .expected = 0x80},
                                           MdixCase{.name = "M19Mdix",
                                                    .phy = Phy(0x3B5C, 19),
                                                    .autoMdix = 1,
                                                    .mediaType = 0,
                                                    .page = 1,
                                                    .reg = 19,
                                                    .mask = 0xC,
                                                    .expected = 0x8},
                                           MdixCase{.name = "M19Mdi",
                                                    .phy = Phy(0x3B5C, 19),
                                                    .autoMdix = 0,
                                                    .mediaType = 0,
                                                    .page = 1,
                                                    .reg = 19,
                                                    .mask = 0xC,
                                                    .expected = 0xC}),
                         hf2test::CaseName());

// Two independent adapters in one test. The inner braces end the life of the first run before the
// second is built, so no register of model 34 can be mistaken for one of model 35.
TEST(PhyModels, Model34GetsItsThreeMmdWritesAndModel35ItsFixesAndInterfaceMode) {
    {
        PhyCase c;
        c.phy = Phy(0x4D17, 34);
        PhyRun run(c);
        run.Go([&](AdapterContext* a) {
            ASSERT_EQ(SetupPhy(a), 0u);
            EXPECT_EQ(run.P().MmdValue(2, 4), 0x77);
            EXPECT_EQ(run.P().MmdValue(2, 5), 0x7777);
            EXPECT_EQ(run.P().MmdValue(2, 8), 0x3DFF);
            EXPECT_EQ(a->gigabitSeen, 0);
        });
    }
    PhyCase c;
    c.phy = Phy(0x8083, 35);
    // The LED keyword is read as hexadecimal: the text 1234 shows up as 0x1234 in register 29 at
    // the end of this test.
    c.keywords = {{"EnableVtssAmdixTimersFix", "1"}, {"LedModes", "1234"}};
    PhyRun run(c);
    run.Go([&](AdapterContext* a) {
        a->GigMIISelect = 0;
        ASSERT_EQ(SetupPhy(a), 0u);
        // Builds a token-ring address from a channel at bit 11, the fixed node 15 at bit 7 and the
        // data address at bit 1. For channel 1 and address 8 that is 0x800 | 0x780 | 0x10 = 0xF90.
        const auto tr = [](unsigned ch, unsigned addr) {
            return static_cast<uint16_t>(ch << 11 | 15 << 7 | addr << 1);
        };
        // The token-ring entries are read back from the model by address, so these checks hold the
        // final values and not the order in which they were written.
        EXPECT_EQ(run.P().TokenRingValue(tr(1, 8)), 0x800u);
        EXPECT_EQ(run.P().TokenRingValue(tr(1, 24)), 0x3A00u);
        EXPECT_EQ(run.P().TokenRingValue(tr(0, 61)), 0x500000u);
        EXPECT_EQ(run.P().TokenRingValue(tr(0, 11)), 0x1u);
        EXPECT_EQ(run.P().Stored(sim::Phy::kTestPage, 5), 0xA00);
        EXPECT_EQ(run.P().Stored(2, 16), 0xD0);
        EXPECT_EQ(run.P().Stored(2, 20), 0x40);
        EXPECT_EQ(run.P().Stored(0, 23) & 0x1000, 0x1000);  // RGMII interface
        EXPECT_EQ(run.P().Stored(0, 29), 0x1234);
    });
}

// The change of interface mode takes effect through a software reset of the PHY, so a reset that
// stays busy has to end the set-up with 1 instead of leaving the driver waiting without limit.
TEST(PhyModels, ASoftwareResetThatNeverEndsFailsTheInterfaceModeChange) {
    PhyCase c;
    c.phy = Phy(0x8083, 35);
    PhyRun run(c);
    run.Go([&](AdapterContext* a) {
        // Selects RGMII, which makes the set-up go through the interface mode change and its reset
        // for model 35.
        a->GigMIISelect = 0;
        run.machine.faults.Add(sim::FailCall("qen:busy:phy-soft-reset", 0, 0));
        const uint64_t t0 = run.kernel.NowMs();
        EXPECT_EQ(SetupPhy(a), 1u);
        // Simulated time, so the half second costs the test no real waiting. The check is a lower
        // bound because other waits in SetupPhy add to the same clock.
        EXPECT_GE(run.kernel.NowMs() - t0, 500u);  // fifty polls 10 ms apart
    });
}

// The delays are arranged in opposition: the controller side takes the long value for its transmit
// clock and 1 for receive, and the PHY side the reverse. Each direction thus gets the long delay
// at one end only.
TEST(Rgmii, Model19WithoutKeywordsTakesTheDefaultsOnBothSides) {
    PhyRun run;
    run.Go([&](AdapterContext* a) {
        a->GigMIISelect = 0;
        ASSERT_EQ(SetupPhy(a), 0u);
        EXPECT_EQ(a->RgmiiMacTxcId, 0x13DD0u);
        EXPECT_EQ(a->RgmiiMacRxcId, 1u);
        EXPECT_EQ(a->RgmiiPhyTxcId, 1u);
        EXPECT_EQ(a->RgmiiPhyRxcId, 0x13DD0u);
        // Starting at zero means that a failed ReadRegister, whose result is not checked, still
        // fails the non-zero expectations below.
        ULONG enable = 0, line0 = 0, line1 = 0;
        ReadRegister(a, REG_RGMII_DELAY, &enable);
        ReadRegister(a, REG_RGMII_DELAY_LINE0, &line0);
        ReadRegister(a, REG_RGMII_DELAY_LINE1, &line1);
        EXPECT_EQ(enable, 0x2u);  // scheme 1 (chip ID low half 0): transmit on, receive off
        // The low half of 0x13DD0 is 0x3DD0, and with bit 1 set it reads 0x3DD2. The same value
        // appears on the PHY side in 0x8069, while the value 1 is seen unchanged on both sides.
        EXPECT_EQ(line0, 0x3DD2u);
        EXPECT_EQ(line1, 0x1u);
        EXPECT_EQ(run.P().MmdValue(3, 0x8065), 0x1);
        EXPECT_EQ(run.P().MmdValue(3, 0x8068), 0x1);
        EXPECT_EQ(run.P().MmdValue(3, 0x8069), 0x3DD2);
        // LED reconfiguration of revision-word-less chips.
        EXPECT_EQ(run.P().Stored(0, 29), 0x80E0);
        EXPECT_EQ(run.P().Stored(0, 30) & 0xA, 0xA);
        EXPECT_EQ(run.P().MmdValue(3, 0x8010), 0x2000);
    });
}

// One requested mode against one partner, with the advertisement that must result and whether the
// two have a mode in common to link with.
struct NegotiationCase {
    const char* name;
    // caps counts only with mediaType 0. Its bits are 1 for 10 half, 2 for 10 full, 4 for 100
    // half, 8 for 100 full and 16 for gigabit, so 31 is everything. For media types 1 to 5 the
    // type alone decides, which is why those cases leave caps at 0.
    ULONG mediaType, caps, flowControl;
    sim::QenLinkPartner partner;
    uint16_t advertisement;  // register 4 bits 5-11
    bool gig, link;
};
void PrintTo(const NegotiationCase& c, std::ostream* os) { *os << c.name; }
class Negotiation : public ::testing::TestWithParam<NegotiationCase> {};

// The abilities use the same bit order as AdvertisedCapabilities: 0x03 is both 10 Mbit/s modes,
// 0x0C both 100 Mbit/s modes and 0x10 gigabit alone. Passing present as false stands for an
// unplugged cable.
sim::QenLinkPartner Partner(uint8_t abilities, uint8_t pause = 3, bool present = true) {
    sim::QenLinkPartner p;
    p.abilities = abilities;
    p.pause = pause;
    p.present = present;
    // Long enough that a status read straight after SetupPhy still finds negotiation running, and
    // short enough that the two-second sleep in the test outlasts it.
    p.negotiationMs = 1500;
    return p;
}

// Looks at the same negotiation twice: just after SetupPhy, where there must be no link in any
// case, and after the partner had time to finish, where the link depends on a shared mode.
TEST_P(Negotiation, AdvertisesTheModeAndLinksWhenThePartnerShares) {
    const NegotiationCase& c = GetParam();
    PhyCase setup;
    setup.partner = c.partner;
    PhyRun run(setup);
    run.Go([&](AdapterContext* a) {
        a->MediaType = c.mediaType;
        a->AdvertisedCapabilities = c.caps;
        a->FlowControl = c.flowControl;
        ASSERT_EQ(SetupPhy(a), 0u);
        // This mask takes in bit 9 as well, so the comparison also proves that the set-up leaves
        // that bit clear.
        EXPECT_EQ(run.P().Stored(0, 4) & 0xFE0, c.advertisement);
        EXPECT_EQ((run.P().Stored(0, 9) & 0x200) != 0, c.gig);
        ULONG status = 0;
        ReadPhyStatus(a, &status);
        EXPECT_EQ(status & 0x4, 0u);  // still negotiating
        // NdisMSleep counts microseconds, so this is 2 s of simulated time against the partner's
        // 1.5 s.
        NdisMSleep(2000000);
        ReadPhyStatus(a, &status);
        EXPECT_EQ((status & 0x4) != 0, c.link);
    });
}

// Pause goes along only with a full-duplex mode. FlowControl 1 with all modes gives 0x1E0 | 0x400
// = 0x5E0, while caps 5 is the two half-duplex modes and gives just 0x0A0. TenFullWithPause is
// 0x40 | 0x800 = 0x840. Gigabit alone leaves no mode bit in register 4, only the pause bit 0x400.
// The two cases without a link are a partner with no shared mode and one that is not there.
INSTANTIATE_TEST_SUITE_P(Driver, Negotiation,
                         ::testing::Values(NegotiationCase{.name = "AllModesWithPause",
                                                           .mediaType = 0,
                                                           .caps = 31,
                                                           .flowControl = 1,
                                                           .partner = Partner(0x1F),
                                                           .advertisement = 0x5E0,
                                                           .gig = true,
                                                           .link = true},
                                           NegotiationCase{.name = "AllModesBothPauseBits",
                                                           .mediaType = 0,
                                                           .caps = 31,
                                                           .flowControl = 3,
                                                           .partner = Partner(0x1F),
                                                           .advertisement = 0xDE0,
                                                           .gig = true,
                                                           .link = true},
                                           NegotiationCase{.name = "HalfDuplexModesNoPause",
                                                           .mediaType = 0,
                                                           .caps = 0x5,
                                                           .flowControl = 1,
                                                           .partner = Partner(0x1F),
                                                           .advertisement = 0x0A0,
                                                           .gig = false,
                                                           .link = true},
                                           NegotiationCase{.name = "Ten",
                                                           .mediaType = 1,
                                                           .caps = 0,
                                                           .flowControl = 1,
                                                           .partner = Partner(0x03),
                                                           .advertisement = 0x020,
                                                           .gig = false,
                                                           .link = true},
                                           NegotiationCase{.name = "TenFullWithPause",
                                                           .mediaType = 2,
                                                           .caps = 0,
                                                           .flowControl = 2,
                                                           .partner = Partner(0x03),
                                                           .advertisement = 0x840,
                                                           .gig = false,
                                                           .link = true},
                                           NegotiationCase{.name = "HundredHalfAgainstGigOnly",
                                                           .mediaType = 3,
                                                           .caps = 0,
                                                           .flowControl = 1,
                                                           .partner = Partner(0x10),
                                                           .advertisement = 0x080,
                                                           .gig = false,
                                                           .link = false},
                                           NegotiationCase{.name = "HundredFull",
                                                           .mediaType = 4,
                                                           .caps = 0,
                                                           .flowControl = 1,
                                                           .partner = Partner(0x0C),
                                                           .advertisement = 0x500,
                                                           .gig = false,
                                                           .link = true},
                                           NegotiationCase{.name = "GigOnly",
                                                           .mediaType = 5,
                                                           .caps = 0,
                                                           .flowControl = 1,
                                                           .partner = Partner(0x10),
                                                           .advertisement = 0x400,
                                                           .gig = true,
                                                           .link = true},
                                           NegotiationCase{.name = "CableUnplugged",
                                                           .mediaType = 0,
                                                           .caps = 31,
                                                           .flowControl = 1,
                                                           .partner = Partner(0x1F, 3, false),
                                                           .advertisement = 0x5E0,
                                                           .gig = true,
                                                           .link = false}),
                         hf2test::CaseName());

// On a full-speed port the capabilities are cut from 31 to 31 & 3 = 3, the two 10 Mbit/s modes.
// The cut is stored back into the adapter, so later calls work from the reduced set too.
TEST(Negotiation, AFullSpeedUsbPortCutsTheAdvertisementToTenMegabit) {
    PhyRun run;
    run.Go([&](AdapterContext* a) {
        a->usbSpeed = USB_SPEED_FULL;
        a->MediaType = 0;
        a->AdvertisedCapabilities = 31;
        // Requested on purpose: the zero expected in the EEE advertisement below has to come from
        // the port speed and not from the option being off.
        a->EEE = 1;
        ASSERT_EQ(SetupPhy(a), 0u);
        EXPECT_EQ(a->AdvertisedCapabilities, 3u);
        EXPECT_EQ(run.P().Stored(0, 9) & 0x200, 0);
        EXPECT_EQ(run.P().MmdValue(7, 60), 0);
        const auto events = run.kernel.Events();
        // Exactly one entry in the event log: the reduction is reported once, and a normal set-up
        // step may not log anything beside it.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].id, 0x80070014u);
        EXPECT_TRUE(events[0].values.empty());
    });
}

// Bit 12 turns on manual master or slave selection and bit 11 chooses master. Mode 0 therefore
// forces slave, mode 1 forces master, and mode 2 clears both and leaves the choice to negotiation.
TEST(Negotiation, MasterSlaveModesProgramTheGigabitControl) {
    for (auto [mode, bits] : {std::pair<ULONG, uint16_t>{0, 0x1000}, {1, 0x1800}, {2, 0}}) {
        PhyRun run;
        // The loop variables are structured bindings, so they are copied into captures of their
        // own; capturing such names directly is not accepted by every language level and compiler.
        run.Go([&, mode = mode, bits = bits](AdapterContext* a) {
            a->GigEMasterSlaveMode = mode;
            ASSERT_EQ(SetupPhy(a), 0u);
            EXPECT_EQ(run.P().Stored(0, 9) & 0x1800, bits) << mode;
        });
    }
}

// One forced mode and what it leaves behind, both in the PHY registers and in the link fields of
// the adapter.
struct ForcedCase {
    const char* name;
    ULONG mediaType, lngCblFix;
    std::vector<unsigned> control;  // register 0 writes from the forced mode on
    uint16_t gigControl;            // register 9 bits 11-12
    // Speeds are 1 for 10 Mbit/s, 2 for 100 Mbit/s, 4 for gigabit as master and 8 for gigabit as
    // slave. Duplex is 1 for half and 2 for full.
    ULONG speed, duplex;
};
void PrintTo(const ForcedCase& c, std::ostream* os) { *os << c.name; }
class ForcedMode : public ::testing::TestWithParam<ForcedCase> {};

// Compares the whole list of writes to register 0 since SetupPhy began, so an extra write, such as
// a restart of negotiation, fails the case just as a missing one does.
TEST_P(ForcedMode, WritesTheControlValuePulsesLoopbackAndTakesTheLink) {
    const ForcedCase& c = GetParam();
    PhyRun run;
    run.Go([&](AdapterContext* a) {
        a->MediaType = c.mediaType;
        a->EnableVtss100LngCblClrFix = c.lngCblFix;
        const size_t mark = run.Mark();
        ASSERT_EQ(SetupPhy(a), 0u);
        std::vector<unsigned> control;
        for (const auto& cy : WritesOf(Cycles(run, mark), 0)) control.push_back(cy.data);
        EXPECT_EQ(control, c.control);
        EXPECT_EQ(run.P().Stored(0, 9) & 0x1800, c.gigControl);
        EXPECT_EQ(a->linkSpeed, c.speed);
        EXPECT_EQ(a->linkDuplex, c.duplex);
        // Nothing is negotiated in a forced mode, so the link is settled inside SetupPhy and no
        // wait may be left pending.
        EXPECT_EQ(a->negotiationWait, 0);
        EXPECT_FALSE(TestFlags(a, FLAG_MEDIA_DISCONNECTED));  // the partner has every speed
    });
}

// Loopback is bit 14, and each mode is written once with it and once without: 100 full is 0x6100
// and then 0x2100. Bit 13 stands for 100 Mbit/s, bit 6 for gigabit and bit 8 for full duplex, so
// gigabit full is 0x4140 and then 0x0140. With the long-cable fix on, a write of 0 comes first,
// which is 10 Mbit/s half duplex, before the usual pair 0x6000 and 0x2000.
INSTANTIATE_TEST_SUITE_P(Driver, ForcedMode,
                         ::testing::Values(ForcedCase{.name = "TenHalf",
                                                      .mediaType = 6,
                                                      .lngCblFix = 0,
                                                      .control = {0x4000, 0x0000},
                                                      .gigControl = 0,
                                                      .speed = 1,
                                                      .duplex = 1},
                                           ForcedCase{.name = "TenFull",
                                                      .mediaType = 7,
                                                      .lngCblFix = 0,
                                                      .control = {0x4100, 0x0100},
                                                      .gigControl = 0,
                                                      .speed = 1,
                                                      .duplex = 2},
                                           ForcedCase{.name = "HundredHalfLongCable",
                                                      .mediaType = 8,
                                                      .lngCblFix = 1,
                                                      .control = {0x0000, 0x6000, 0x2000},
                                                      .gigControl = 0,
                                                      .speed = 2,
                                                      .duplex = 1},
                                           ForcedCase{.name = "HundredFull",
                                                      .mediaType = 9,
                                                      .lngCblFix = 0,
                                                      .control = {0x6100, 0x2100},
                                                      .gigControl = 0,
                                                      .speed = 2,
                                                      .duplex = 2},
                                           ForcedCase{.name = "GigMaster",
                                                      .mediaType = 10,
                                                      .lngCblFix = 0,
                                                      .control = {0x4140, 0x0140},
                                                      .gigControl = 0x1800,
                                                      .speed = 4,
                                                      .duplex = 2},
                                           ForcedCase{.name = "GigSlave",
                                                      .mediaType = 11,
                                                      .lngCblFix = 0,
                                                      .control = {0x4140, 0x0140},
                                                      .gigControl = 0x1000,
                                                      .speed = 8,
                                                      .duplex = 2}),
                         hf2test::CaseName());

// The partner offers gigabit only while 100 Mbit/s full duplex is forced. The set-up waits out its
// link timeout on the simulated clock and still returns 0: an absent link is a state to report,
// not a failed set-up.
TEST(ForcedMode, APartnerWithoutTheSpeedLeavesTheMediaDisconnectedAfterFiveSeconds) {
    PhyCase c;
    c.partner = Partner(0x10);
    PhyRun run(c);
    run.Go([&](AdapterContext* a) {
        a->MediaType = 9;
        const uint64_t t0 = run.kernel.NowMs();
        EXPECT_EQ(SetupPhy(a), 0u);
        EXPECT_GE(run.kernel.NowMs() - t0, 5000u);
        EXPECT_TRUE(TestFlags(a, FLAG_MEDIA_DISCONNECTED));
    });
}

// Uses a forced mode so that FlowControl alone decides the pause settings, with no partner
// abilities mixed in. The later steps call ApplyLinkSettings directly, which reprograms the
// controller for a changed setting without going through SetupPhy again.
TEST(FlowControl, TransmitPauseProgramsTheThresholdAndKeepsAConfiguredOne) {
    PhyRun run;
    run.Go([&](AdapterContext* a) {
        a->MediaType = 9;
        a->FlowControl = 2;
        a->RxFifoSize = 12288;
        // Zero means no configured threshold, so the driver has to work one out for the receive
        // FIFO size given above.
        a->FCTFlowReg = 0;
        a->FCPause = 0;
        ASSERT_EQ(SetupPhy(a), 0u);
        ULONG fifo = 0, flow = 0;
        ReadRegister(a, REG_FIFO_FLOW, &fifo);
        ReadRegister(a, REG_FLOW_CONTROL, &flow);
        EXPECT_EQ(fifo, 0x020Eu);
        EXPECT_EQ(flow, 0x4000FFFFu);
        // The computed threshold goes to the hardware only. If it were stored back here, it would
        // look like a configured value the next time and stop being worked out afresh.
        EXPECT_EQ(a->FCTFlowReg, 0u);
        // A configured threshold is used, and survives a link without transmit pause.
        a->FCTFlowReg = 0x0305;
        ASSERT_EQ(ApplyLinkSettings(a), 0u);
        ReadRegister(a, REG_FIFO_FLOW, &fifo);
        EXPECT_EQ(fifo, 0x0305u);
        a->FlowControl = 3;
        ASSERT_EQ(ApplyLinkSettings(a), 0u);
        ReadRegister(a, REG_FIFO_FLOW, &fifo);
        ReadRegister(a, REG_FLOW_CONTROL, &flow);
        // Without transmit pause the threshold register is written as 0, and bit 29 replaces bit
        // 30 in the flow register. The field in the adapter keeps 0x0305, ready for the next link
        // that uses transmit pause.
        EXPECT_EQ(fifo, 0u);
        EXPECT_EQ(flow, 0x2000FFFFu);
        EXPECT_EQ(a->FCTFlowReg, 0x0305u);
    });
}

// With MDIO disabled there is no PHY to ask, so speed and duplex have to come from the forced
// media type: 9 gives 2 and 2, that is 100 Mbit/s full duplex.
TEST(FlowControl, WithoutMdioNoPhyIsTouchedButTheControllerIsProgrammed) {
    PhyRun run;
    run.Go([&](AdapterContext* a) {
        a->MdioDisable = 1;
        a->MediaType = 9;
        a->FlowControl = 1;
        const size_t mark = run.Mark();
        ASSERT_EQ(SetupPhy(a), 0u);
        EXPECT_TRUE(Cycles(run, mark).empty());
        EXPECT_EQ(a->linkSpeed, 2u);
        EXPECT_EQ(a->linkDuplex, 2u);
        // Exactly one write to each of the two registers shows that the controller half of the
        // link settings still runs, and runs once.
        EXPECT_EQ(drivertest::WritesTo(run, mark, REG_FLOW_CONTROL).size(), 1u);
        EXPECT_EQ(drivertest::WritesTo(run, mark, REG_FIFO_FLOW).size(), 1u);
    });
}

// Calls ApplyLinkSettings without SetupPhy, since only controller registers are of interest. The
// first pass has EEE agreed and the second has not, with the option EEE itself left on, so the
// difference comes from eeeActive alone.
TEST(FlowControl, EeeTimersAndTheEnableFollowTheLink) {
    PhyRun run;
    run.Go([&](AdapterContext* a) {
        a->MediaType = 9;
        a->EEE = 1;
        a->eeeActive = 1;
        a->EEETxLpiAutoExitDlyCnt = 5;
        a->EEETxClkStopEn = 1;
        a->EEETimerSpeedUp = 1;
        a->EEETxLpiRequestDlyCnt = 7;
        ASSERT_EQ(ApplyLinkSettings(a), 0u);
        ULONG mac = 0, hw = 0, v = 0;
        ReadRegister(a, REG_MAC_CONTROL, &mac);
        ReadRegister(a, REG_HW_CONFIG, &hw);
        EXPECT_EQ(mac & 0x70000, 0x70000u);
        EXPECT_EQ(hw & 0x10000, 0x10000u);
        ReadRegister(a, REG_EEE_TX_LPI_REQUEST_DELAY, &v);
        EXPECT_EQ(v, 7u);
        a->eeeActive = 0;
        ASSERT_EQ(ApplyLinkSettings(a), 0u);
        ReadRegister(a, REG_MAC_CONTROL, &mac);
        // Bit 17 is the one that has to follow eeeActive; the other two bits of the earlier mask
        // are not looked at here.
        EXPECT_EQ(mac & 0x20000, 0u);
    });
}

// One adapter goes through a chain of mode changes, and the steps build on each other:
// capabilities, pause bits and media type left by one call are the starting point of the next.
// Moving or removing a step changes what the following expectations mean.
TEST(SetMediaMode, AdvertisesAndRestartsOrForcesAndRefusesAnUnknownMode) {
    PhyRun run;
    run.Go([&](AdapterContext* a) {
        ASSERT_EQ(SetupPhy(a), 0u);
        a->FlowControl = 1;
        // Mode 4 is 100 full, so the capabilities become 8 and register 4 shows 0x100 | 0x400 =
        // 0x500. The gigabit bits in register 9 have to go as well, or the PHY could still settle
        // on a speed that was not asked for.
        EXPECT_EQ(SetMediaMode(a, 4), 0u);
        EXPECT_EQ(a->AdvertisedCapabilities, 8u);
        EXPECT_EQ(run.P().Stored(0, 4) & 0xDE0, 0x500);
        EXPECT_EQ(run.P().Stored(0, 9) & 0x300, 0);
        EXPECT_EQ(a->negotiationWait, 1);
        EXPECT_EQ(SetMediaMode(a, 0), 0u);  // keeps the capabilities
        EXPECT_EQ(a->AdvertisedCapabilities, 8u);
        // The pause bits are set from FlowControl and never cleared: what the PHY had stays.
        a->FlowControl = 3;
        a->AdvertisedCapabilities = 31;
        EXPECT_EQ(SetMediaMode(a, 0), 0u);
        EXPECT_EQ(run.P().Stored(0, 4) & 0xC00, 0xC00);
        // Even with flow control switched off, both pause bits set by the call before have to
        // remain.
        a->FlowControl = 0;
        EXPECT_EQ(SetMediaMode(a, 0), 0u);
        EXPECT_EQ(run.P().Stored(0, 4) & 0xC00, 0xC00);
        // The pause bits are cleared by hand because SetMediaMode would leave them; the next step
        // needs a PHY that does not have them.
        ASSERT_EQ(WritePhyRegister(a, 4, run.P().Stored(0, 4) & ~0xC00u), 0u);
        a->FlowControl = 1;
        EXPECT_EQ(SetMediaMode(a, 3), 0u);  // 100 half duplex: no pause advertised
        EXPECT_EQ(run.P().Stored(0, 4) & 0xDE0, 0x080) << "bit 10 left as the PHY had it";
        // The opposite start: with bit 10 put in by hand, the same call must yield 0x080 | 0x400 =
        // 0x480.
        ASSERT_EQ(WritePhyRegister(a, 4, run.P().Stored(0, 4) | 0x400), 0u);
        EXPECT_EQ(SetMediaMode(a, 3), 0u);
        EXPECT_EQ(run.P().Stored(0, 4) & 0xDE0, 0x480) << "bit 10 left as the PHY had it";
        // A forced mode is forced, and its link resolved.
        a->negotiationWait = 0;
        EXPECT_EQ(SetMediaMode(a, 7), 0u);
        EXPECT_EQ(a->MediaType, 7u);
        EXPECT_EQ(a->linkSpeed, 1u);
        EXPECT_EQ(a->linkDuplex, 2u);
        // 0x0100 is 10 Mbit/s full duplex with the loopback bit already taken away again.
        EXPECT_EQ(run.P().Stored(0, 0), 0x0100);
        EXPECT_EQ(a->negotiationWait, 0);
        EXPECT_FALSE(TestFlags(a, FLAG_MEDIA_DISCONNECTED));
        const size_t mark = run.Mark();
        // Mode 12 lies just past the highest forced mode, 11. It must be refused before anything
        // is touched: no transfer on the bus, and the media type of the previous call still in
        // place.
        EXPECT_EQ(SetMediaMode(a, 12), 1u);
        EXPECT_TRUE(run.Transfers(mark).empty());
        EXPECT_EQ(a->MediaType, 7u);
    });
}

// The same endless reset is an error for revision 0 and is tolerated for 0x4010, where the set-up
// carries on and returns 0.
TEST(SetupPhy, APhyResetThatNeverEndsFailsUnlessTheRevisionAllowsIt) {
    for (auto [revision, result] : {std::pair<uint32_t, ULONG>{0, 1}, {0x4010, 0}}) {
        PhyCase c;
        c.revision = revision;
        PhyRun run(c);
        run.Go([&, revision = revision, result = result](AdapterContext* a) {
            run.machine.faults.Add(sim::FailCall("qen:busy:phy-reset", 0, 0));
            EXPECT_EQ(SetupPhy(a), result) << revision;
        });
    }
}

// The PHY reset takes its time: the set-up polls the power control register, 10 ms apart, until
// the reset bit clears and the ready bit shows; a reset that never ends fails it after 50 reads.
TEST(SetupPhy, APhyResetIsWaitedOutAndOneThatNeverEndsFails) {
    struct Case {
        // How many polls the model answers as still resetting, with kNever for a reset that does
        // not end. The expected number of polls is one more, since the read that finds the reset
        // finished counts too: 2 gives 3 and 5 gives 6.
        uint32_t reads;
        ULONG result;
        size_t polls;
    };
    for (const Case& c : {Case{2, 0, 3}, Case{5, 0, 6}, Case{sim::QenUnitTimes::kNever, 1, 50}}) {
        SCOPED_TRACE(c.reads);
        PhyCase setup;
        setup.units.phyReset = c.reads;
        PhyRun run(setup);
        run.Go([&](AdapterContext* a) {
            const size_t mark = run.Mark();
            EXPECT_EQ(SetupPhy(a), c.result);
            const auto rq = drivertest::Requests(run, mark);
            // Finds the write that starts the reset: vendor request 0xA0 to the power control
            // register with bit 4 set. The search takes the first such write.
            auto it = std::find_if(rq.begin(), rq.end(), [](const drivertest::Request& r) {
                return r.request == 0xA0 && r.index == REG_POWER_CONTROL && (r.value & 0x10);
            });
            ASSERT_NE(it, rq.end()) << "no PHY reset";
            size_t polls = 0;
            // Counts the register reads that directly follow the reset write. Any other request
            // ends the count, so a transfer added between two polls in the driver would make this
            // number too small.
            for (++it; it != rq.end() && it->request == 0xA1 && it->index == REG_POWER_CONTROL; ++it) ++polls;
            EXPECT_EQ(polls, c.polls);
            if (c.result == 0) {
                // Bit 12, negotiation enabled, has to be there, while bit 9, the restart, clears
                // itself in the PHY. Both together show that the control register was written
                // after the reset had finished.
                EXPECT_EQ(run.P().Stored(0, 0) & 0x1200, 0x1000) << "set up after the reset";
            }
        });
    }
}

TEST(SetupPhy, AFailedPhyAccessEndsTheSetUpAndNothingIsWrittenAfterIt) {
    PhyRun run;
    run.Go([&](AdapterContext* a) {
        // The first read of register 4 (the advertisement) fails: no write of it follows.
        a->MediaType = 0;
        run.machine.faults.Add(sim::FailCall("qen:busy:mii", 0, 0));
        const size_t mark = run.Mark();
        EXPECT_NE(SetupPhy(a), 0u);
        // 0x1200 in register 0 is negotiation enabled plus restart. Sending it after a failed
        // access would start negotiation with an advertisement that had not been set.
        for (const auto& cy : Cycles(run, mark)) EXPECT_FALSE(cy.write && cy.reg == 0 && cy.data == 0x1200) << cy;
    });
}

// Each PHY model's row as the bring-up looks it up and the later steps reach the PHY with it: the
// power handling's sleep and the watchdog's, the wake, the wake interrupts, the fix keywords of 2
// by revision and the gigabit-seen mark. A PHY of no known model is touched by none of them.
struct RowCase {
    const char* name;
    sim::QenPhyConfig phy;
    // The sleep register: page-0 register, or MMD device 28 register 0x23 when mmd.
    bool sleeps;
    // When set, reg is not used and the sleep bits are looked for in the MMD register instead.
    bool mmd;
    uint8_t reg;
    // sleepBits is what ConfigureWakeUp must leave, linkLossBits what SleepPhyOnLinkLoss must
    // leave, and wakeBit what must be clear after waking. They differ only for model 14, where
    // losing the link also sets bit 12: 0x3000 against 0x2000.
    uint16_t sleepBits, linkLossBits, wakeBit;
    unsigned interruptRegister, interruptValue;  // the last PHY write of SetPhyWakeInterrupts(3)
};

// The last row has an identifier and model the driver does not know. Its masks are all zero, so
// the register comparisons hold trivially there and the asleep flags and the empty write list
// carry the test.
const RowCase kRowCases[] = {
    {.name = "model 14",
     .phy = Phy(0x3B5C, 14),
     .sleeps = true,
     .mmd = false,
     .reg = 17,
     .sleepBits = 0x2000,
     .linkLossBits = 0x3000,
     .wakeBit = 0x2000,
     .interruptRegister = 30,
     .interruptValue = 0x90},
    {.name = "model 19",
     .phy = Phy(0x3B5C, 19),
     .sleeps = true,
     .mmd = false,
     .reg = 28,
     .sleepBits = 0x40,
     .linkLossBits = 0x40,
     .wakeBit = 0x40,
     .interruptRegister = 25,
     .interruptValue = 0xA400},
    {.name = "model 34",
     .phy = Phy(0x4D17, 34),
     .sleeps = true,
     .mmd = true,
     .reg = 0,
     .sleepBits = 0x1,
     .linkLossBits = 0x1,
     .wakeBit = 0x1,
     .interruptRegister = 27,
     .interruptValue = 0x500},
    {.name = "model 35",
     .phy = Phy(0x8083, 35),
     .sleeps = true,
     .mmd = false,
     .reg = 28,
     .sleepBits = 0x40,
     .linkLossBits = 0x40,
     .wakeBit = 0x40,
     .interruptRegister = 25,
     .interruptValue = 0xA400},
    {.name = "another PHY",
     .phy = Phy(0x1234, 5),
     .sleeps = false,
     .mmd = false,
     .reg = 0,
     .sleepBits = 0,
     .linkLossBits = 0,
     .wakeBit = 0,
     .interruptRegister = 0,
     .interruptValue = 0},
};

// With no partner there is no link, which is the state the link-down sleep paths and the
// forced-mode checks below start from.
PhyCase WithoutPartner(const sim::QenPhyConfig& phy) {
    PhyCase c;
    c.phy = phy;
    c.partner.present = false;
    return c;
}

// Follows one adapter through sleep on wake-up configuration, waking, sleep on link loss and
// arming the wake interrupts. The order counts: the wake in the middle has to undo the first
// sleep, otherwise the second sleep would be checked on a PHY that was asleep already.
TEST(PhyModelRows, EachModelSleepsWakesAndArmsItsWakeInterruptsByItsOwnRegisters) {
    for (const RowCase& c : kRowCases) {
        SCOPED_TRACE(c.name);
        PhyRun run(WithoutPartner(c.phy));
        run.Go([&](AdapterContext* a) {
            ASSERT_EQ(SetupPhy(a), 0u);
            // Reads the place where this model keeps its sleep bits, afresh on each call. For an
            // unknown PHY it gives 0 and looks at no register.
            const auto sleepRegister = [&] {
                return c.mmd ? run.P().MmdValue(28, 0x23) : c.sleeps ? run.P().Stored(0, c.reg) : 0;
            };
            // The union of both bit sets, so that surplus bits are noticed too. For model 14 it is
            // 0x3000: after the first sleep exactly 0x2000 must show, and bit 12 may not be set
            // until the link-loss sleep.
            const uint16_t sleepMask = c.sleepBits | c.linkLossBits;

            // Before the device sleeps, with link-change wake and no link.
            a->SleepPhyOnLinkDown = 1;
            a->wakeUpEnable = WAKE_ENABLE_LINK_CHANGE;
            ASSERT_EQ(ConfigureWakeUp(a), 0u);
            // The driver's own record and the model's state are checked separately, since the
            // driver decides from phyAsleep whether there is something to wake.
            EXPECT_EQ(a->phyAsleep != 0, c.sleeps);
            EXPECT_EQ(run.P().Asleep(), c.sleeps);
            EXPECT_EQ(sleepRegister() & sleepMask, c.sleepBits);

            // Waking has to succeed for the unknown PHY too, where nothing was put to sleep.
            ASSERT_EQ(WakeSleepingPhy(a), 0u);
            EXPECT_EQ(a->phyAsleep, 0u);
            EXPECT_FALSE(run.P().Asleep());
            EXPECT_EQ(sleepRegister() & c.wakeBit, 0u);

            // The watchdog's sleep once the link is gone.
            EXPECT_TRUE(SleepPhyOnLinkLoss(a));
            EXPECT_EQ(a->phyAsleep != 0, c.sleeps);
            EXPECT_EQ(sleepRegister() & sleepMask, c.linkLossBits);

            const size_t mark = run.Mark();
            ASSERT_EQ(SetPhyWakeInterrupts(a, 3), 0u);
            std::vector<Cycle> writes;
            for (const auto& cy : Cycles(run, mark))
                if (cy.write) writes.push_back(cy);
            if (!c.interruptRegister) {
                EXPECT_TRUE(writes.empty());
            } else {
                ASSERT_FALSE(writes.empty());
                // Only the final write is compared. A model may need other writes on the way, and
                // those are left open here.
                EXPECT_EQ(
                    writes.back(),
                    (Cycle{.phy = c.phy.address, .reg = c.interruptRegister, .write = true, .data = c.interruptValue}));
            }
        });
    }
}

// A model and revision with the answers expected when a fix keyword is 2, which leaves the
// decision to the driver, and when LED modes are configured.
struct FixCase {
    const char* name;
    sim::QenPhyConfig phy;
    bool longCable, vtss, leds;
};

TEST(PhyModelRows, TheLedSettingsAndAFixKeywordOfTwoTakeOnlyTheModelsAndRevisionsThatNeedThem) {
    // Revisions matter within model 19: revision 0 needs both fixes, revision 1 only the
    // long-cable one and revision 2 neither. The LED setting goes by model alone and applies to 19
    // and 35.
    const FixCase cases[] = {
        {.name = "model 19 revision 0", .phy = Phy(0x3B5C, 19, 0), .longCable = true, .vtss = true, .leds = true},
        {.name = "model 19 revision 1", .phy = Phy(0x3B5C, 19, 1), .longCable = true, .vtss = false, .leds = true},
        {.name = "model 19 revision 2", .phy = Phy(0x3B5C, 19, 2), .longCable = false, .vtss = false, .leds = true},
        {.name = "model 35 revision 3", .phy = Phy(0x8083, 35, 3), .longCable = true, .vtss = true, .leds = true},
        {.name = "model 14", .phy = Phy(0x3B5C, 14), .longCable = false, .vtss = false, .leds = false},
        {.name = "model 34", .phy = Phy(0x4D17, 34), .longCable = false, .vtss = false, .leds = false},
        {.name = "another PHY", .phy = Phy(0x1234, 5), .longCable = false, .vtss = false, .leds = false},
    };
    for (const FixCase& c : cases) {
        SCOPED_TRACE(c.name);
        PhyCase pc;
        pc.phy = c.phy;
        PhyRun run(pc);
        run.Go([&](AdapterContext* a) {
            ASSERT_EQ(SetupPhy(a), 0u);
            // Forced 100 Mbit/s half duplex: the long-cable fix first visits 10 Mbit/s.
            a->MediaType = 8;
            // The link fields are filled in by hand because SetupPhy has only started a
            // negotiation here and left no resolved speed for ApplyLinkSettings to work from.
            a->linkSpeed = LINK_SPEED_100;
            a->linkDuplex = LINK_DUPLEX_HALF;
            a->EnableVtss100LngCblClrFix = 2;
            const size_t mark = run.Mark();
            ASSERT_EQ(ApplyLinkSettings(a), 0u);
            const auto control = WritesOf(Cycles(run, mark), 0);
            ASSERT_FALSE(control.empty());
            // With the fix the first control write is 0, which is 10 Mbit/s half duplex; without
            // it the first write is already a different value.
            EXPECT_EQ(control.front().data == 0, c.longCable) << control.front();

            a->EnableVtss10BTSigAmpTrim = 2;
            ASSERT_EQ(ApplyVtssFixes(a), 0u);
            EXPECT_EQ(run.P().Stored(2, 16) == 0xD0, c.vtss);

            a->LedModes = 0x1234;
            // A new mark is needed because the set-up can already have written register 29, and
            // only the writes made for the LedModes value just set may count.
            const size_t ledMark = run.Mark();
            ASSERT_EQ(ApplyPhyModelSettings(a), 0u);
            const auto leds = WritesOf(Cycles(run, ledMark), 29);
            // The test for an empty list comes first, so a model that gets no LED write yields
            // false and front() is not called on an empty vector.
            EXPECT_EQ(!leds.empty() && leds.front().data == 0x1234, c.leds);
        });
    }
}

// Runs ResolveLinkUp twice on each model: first with a gigabit link, which may raise the mark,
// then with a 10 Mbit/s link while the mark is up, which may use it.
TEST(PhyModelRows, OnlyModel14KeepsTheGigabitMarkAndIsSetUpAgainAtTenAfterIt) {
    for (const RowCase& c : kRowCases) {
        SCOPED_TRACE(c.name);
        // Identifier and model have to match together, since model 19 has the same identifier and
        // must not count.
        const bool recheck = c.phy.identifier == 0x3B5C && c.phy.model == 14;
        PhyRun run(WithoutPartner(c.phy));
        run.Go([&](AdapterContext* a) {
            ASSERT_EQ(SetupPhy(a), 0u);
            // Forced modes: the link fields stay as set, no negotiation is resolved.
            a->negotiationWait = 0;
            a->MediaType = 10;
            a->linkSpeed = LINK_SPEED_1000_MASTER;
            a->gigabitSeen = 0;
            ASSERT_EQ(ResolveLinkUp(a), 0u);
            EXPECT_EQ(a->gigabitSeen, recheck ? 1u : 0u);

            a->MediaType = 6;
            a->linkSpeed = LINK_SPEED_10;
            // Set by hand so that the models which did not raise the mark also enter the second
            // step with it. For them it has to stay 1 and cause no control write, while model 14
            // clears it and writes register 0 again.
            a->gigabitSeen = 1;
            const size_t mark = run.Mark();
            ASSERT_EQ(ResolveLinkUp(a), 0u);
            const auto control = WritesOf(Cycles(run, mark), 0);
            EXPECT_EQ(a->gigabitSeen, recheck ? 0u : 1u);
            EXPECT_EQ(!control.empty(), recheck) << "the PHY set up again";
        });
    }
}

}  // namespace
