// The QHB32XX special widget rules, each on register presets of the opened bench hub: the exact
// slots it fills (an empty slot as {}), what it leaves for later widgets, and its failed reads.
#include <gtest/gtest.h>

#include <functional>

#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/widgets/Qhb32xxRules.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/strings/StringBench.h"

using namespace hf2test;
using namespace WidgetProgram;

namespace {

StringEdit Set(uint16_t a, uint8_t x) { return {a, 1, {x}}; }
StringEdit Clr(uint16_t a, uint8_t x) { return {a, 2, {x}}; }
StringEdit Wr(uint16_t a, Bytes x) { return {a, 0, std::move(x)}; }
// An empty slot: the widget's current record keeping its register, or a later slot left as it was.
StringEdit Own(uint16_t a) { return {a, 0, {}}; }
const StringEdit kGap{0, 0, {}};

constexpr int kPorts = Qhb32xxState::kPorts;
constexpr const char* kLogName = "ServicesHelp::QHB32xx_program_widgets_values";

std::vector<StringEdit> SlotsSince(Frame& f, int first) {
    std::vector<StringEdit> out;
    for (int i = first; i < f.count(); ++i) out.push_back(EditOf(f.records()[static_cast<size_t>(i)]));
    return out;
}

using PreSet = std::function<void(Qhb32xxState&)>;

// Every SuperSpeed request of ports 1-7 the given one (0: all removable).
PreSet AllUsb3Requests(uint8_t r, uint8_t entry7 = 0) {
    return [=](Qhb32xxState& s) {
        for (int p = 1; p <= kPorts; ++p) s.usb3NrRequest[p] = r;
        s.usb3PortMap[7] = entry7;
    };
}

struct Qhb32xxRuleCase {
    const char* name;
    const char* widget;
    const char* value;
    Pokes pokes;
    PreSet pre;
    std::vector<StringEdit> slots;
    uint32_t kind = HUB_CONNECTION_WINUSB;
};
void PrintTo(const Qhb32xxRuleCase& c, std::ostream* os) { *os << c.name; }

// Runs body in a child on the bench hub opened over WinUSB with the pokes applied, with a programmer
// call's frame and a state that takes the compound decisions for the given connection kind.
ChildResult OnOpenedHub(const Pokes& pokes, const std::function<void(Frame&, Qhb32xxState&)>& body,
                        uint32_t kind = HUB_CONNECTION_WINUSB) {
    return RunInChild(
        [&] {
            const uint8_t index = OpenBenchHub(kQhb3298);
            ASSERT_NE(index, 255);
            Apply(kQhb3298, pokes);
            Frame f(index, kLogName);
            Qhb32xxState s;
            s.connectionKind = kind;
            body(f, s);
        },
        "", OtpBench(Qhb3298OnWinUsb));
}

const Qhb32xxRuleCase kQhb32xxRules[] = {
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
     [](Qhb32xxState& s) { s.hceRequest = 0; },
     {Clr(0x3009, 0x08), Clr(0x3007, 0x08)}},
    {"NrPortsRemovableHceOn",
     "nrdeviceport3",
     "0",
     {{0x411C, {0x04}}},
     [](Qhb32xxState& s) { s.hceRequest = 1; },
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
     [](Qhb32xxState& s) { s.usb2CompoundMade = true; },
     {Clr(0x3009, 0x04), kGap}},
    // SuperSpeed non-removable ports through the port map, and the SuperSpeed compound decision.
    {"Usb3NrPortMapped",
     "usb3nrdeviceport3",
     "1",
     {},
     [](Qhb32xxState& s) {
         s.usb3PortMap[3] = 2;
         s.usb3NrRequest[3] = 1;
     },
     {Set(0x44AA, 0x04), Set(0x3C08, 0x10), Set(0x44A3, 0x04)}},
    {"Usb3NrPortUndecided",
     "usb3nrdeviceport1",
     "0",
     {},
     [](Qhb32xxState& s) {
         s.usb3PortMap[1] = 1;
         s.usb3NrRequest[1] = 0;
     },
     {Clr(0x44AA, 0x02), Clr(0x3C00, 0x10)}},
    {"Usb3NrPortUnmappedNoBitmapEdit",
     "usb3nrdeviceport2",
     "1",
     {},
     [](Qhb32xxState& s) { s.usb3NrRequest[2] = 1; },
     {Own(0x44AA), Set(0x3C04, 0x10), Set(0x44A3, 0x04)}},
    {"Usb3AllRemovablePort7Mapped",
     "usb3nrdeviceport1",
     "0",
     {},
     AllUsb3Requests(0, 3),
     {Own(0x44AA), Clr(0x3C00, 0x10), Set(0x44A3, 0x04)}},
    {"Usb3AllRemovablePort7Unmapped",
     "usb3nrdeviceport1",
     "0",
     {},
     AllUsb3Requests(0, 0),
     {Own(0x44AA), Clr(0x3C00, 0x10), Clr(0x44A3, 0x04)}},
    {"Usb3AllRemovablePort7OutByRegister",
     "usb3nrdeviceport1",
     "0",
     {{0x3C18, {0x20}}},
     AllUsb3Requests(0, 3),
     {Own(0x44AA), Clr(0x3C00, 0x10), Clr(0x44A3, 0x04)}},
    {"Usb3AllRemovableBitmapSetAnyFixedNone",
     "usb3nrdeviceport1",
     "0",
     {{0x44AA, {0x02}}},
     AllUsb3Requests(0, 3),
     {Own(0x44AA), Clr(0x3C00, 0x10)}},
    {"Usb3AllRemovableBehindTheFilter",
     "usb3nrdeviceport1",
     "0",
     {},
     AllUsb3Requests(0, 3),
     {Own(0x44AA), Clr(0x3C00, 0x10), Clr(0x44A3, 0x04)},
     HUB_CONNECTION_FILTER},
    {"Usb3BehindTheFilterBitmapSet",
     "usb3nrdeviceport1",
     "0",
     {{0x44AA, {0x80}}},
     AllUsb3Requests(0, 3),
     {Own(0x44AA), Clr(0x3C00, 0x10)},
     HUB_CONNECTION_FILTER},
    {"Usb3Port7FixedBehindTheFilter",
     "usb3nrdeviceport7",
     "1",
     {},
     [](Qhb32xxState& s) {
         AllUsb3Requests(0, 7)(s);
         s.usb3NrRequest[7] = 1;
     },
     {Set(0x44AA, 0x80), Set(0x3C18, 0x10), Set(0x44A3, 0x04)},
     HUB_CONNECTION_FILTER},
    {"Usb3DecisionMadeBefore",
     "usb3nrdeviceport4",
     "1",
     {},
     [](Qhb32xxState& s) {
         s.usb3PortMap[4] = 4;
         s.usb3CompoundMade = true;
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
    {"BcOne", "downstreamBCsettingport3", "1", {}, {}, {Wr(0x417A, {0xA1}), Clr(0x411D, 0x80), kGap}},
    {"BcTwo", "downstreamBCsettingport3", "2", {}, {}, {Wr(0x417A, {0xD5}), Set(0x411D, 0x80), kGap}},
    {"BcOther", "downstreamBCsettingport7", "3", {}, {}, {Own(0x417E)}},
    {"HceOnWithSwitch", "hceenable", "1", {{0x4130, {0xE1}}}, {}, {Clr(0x411C, 0x04)}},
    {"HceOffWithSwitch", "hceenable", "0", {{0x4130, {0xE1}}}, {}, {Set(0x411C, 0x04)}},
    {"HceWithoutSwitch", "hceenable", "0", {{0x4130, {0xE0}}}, {}, {Own(0x411C)}},
    {"HceOtherText", "hceenable", "2", {{0x4130, {0xE1}}}, {}, {Own(0x411C)}},
    {"SuspendTwo", "suspendindication", "2", {}, {}, {Set(0x3008, 0x10)}},
    {"SuspendOne", "suspendindication", "1", {}, {}, {Clr(0x3008, 0x10)}},
    {"SuspendOther", "suspendindication", "0", {}, {}, {Own(0)}},
    {"LpmOn", "lpmenable", "1", {}, {}, {Clr(0x3104, 0x02), Wr(0x3108, Hex("02 10")), Clr(0x3008, 0x04)}},
    {"LpmOff", "lpmenable", "0", {}, {}, {Set(0x3104, 0x02), Wr(0x3108, Hex("02 00")), Set(0x3008, 0x04)}},
    {"LpmOther", "lpmenable", "yes", {}, {}, {Own(0)}},
    {"UpstreamRiseFall", "upstreamHsRiseFall", "1", {}, {}, {Set(0x60C8, 0x04), Clr(0x60C8, 0xFB)}},
    {"DownstreamRiseFallPort2", "downstreamport2HsRiseFall", "3", {}, {}, {Set(0x68C8, 0x0C), Clr(0x68C8, 0xF3)}},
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
     [](Qhb32xxState& s) { s.mappingPreambleMade = true; },
     {Set(0x3862, 0x00), Clr(0x3862, 0xF0), Set(0x3C14, 0x20), kGap}},
    // Port counts.
    {"NumberOfPorts", "numberofports", "4", {}, {}, {Set(0x3008, 0x08)}},
    {"NumberOfPortsNone", "numberofports", "0", {}, {}, {Set(0x3008, 0x08), Clr(0x44AA, 0xFE)}},
    {"Usb3NumberOfPortsFromThePrePass",
     "usb3numberofports",
     "junk",
     {},
     [](Qhb32xxState& s) { s.usb3PortCount = 3; },
     {Set(0x4134, 0x40), Set(0x3858, 0x01), Wr(0x44A2, {0x03})}},
    // Port splitting.
    {"Split6OffGivesUpTheGpio", "port6splitting", "0", {{0x416F, {6}}}, {}, {Clr(0x3C48, 0x40), Wr(0x0A1B, {0x02})}},
    {"Split6OffOtherSplit", "port6splitting", "0", {{0x416F, {5}}}, {}, {Clr(0x3C48, 0x40)}},
    {"Split3OffNoGpioRegister", "port3splitting", "0", {{0x416F, {6}}}, {}, {Clr(0x3C48, 0x08)}},
    {"Split6On",
     "port6splitting",
     "1",
     {},
     [](Qhb32xxState& s) { s.port6Split = 6; },
     {Set(0x4141, 0x01), Set(0x3C48, 0x40), Wr(0x0A1B, {0x00})}},
    {"Split2OnNoGpioRegister",
     "port2splitting",
     "1",
     {},
     [](Qhb32xxState& s) { s.port6Split = 6; },
     {Set(0x4141, 0x01), Set(0x3C48, 0x04)}},
    {"EnablePortNoEdit", "enableport3", "1", {}, {}, {Own(0x30FC)}},
    {"Usb3EnablePortNoEdit", "usb3enableport7", "0", {}, {}, {Own(0)}},
};

class Qhb32xxRules : public ::testing::TestWithParam<Qhb32xxRuleCase> {};

TEST_P(Qhb32xxRules, SlotsOfTheRule) {
    const Qhb32xxRuleCase c = GetParam();
    auto r = OnOpenedHub(
        c.pokes,
        [&](Frame& f, Qhb32xxState& s) {
            if (c.pre) c.pre(s);
            const int first = f.count();
            ASSERT_EQ(Qhb32xxSpecialWidget(f, s, c.widget, c.value), Rule::Done);
            EXPECT_EQ(SlotsSince(f, first), c.slots);
            EXPECT_EQ(f.record().dwLastError, 0u);
        },
        c.kind);
    HF2_EXPECT_CHILD_PASSES(r);
}

INSTANTIATE_TEST_SUITE_P(Widgets, Qhb32xxRules, ::testing::ValuesIn(kQhb32xxRules),
                         [](const auto& info) { return std::string(info.param.name); });

// What a rule leaves for the widgets after it.
TEST(Qhb32xxRuleState, DecisionsAndValuesCarriedOver) {
    auto r = OnOpenedHub({{0x3009, {0x24}}, {0x416F, {6}}}, [&](Frame& f, Qhb32xxState& s) {
        s.nrRequest[1] = 0;
        ASSERT_EQ(Qhb32xxSpecialWidget(f, s, "nrdeviceport1", "0"), Rule::Done);
        EXPECT_TRUE(s.usb2CompoundMade);
        // Not given: the hub's bitmap; given: kept.
        EXPECT_EQ(std::vector<int>(s.nrRequest + 1, s.nrRequest + 8), (std::vector<int>{0, 1, 0, 0, 1, 0, 0}));

        s.usb3NrRequest[1] = 0;
        ASSERT_EQ(Qhb32xxSpecialWidget(f, s, "usb3nrdeviceport1", "0"), Rule::Done);
        EXPECT_FALSE(s.usb3CompoundMade) << "undecided, asked again at the next such port";

        ASSERT_EQ(Qhb32xxSpecialWidget(f, s, "usb3port1mapping", "1"), Rule::Done);
        EXPECT_TRUE(s.mappingPreambleMade);

        ASSERT_EQ(Qhb32xxSpecialWidget(f, s, "port6splitting", "0"), Rule::Done);
        EXPECT_EQ(s.port6Split, 6) << "the split value read is used by later splitting widgets";

        const int count = f.count();
        EXPECT_EQ(Qhb32xxSpecialWidget(f, s, "port7splitting", "1"), Rule::Next);
        EXPECT_EQ(Qhb32xxSpecialWidget(f, s, "vid", "1D5C"), Rule::Next);
        EXPECT_EQ(Qhb32xxSpecialWidget(f, s, "nrdeviceport8", "1"), Rule::Next);
        EXPECT_EQ(f.count(), count);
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
    auto r = OnOpenedHub(c.pokes, [&](Frame& f, Qhb32xxState& s) {
        for (int p = 1; p <= kPorts; ++p) s.usb3PortMap[p] = 0x55;
        ASSERT_TRUE(ReadQhb32xxPortMap(f, s));
        EXPECT_EQ(std::vector<int>(s.usb3PortMap + 1, s.usb3PortMap + 8), c.map);
        EXPECT_EQ(f.count(), 0);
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
    uint32_t lastError;
    const char* logLine;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kQhb32xxFailed = "Failed : ServicesHelp::QHB32xx_program_widgets_values";

const RefusedCase kRefused[] = {
    {"Usb2Bitmap", "nrdeviceport1", "0", {}, {}, 0x3009, HUB_ERR_OS, kQhb32xxFailed},
    {"HceControl", "nrdeviceport1", "0", {}, {}, 0x411C, HUB_ERR_OS, kQhb32xxFailed},
    {"Usb3Bitmap", "usb3nrdeviceport1", "1", {}, {}, 0x44AA, HUB_ERR_OS, kQhb32xxFailed},
    {"Port7Register", "usb3nrdeviceport1", "0", {}, AllUsb3Requests(0, 1), 0x3C18, HUB_ERR_OS, kQhb32xxFailed},
    {"SkuRegister", "hceenable", "1", {}, {}, 0x4130, HUB_ERR_OS, kQhb32xxFailed},
    {"SplitSource", "port6splitting", "0", {}, {}, 0x416F, HUB_ERR_OS, kQhb32xxFailed},
    {"EntryAboveThePorts",
     "usb3nrdeviceport2",
     "1",
     {},
     [](Qhb32xxState& s) { s.usb3PortMap[2] = 8; },
     0,
     HUB_ERR_OUT_OF_RANGE,
     "widget usb3nrdeviceport2, value \"1\" refused: its port maps to a SuperSpeed port above 7"},
    {"RiseFallBeyondItsField",
     "upstreamHsRiseFall",
     "4",
     {},
     {},
     0,
     HUB_ERR_OUT_OF_RANGE,
     "widget upstreamHsRiseFall, value \"4\" refused: does not fit its field"},
    {"TimeoutNotANumber",
     "pstimeout",
     "5s",
     {},
     {},
     0,
     HUB_ERR_OUT_OF_RANGE,
     "widget pstimeout, value \"5s\" refused: not a hexadecimal number"},
    {"PowerBeyondAByte",
     "hubcmaxpowerbus",
     "100",
     {},
     {},
     0,
     HUB_ERR_OUT_OF_RANGE,
     "widget hubcmaxpowerbus, value \"100\" refused: does not fit its field"},
    {"MappingBeyondANibble",
     "port3mapping",
     "10",
     {},
     {},
     0,
     HUB_ERR_OUT_OF_RANGE,
     "widget port3mapping, value \"10\" refused: does not fit its field"},
};

class Qhb32xxRuleFailures : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Qhb32xxRuleFailures, FailedLoggedWithALastError) {
    const RefusedCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            const uint8_t index = OpenBenchHub(kQhb3298);
            ASSERT_NE(index, 255);
            Apply(kQhb3298, c.pokes);
            auto apply = [&] {
                Frame f(index, kLogName);
                Qhb32xxState s;
                s.connectionKind = HUB_CONNECTION_WINUSB;
                if (c.pre) c.pre(s);
                return Qhb32xxSpecialWidget(f, s, c.widget, c.value);
            };
            if (c.failAt) {
                ASSERT_TRUE(FailFirstReadAt(kQhb3298, c.failAt, apply));
            }
            EXPECT_EQ(apply(), Rule::Failed);
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), c.lastError);
        },
        OtpBench(Qhb3298OnWinUsb));
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, c.logLine)) << r.log;
}

INSTANTIATE_TEST_SUITE_P(Reads, Qhb32xxRuleFailures, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
