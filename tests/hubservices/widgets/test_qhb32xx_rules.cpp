// The QHB32XX special widget rules, each on register presets of the opened bench hub: the exact
// slots it fills (an empty slot as {}), what it leaves for later widgets, and its failed reads.
#include <gtest/gtest.h>

#include <functional>

#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/widgets/Qhb32xxRules.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/strings/StringBench.h"

using namespace hf2test;
using namespace Qhb32xx;

namespace {

StringEdit Set(uint16_t a, uint8_t x) { return {a, 1, {x}}; }
StringEdit Clr(uint16_t a, uint8_t x) { return {a, 2, {x}}; }
StringEdit Wr(uint16_t a, Bytes x) { return {a, 0, std::move(x)}; }
const StringEdit kEmpty{0, 0, {}};

std::vector<StringEdit> EditsOf(const std::vector<Slot>& slots) {
    std::vector<StringEdit> out;
    for (const Slot& s : slots) out.push_back(s.data.empty() ? kEmpty : StringEdit{s.address, s.mode, s.data});
    return out;
}

using PreSet = std::function<void(RuleContext&)>;

// Every SuperSpeed request of ports 1-7 the given one (0: all removable).
PreSet AllUsb3Requests(uint8_t r, uint8_t entry7 = 0) {
    return [=](RuleContext& c) {
        for (int p = 1; p <= kPorts; ++p) c.pre.usb3NrRequest[p] = r;
        c.pre.usb3PortMap[7] = entry7;
    };
}

struct RuleCase {
    const char* name;
    const char* widget;
    const char* value;
    Pokes pokes;
    PreSet pre;
    std::vector<StringEdit> slots;
    uint32_t kind = HUB_CONNECTION_WINUSB;
};
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

RuleContext OpenedContext(uint8_t index, uint32_t kind) {
    RuleContext c;
    c.hubIndex = index;
    c.connectionKind = kind;
    c.addresses = &GetL3Services().WidgetAddressMap;
    c.masks = &GetL3Services().WidgetMaskMap;
    return c;
}

// Runs body in a child on the bench hub opened over WinUSB with the pokes applied, with the call's
// rule context made for the given connection kind.
ChildResult OnOpenedHub(const Pokes& pokes, const std::function<void(uint8_t, RuleContext&)>& body,
                        uint32_t kind = HUB_CONNECTION_WINUSB) {
    return RunInChild(
        [&] {
            const uint8_t index = OpenBenchHub(kQhb3298);
            ASSERT_NE(index, 255);
            Apply(kQhb3298, pokes);
            RuleContext c = OpenedContext(index, kind);
            body(index, c);
        },
        "", OtpBench(Qhb3298OnWinUsb));
}

const RuleCase kRules[] = {
    {"UuidInReverse",
     "usb3uuid",
     "000102030405060708090a0b0c0d0e0f",
     {},
     {},
     {Wr(0x448E, Hex("0F 0E 0D 0C 0B 0A 09 08 07 06 05 04 03 02 01 00"))}},
    {"UuidOddDigitsShortText",
     "usb3uuid",
     "123",
     {},
     {},
     {Wr(0x448E, Hex("23 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00"))}},
    // USB 2.0 non-removable ports and the compound decision at the first of them.
    {"NrPortGivenSetsCompound", "nrdeviceport1", "1", {}, {}, {Set(0x3009, 0x02), Set(0x3007, 0x08)}},
    {"NrPortsRemovableHceBitClear", "nrdeviceport3", "0", {}, {}, {Clr(0x3009, 0x08), Set(0x3007, 0x08)}},
    {"NrPortsRemovableHceBitSet", "nrdeviceport3", "0", {{0x411C, {0x04}}}, {}, {Clr(0x3009, 0x08), Clr(0x3007, 0x08)}},
    {"NrPortsRemovableHceOff",
     "nrdeviceport3",
     "0",
     {},
     [](RuleContext& c) { c.pre.hceRequest = 0; },
     {Clr(0x3009, 0x08), Clr(0x3007, 0x08)}},
    {"NrPortsRemovableHceOn",
     "nrdeviceport3",
     "0",
     {{0x411C, {0x04}}},
     [](RuleContext& c) { c.pre.hceRequest = 1; },
     {Clr(0x3009, 0x08), Set(0x3007, 0x08)}},
    {"NrPortNotGivenTakesTheHubsBit",
     "nrdeviceport3",
     "0",
     {{0x3009, {0x04}}, {0x411C, {0x04}}},
     {},
     {Clr(0x3009, 0x08), Set(0x3007, 0x08)}},
    {"NrPort7AloneDoesNotCount",
     "nrdeviceport3",
     "0",
     {{0x3009, {0x80}}, {0x411C, {0x04}}},
     {},
     {Clr(0x3009, 0x08), Clr(0x3007, 0x08)}},
    {"NrPortsRemovableBehindTheFilter",
     "nrdeviceport3",
     "0",
     {{0x411C, {0x04}}},
     {},
     {Clr(0x3009, 0x08), Set(0x3007, 0x08)},
     HUB_CONNECTION_FILTER},
    {"NrPortDecisionMadeBefore",
     "nrdeviceport2",
     "0",
     {},
     [](RuleContext& c) { c.once.usb2Compound = true; },
     {Clr(0x3009, 0x04), kEmpty}},
    // SuperSpeed non-removable ports through the port map, and the SuperSpeed compound decision.
    {"Usb3NrPortMapped",
     "usb3nrdeviceport3",
     "1",
     {},
     [](RuleContext& c) {
         c.pre.usb3PortMap[3] = 2;
         c.pre.usb3NrRequest[3] = 1;
     },
     {Set(0x44AA, 0x04), Set(0x3C08, 0x10), Set(0x44A3, 0x04)}},
    {"Usb3NrPortUndecided",
     "usb3nrdeviceport1",
     "0",
     {},
     [](RuleContext& c) {
         c.pre.usb3PortMap[1] = 1;
         c.pre.usb3NrRequest[1] = 0;
     },
     {Clr(0x44AA, 0x02), Clr(0x3C00, 0x10)}},
    {"Usb3NrPortUnmappedNoBitmapEdit",
     "usb3nrdeviceport2",
     "1",
     {},
     [](RuleContext& c) { c.pre.usb3NrRequest[2] = 1; },
     {kEmpty, Set(0x3C04, 0x10), Set(0x44A3, 0x04)}},
    {"Usb3AllRemovablePort7Mapped",
     "usb3nrdeviceport1",
     "0",
     {},
     AllUsb3Requests(0, 3),
     {kEmpty, Clr(0x3C00, 0x10), Set(0x44A3, 0x04)}},
    {"Usb3AllRemovablePort7Unmapped",
     "usb3nrdeviceport1",
     "0",
     {},
     AllUsb3Requests(0, 0),
     {kEmpty, Clr(0x3C00, 0x10), Clr(0x44A3, 0x04)}},
    {"Usb3AllRemovablePort7OutByRegister",
     "usb3nrdeviceport1",
     "0",
     {{0x3C18, {0x20}}},
     AllUsb3Requests(0, 3),
     {kEmpty, Clr(0x3C00, 0x10), Clr(0x44A3, 0x04)}},
    {"Usb3AllRemovableBitmapSetAnyFixedNone",
     "usb3nrdeviceport1",
     "0",
     {{0x44AA, {0x02}}},
     AllUsb3Requests(0, 3),
     {kEmpty, Clr(0x3C00, 0x10)}},
    {"Usb3AllRemovableBehindTheFilter",
     "usb3nrdeviceport1",
     "0",
     {},
     AllUsb3Requests(0, 3),
     {kEmpty, Clr(0x3C00, 0x10), Clr(0x44A3, 0x04)},
     HUB_CONNECTION_FILTER},
    {"Usb3BehindTheFilterBitmapSet",
     "usb3nrdeviceport1",
     "0",
     {{0x44AA, {0x80}}},
     AllUsb3Requests(0, 3),
     {kEmpty, Clr(0x3C00, 0x10)},
     HUB_CONNECTION_FILTER},
    {"Usb3Port7FixedBehindTheFilter",
     "usb3nrdeviceport7",
     "1",
     {},
     [](RuleContext& c) {
         AllUsb3Requests(0, 7)(c);
         c.pre.usb3NrRequest[7] = 1;
     },
     {Set(0x44AA, 0x80), Set(0x3C18, 0x10), Set(0x44A3, 0x04)},
     HUB_CONNECTION_FILTER},
    {"Usb3DecisionMadeBefore",
     "usb3nrdeviceport4",
     "1",
     {},
     [](RuleContext& c) {
         c.pre.usb3PortMap[4] = 4;
         c.once.usb3Compound = true;
     },
     {Set(0x44AA, 0x10), Set(0x3C0C, 0x10)}},
    // Registers with a twin or a control bit.
    {"FlexconnectOn", "flexconnect", "1", {}, {}, {Set(0x4177, 0x08), Set(0x318E, 0x01)}},
    {"FlexconnectOther", "flexconnect", "01", {}, {}, {Set(0x4177, 0x08), Clr(0x318E, 0x01)}},
    {"PsTimeoutWholeByte", "pstimeout", "1F", {}, {}, {Wr(0x4171, {0x1F})}},
    {"CompoundOff", "compound", "0", {}, {}, {Clr(0x44A3, 0x04), Clr(0x3007, 0x08)}},
    {"CompoundOn", "compound", "1", {}, {}, {Set(0x44A3, 0x04), Set(0x3007, 0x08)}},
    {"HubPowerSelf", "hubpower", "1", {}, {}, {Clr(0x3840, 0x08), Set(0x3006, 0x80)}},
    {"HubPowerBus", "hubpower", "0", {}, {}, {Set(0x3840, 0x08), Clr(0x3006, 0x80)}},
    {"BcOff", "downstreamBCsettingport3", "0", {}, {}, {Wr(0x417A, {0x00})}},
    {"BcOne", "downstreamBCsettingport3", "1", {}, {}, {Wr(0x417A, {0xA1}), Clr(0x411D, 0x80), kEmpty}},
    {"BcTwo", "downstreamBCsettingport3", "2", {}, {}, {Wr(0x417A, {0xD5}), Set(0x411D, 0x80), kEmpty}},
    {"BcOther", "downstreamBCsettingport7", "3", {}, {}, {kEmpty}},
    {"HceOnWithSwitch", "hceenable", "1", {{0x4130, {0xE1}}}, {}, {Clr(0x411C, 0x04)}},
    {"HceOffWithSwitch", "hceenable", "0", {{0x4130, {0xE1}}}, {}, {Set(0x411C, 0x04)}},
    {"HceWithoutSwitch", "hceenable", "0", {{0x4130, {0xE0}}}, {}, {kEmpty}},
    {"HceOtherText", "hceenable", "2", {{0x4130, {0xE1}}}, {}, {kEmpty}},
    {"SuspendTwo", "suspendindication", "2", {}, {}, {Set(0x3008, 0x10)}},
    {"SuspendOne", "suspendindication", "1", {}, {}, {Clr(0x3008, 0x10)}},
    {"SuspendOther", "suspendindication", "0", {}, {}, {kEmpty}},
    {"LpmOn", "lpmenable", "1", {}, {}, {Clr(0x3104, 0x02), Wr(0x3108, Hex("02 10")), Clr(0x3008, 0x04)}},
    {"LpmOff", "lpmenable", "0", {}, {}, {Set(0x3104, 0x02), Wr(0x3108, Hex("02 00")), Set(0x3008, 0x04)}},
    {"LpmOther", "lpmenable", "yes", {}, {}, {kEmpty}},
    {"UpstreamRiseFall", "upstreamHsRiseFall", "1", {}, {}, {Set(0x60C8, 0x04), Clr(0x60C8, 0xFB)}},
    {"DownstreamRiseFallPort2", "downstreamport2HsRiseFall", "3", {}, {}, {Set(0x68C8, 0x0C), Clr(0x68C8, 0xF3)}},
    {"RiseFallCutToAByte", "upstreamHsRiseFall", "41", {}, {}, {Set(0x60C8, 0x04), Clr(0x60C8, 0xFB)}},
    {"HubcPowerBus", "hubcmaxpowerbus", "32", {}, {}, {Wr(0x300F, {0x32}), Wr(0x44A6, {0x0D})}},
    {"HubcPowerSelfRoundsUp", "hubcmaxpowerself", "FF", {}, {}, {Wr(0x300E, {0xFF}), Wr(0x44A6, {0x40})}},
    // Port mappings.
    {"PortMappingHighNibble",
     "port2mapping",
     "3",
     {},
     {},
     {Set(0x30FB, 0x30), Clr(0x30FB, 0xC0), Clr(0x300A, 0x04), Clr(0x300B, 0x04)}},
    {"PortMappingOff",
     "port7mapping",
     "0",
     {},
     {},
     {Set(0x30FE, 0x00), Clr(0x30FE, 0x0F), Set(0x300A, 0x80), Set(0x300B, 0x80)}},
    {"Usb3MappingFirstHasThePreamble",
     "usb3port5mapping",
     "2",
     {},
     {},
     {Clr(0x3864, 0x01), Set(0x3862, 0x02), Clr(0x3862, 0x0D), Wr(0x3864, Hex("01 00")), Clr(0x3C10, 0x20)}},
    {"Usb3MappingLaterOff",
     "usb3port6mapping",
     "0",
     {},
     [](RuleContext& c) { c.once.mappingPreamble = true; },
     {Set(0x3862, 0x00), Clr(0x3862, 0xF0), Set(0x3C14, 0x20), kEmpty}},
    // Port counts.
    {"NumberOfPorts", "numberofports", "4", {}, {}, {Set(0x3008, 0x08)}},
    {"NumberOfPortsNone", "numberofports", "0", {}, {}, {Set(0x3008, 0x08), Clr(0x44AA, 0xFE)}},
    {"Usb3NumberOfPortsFromThePrePass",
     "usb3numberofports",
     "junk",
     {},
     [](RuleContext& c) { c.pre.usb3PortCount = 3; },
     {Set(0x4134, 0x40), Set(0x3858, 0x01), Wr(0x44A2, {0x03})}},
    // Port splitting.
    {"Split6OffGivesUpTheGpio", "port6splitting", "0", {{0x416F, {6}}}, {}, {Clr(0x3C48, 0x40), Wr(0x0A1B, {0x02})}},
    {"Split6OffOtherSplit", "port6splitting", "0", {{0x416F, {5}}}, {}, {Clr(0x3C48, 0x40)}},
    {"Split3OffNoGpioRegister", "port3splitting", "0", {{0x416F, {6}}}, {}, {Clr(0x3C48, 0x08)}},
    {"Split6On",
     "port6splitting",
     "1",
     {},
     [](RuleContext& c) { c.pre.port6Split = 6; },
     {Set(0x4141, 0x01), Set(0x3C48, 0x40), Wr(0x0A1B, {0x00})}},
    {"Split2OnNoGpioRegister",
     "port2splitting",
     "1",
     {},
     [](RuleContext& c) { c.pre.port6Split = 6; },
     {Set(0x4141, 0x01), Set(0x3C48, 0x04)}},
    {"EnablePortNoEdit", "enableport3", "1", {}, {}, {kEmpty}},
    {"Usb3EnablePortNoEdit", "usb3enableport7", "0", {}, {}, {kEmpty}},
};

class Qhb32xxRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Qhb32xxRules, SlotsOfTheRule) {
    const RuleCase c = GetParam();
    auto r = OnOpenedHub(
        c.pokes,
        [&](uint8_t, RuleContext& ctx) {
            if (c.pre) c.pre(ctx);
            std::vector<Slot> slots;
            ASSERT_EQ(ApplySpecialRule(ctx, c.widget, c.value, slots), RuleOutcome::Done);
            EXPECT_EQ(EditsOf(slots), c.slots);
        },
        c.kind);
    HF2_EXPECT_CHILD_PASSES(r);
}

INSTANTIATE_TEST_SUITE_P(Widgets, Qhb32xxRules, ::testing::ValuesIn(kRules),
                         [](const auto& info) { return std::string(info.param.name); });

// What a rule leaves for the widgets after it.
TEST(Qhb32xxRuleState, DecisionsAndValuesCarriedOver) {
    auto r = OnOpenedHub({{0x3009, {0x24}}, {0x416F, {6}}}, [&](uint8_t, RuleContext& c) {
        c.pre.nrRequest[1] = 0;
        std::vector<Slot> slots;
        ASSERT_EQ(ApplySpecialRule(c, "nrdeviceport1", "0", slots), RuleOutcome::Done);
        EXPECT_TRUE(c.once.usb2Compound);
        // Not given: the hub's bitmap; given: kept.
        EXPECT_EQ(std::vector<int>(c.pre.nrRequest + 1, c.pre.nrRequest + 8), (std::vector<int>{0, 1, 0, 0, 1, 0, 0}));

        c.pre.usb3NrRequest[1] = 0;
        ASSERT_EQ(ApplySpecialRule(c, "usb3nrdeviceport1", "0", slots), RuleOutcome::Done);
        EXPECT_FALSE(c.once.usb3Compound) << "undecided, asked again at the next such port";

        ASSERT_EQ(ApplySpecialRule(c, "usb3port1mapping", "1", slots), RuleOutcome::Done);
        EXPECT_TRUE(c.once.mappingPreamble);

        ASSERT_EQ(ApplySpecialRule(c, "port6splitting", "0", slots), RuleOutcome::Done);
        EXPECT_EQ(c.pre.port6Split, 6) << "the split value read is used by later splitting widgets";

        EXPECT_EQ(ApplySpecialRule(c, "port7splitting", "1", slots), RuleOutcome::NotSpecial);
        EXPECT_EQ(ApplySpecialRule(c, "vid", "1D5C", slots), RuleOutcome::NotSpecial);
        EXPECT_EQ(ApplySpecialRule(c, "nrdeviceport8", "1", slots), RuleOutcome::NotSpecial);
    });
    HF2_EXPECT_CHILD_PASSES(r);
}

struct MapCase {
    const char* name;
    Pokes pokes;
    std::vector<int> map;
};
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

const MapCase kMaps[] = {
    {"FromTheMapRegisters", {{0x3858, {0x01}}, {0x3860, Hex("21 43 65 F7")}}, {1, 2, 3, 4, 5, 6, 7}},
    {"NibblesAsStored", {{0x3858, {0x03}}, {0x3860, Hex("70 00 9A 00")}}, {0, 7, 0, 0, 10, 9, 0}},
    {"FromThePortRegisters", {{0x3858, {0x00}}, {0x3C00, {0x20}}, {0x3C04, {0x20}}}, {0, 0, 1, 2, 3, 4, 5}},
    {"OnlyBit5Counts", {{0x3858, {0xFE}}, {0x3C08, {0xDF}}, {0x3C18, {0x20}}}, {1, 2, 3, 4, 5, 6, 0}},
};

class Qhb32xxPortMap : public ::testing::TestWithParam<MapCase> {};

TEST_P(Qhb32xxPortMap, ReadFromTheHub) {
    const MapCase c = GetParam();
    auto r = OnOpenedHub(c.pokes, [&](uint8_t, RuleContext& ctx) {
        for (int p = 1; p <= kPorts; ++p) ctx.pre.usb3PortMap[p] = 0x55;
        ASSERT_TRUE(ReadUsb3PortMap(ctx));
        EXPECT_EQ(std::vector<int>(ctx.pre.usb3PortMap + 1, ctx.pre.usb3PortMap + 8), c.map);
    });
    HF2_EXPECT_CHILD_PASSES(r);
}

INSTANTIATE_TEST_SUITE_P(Hub, Qhb32xxPortMap, ::testing::ValuesIn(kMaps),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    const char* widget;
    const char* value;
    Pokes pokes;
    PreSet pre;
    uint16_t failAt;  // 0: refused without a fault
    const char* logLine;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kFailed = "Failed : ServicesHelp::QHB32xx_program_widgets_values";

const RefusedCase kRefused[] = {
    {"Usb2Bitmap", "nrdeviceport1", "0", {}, {}, 0x3009, kFailed},
    {"HceControl", "nrdeviceport1", "0", {}, {}, 0x411C, kFailed},
    {"Usb3Bitmap", "usb3nrdeviceport1", "1", {}, {}, 0x44AA, kFailed},
    {"Port7Register", "usb3nrdeviceport1", "0", {}, AllUsb3Requests(0, 1), 0x3C18, kFailed},
    {"SkuRegister", "hceenable", "1", {}, {}, 0x4130, kFailed},
    {"SplitSource", "port6splitting", "0", {}, {}, 0x416F, kFailed},
    {"EntryAboveThePorts",
     "usb3nrdeviceport2",
     "1",
     {},
     [](RuleContext& c) { c.pre.usb3PortMap[2] = 8; },
     0,
     "ServicesHelp::QHB32xx_program_widgets_values : usb3nrdeviceport2 maps to SuperSpeed port 8, the hub has 7"},
};

class Qhb32xxRuleFailures : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Qhb32xxRuleFailures, FailedAndLogged) {
    const RefusedCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            const uint8_t index = OpenBenchHub(kQhb3298);
            ASSERT_NE(index, 255);
            Apply(kQhb3298, c.pokes);
            auto context = [&] {
                RuleContext ctx = OpenedContext(index, HUB_CONNECTION_WINUSB);
                if (c.pre) c.pre(ctx);
                return ctx;
            };
            if (c.failAt) {
                ASSERT_TRUE(FailFirstReadAt(kQhb3298, c.failAt, [&] {
                    RuleContext probe = context();
                    std::vector<Slot> slots;
                    ApplySpecialRule(probe, c.widget, c.value, slots);
                }));
            }
            RuleContext ctx = context();
            std::vector<Slot> slots;
            EXPECT_EQ(ApplySpecialRule(ctx, c.widget, c.value, slots), RuleOutcome::Failed);
        },
        OtpBench(Qhb3298OnWinUsb));
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, c.logLine)) << r.log;
}

INSTANTIATE_TEST_SUITE_P(Reads, Qhb32xxRuleFailures, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
