// The QHB32XX special widget rules, each on register presets of the opened bench hub: the exact
// slots it fills (an empty slot as {}), what it leaves for later widgets, and its failed reads.
#include <gtest/gtest.h>

#include <functional>

#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/widgets/Qhb32xxRules.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/strings/StringBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;
using namespace WidgetProgram;

namespace {

// The middle number is the mode of the edit: 0 writes the bytes, 1 sets the given bits, 2 clears
// them, the same numbers that follow FE in a config block. Set(0x3007, 0x08) therefore touches bit
// 3 and leaves the other bits of the register as they are.
StringEdit Set(uint16_t a, uint8_t x) { return {a, 1, {x}}; }
StringEdit Clr(uint16_t a, uint8_t x) { return {a, 2, {x}}; }
// Takes several bytes because one write can span registers: Wr(0x3108, Hex("02 10")) puts 02 into
// 0x3108 and 10 into 0x3109.
StringEdit Wr(uint16_t a, Bytes x) { return {a, 0, std::move(x)}; }
// An empty slot: the widget's current record keeping its register, or a later slot left as it was.
StringEdit Own(uint16_t a) { return {a, 0, {}}; }
// A slot that the rule claimed after its other records without giving it an edit. It has the same
// content as Own(0), which the table uses where the widget's own record has no register, as for
// suspendindication.
const StringEdit kGap{0, 0, {}};

constexpr int kPorts = Qhb32xxState::kPorts;
// Handed to each frame, so that a failing rule is logged under the programmer's name, the text
// that kQhb32xxFailed looks for.
constexpr const char* kLogName = "ServicesHelp::QHB32xx_program_widgets_values";

// Empty slots are kept in the result, so an expected list fixes how many slots a rule takes as
// well as what it writes. The number matters because empty slots use up the programmer's list of
// 2048 records too.
std::vector<StringEdit> SlotsSince(Frame& f, int first) {
    std::vector<StringEdit> out;
    for (int i = first; i < f.count(); ++i) out.push_back(EditOf(f.records()[static_cast<size_t>(i)]));
    return out;
}

using PreSet = std::function<void(Qhb32xxState&)>;

// Every SuperSpeed request of ports 1-7 the given one (0: all removable).
PreSet AllUsb3Requests(uint8_t r, uint8_t entry7 = 0) {
    // Captures by value, since the returned function sits in the static case table and runs long
    // after r and entry7 are gone.
    return [=](Qhb32xxState& s) {
        // The arrays are indexed by port number from 1, so element 0 is left alone.
        for (int p = 1; p <= kPorts; ++p) s.usb3NrRequest[p] = r;
        // The WinUSB decision depends on this entry when all ports are removable. Ports 1 to 6 get
        // no entry here, which is why the usb3nrdeviceport1 cases built on this function expect
        // Own(0x44AA), a bitmap slot without an edit.
        s.usb3PortMap[7] = entry7;
    };
}

// One rule call that must succeed. The pokes stand for the hub and pre for what other widgets of
// the same programmer call would have left in the state: requests, map entries, decisions already
// made.
struct Qhb32xxRuleCase {
    const char* name;
    const char* widget;
    // Several rules compare this as text, not as a number: flexconnect with 01 is not 1 and gets
    // the clear of 0x318E, and hceenable with 2 leaves its slot empty. usb3numberofports takes its
    // count from the state, so the text junk does no harm there and 3 is written to 0x44A2.
    const char* value;
    // Registers that a case does not name keep the contents of the bench. The preset can decide
    // the number of slots: with port6splitting at 0, a 6 in 0x416F adds the write of 02 to 0x0A1B,
    // and a 5 does not.
    Pokes pokes;
    PreSet pre;
    // In the order the rule fills them, before the programmer sorts and merges. Masks follow from
    // the value: upstreamHsRiseFall 1 is shifted left by two, so 04 is set and the remaining bits,
    // FB, are cleared. port2mapping 3 goes into the high nibble of 0x30FB, so 30 is set and C0
    // cleared. hubcmaxpowerbus 32 is 50 in decimal, and a quarter of it, rounded up to 13, is the
    // 0D for 0x44A6; FF gives 64, or 40, in the same way.
    std::vector<StringEdit> slots;
    // Goes into the state alone. The hub is opened over WinUSB in the filter cases too, so they
    // test the decision and not the connection; Qhb32xxRoads runs on a real filter connection.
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
            // Has to come before the body, because the rules read these registers while they run.
            Apply(kQhb3298, pokes);
            // Frame and state are made anew for each run, so no slot, request or decision carries
            // over from one case to the next.
            Frame f(index, kLogName);
            Qhb32xxState s;
            s.connectionKind = kind;
            body(f, s);
        },
        "", OtpBench(Qhb3298OnWinUsb));
}

// The USB 2.0 decision sets 0x3007 bit 3 when a port is non-removable by request or by the hub's
// 0x3009, where the bit of port 7 (80) does not count. With no such port the WinUSB road follows
// the hub controller: on sets the bit, off clears it. A value in hceRequest goes before the hub's
// 0x411C, where bit 2 set means off. Behind the filter driver the bit is set even with no such
// port and 0x411C at 04.
const Qhb32xxRuleCase kQhb32xxRules[] = {
    {.name = "UuidInReverse",
     .widget = "usb3uuid",
     .value = "000102030405060708090a0b0c0d0e0f",
     .pokes = {},
     .pre = {},
     .slots = {Wr(0x448E, Hex("0F 0E 0D 0C 0B 0A 09 08 07 06 05 04 03 02 01 00"))}},
    {.name = "UuidOddDigitsShortText",
     .widget = "usb3uuid",
     .value = "123",
     .pokes = {},
     .pre = {},
     .slots = {Wr(0x448E, Hex("23 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00"))}},
    // USB 2.0 non-removable ports and the compound decision at the first of them.
    {.name = "NrPortGivenSetsCompound",
     .widget = "nrdeviceport1",
     .value = "1",
     .pokes = {},
     .pre = {},
     .slots = {Set(0x3009, 0x02), Set(0x3007, 0x08)}},
    {.name = "NrPortsRemovableHceBitClear",
     .widget = "nrdeviceport3",
     .value = "0",
     .pokes = {},
     .pre = {},
     .slots = {Clr(0x3009, 0x08), Set(0x3007, 0x08)}},
    {.name = "NrPortsRemovableHceBitSet",
     .widget = "nrdeviceport3",
     .value = "0",
     .pokes = {{0x411C, {0x04}}},
     .pre = {},
     .slots = {Clr(0x3009, 0x08), Clr(0x3007, 0x08)}},
    {.name = "NrPortsRemovableHceOff",
     .widget = "nrdeviceport3",
     .value = "0",
     .pokes = {},
     .pre = [](Qhb32xxState& s) { s.hceRequest = 0; },
     .slots = {Clr(0x3009, 0x08), Clr(0x3007, 0x08)}},
    {.name = "NrPortsRemovableHceOn",
     .widget = "nrdeviceport3",
     .value = "0",
     .pokes = {{0x411C, {0x04}}},
     .pre = [](Qhb32xxState& s) { s.hceRequest = 1; },
     .slots = {Clr(0x3009, 0x08), Set(0x3007, 0x08)}},
    {.name = "NrPortNotGivenTakesTheHubsBit",
     .widget = "nrdeviceport3",
     .value = "0",
     .pokes = {{0x3009, {0x04}}, {0x411C, {0x04}}},
     .pre = {},
     .slots = {Clr(0x3009, 0x08), Set(0x3007, 0x08)}},
    {.name = "NrPort7AloneDoesNotCount",
     .widget = "nrdeviceport3",
     .value = "0",
     .pokes = {{0x3009, {0x80}}, {0x411C, {0x04}}},
     .pre = {},
     .slots = {Clr(0x3009, 0x08), Clr(0x3007, 0x08)}},
    {.name = "NrPortsRemovableBehindTheFilter",
     .widget = "nrdeviceport3",
     .value = "0",
     .pokes = {{0x411C, {0x04}}},
     .pre = {},
     .slots = {Clr(0x3009, 0x08), Set(0x3007, 0x08)},
     .kind = HUB_CONNECTION_FILTER},
    {.name = "NrPortDecisionMadeBefore",
     .widget = "nrdeviceport2",
     .value = "0",
     .pokes = {},
     .pre = [](Qhb32xxState& s) { s.usb2CompoundMade = true; },
     .slots = {Clr(0x3009, 0x04), kGap}},
    // SuperSpeed non-removable ports through the port map, and the SuperSpeed compound decision.
    {.name = "Usb3NrPortMapped",
     .widget = "usb3nrdeviceport3",
     .value = "1",
     .pokes = {},
     .pre =
         [](Qhb32xxState& s) {
             // Port 3 maps to SuperSpeed port 2, so the bitmap edit is bit 2, the 04 for 0x44AA.
             // The port's own register goes by the unmapped number: 0x3C00 + 4 * (3 - 1) = 0x3C08.
             s.usb3PortMap[3] = 2;
             // The value of the widget steers the port's own edits, while the compound decision
             // looks at the requests. One non-removable request is enough to set 0x44A3 bit 2.
             s.usb3NrRequest[3] = 1;
         },
     .slots = {Set(0x44AA, 0x04), Set(0x3C08, 0x10), Set(0x44A3, 0x04)}},
    {.name = "Usb3NrPortUndecided",
     .widget = "usb3nrdeviceport1",
     .value = "0",
     .pokes = {},
     .pre =
         [](Qhb32xxState& s) {
             s.usb3PortMap[1] = 1;
             // A removable request for port 1 with nothing given for the other ports leaves the
             // decision open, so no slot for 0x44A3 follows the two port edits.
             s.usb3NrRequest[1] = 0;
         },
     .slots = {Clr(0x44AA, 0x02), Clr(0x3C00, 0x10)}},
    {.name = "Usb3NrPortUnmappedNoBitmapEdit",
     .widget = "usb3nrdeviceport2",
     .value = "1",
     .pokes = {},
     .pre = [](Qhb32xxState& s) { s.usb3NrRequest[2] = 1; },
     .slots = {Own(0x44AA), Set(0x3C04, 0x10), Set(0x44A3, 0x04)}},
    {.name = "Usb3AllRemovablePort7Mapped",
     .widget = "usb3nrdeviceport1",
     .value = "0",
     .pokes = {},
     .pre = AllUsb3Requests(0, 3),
     .slots = {Own(0x44AA), Clr(0x3C00, 0x10), Set(0x44A3, 0x04)}},
    {.name = "Usb3AllRemovablePort7Unmapped",
     .widget = "usb3nrdeviceport1",
     .value = "0",
     .pokes = {},
     .pre = AllUsb3Requests(0, 0),
     .slots = {Own(0x44AA), Clr(0x3C00, 0x10), Clr(0x44A3, 0x04)}},
    {.name = "Usb3AllRemovablePort7OutByRegister",
     .widget = "usb3nrdeviceport1",
     .value = "0",
     .pokes = {{0x3C18, {0x20}}},
     .pre = AllUsb3Requests(0, 3),
     .slots = {Own(0x44AA), Clr(0x3C00, 0x10), Clr(0x44A3, 0x04)}},
    {.name = "Usb3AllRemovableBitmapSetAnyFixedNone",
     .widget = "usb3nrdeviceport1",
     .value = "0",
     .pokes = {{0x44AA, {0x02}}},
     .pre = AllUsb3Requests(0, 3),
     .slots = {Own(0x44AA), Clr(0x3C00, 0x10)}},
    {.name = "Usb3AllRemovableBehindTheFilter",
     .widget = "usb3nrdeviceport1",
     .value = "0",
     .pokes = {},
     .pre = AllUsb3Requests(0, 3),
     .slots = {Own(0x44AA), Clr(0x3C00, 0x10), Clr(0x44A3, 0x04)},
     .kind = HUB_CONNECTION_FILTER},
    {.name = "Usb3BehindTheFilterBitmapSet",
     .widget = "usb3nrdeviceport1",
     .value = "0",
     .pokes = {{0x44AA, {0x80}}},
     .pre = AllUsb3Requests(0, 3),
     .slots = {Own(0x44AA), Clr(0x3C00, 0x10)},
     .kind = HUB_CONNECTION_FILTER},
    {.name = "Usb3Port7FixedBehindTheFilter",
     .widget = "usb3nrdeviceport7",
     .value = "1",
     .pokes = {},
     .pre =
         [](Qhb32xxState& s) {
             // Entry 7 for port 7 makes the bitmap edit bit 7, the 80 for 0x44AA.
             AllUsb3Requests(0, 7)(s);
             // Has to follow the call above, which would put 0 back. This one non-removable port
             // turns the clear of 0x44A3 seen in Usb3AllRemovableBehindTheFilter into a set.
             s.usb3NrRequest[7] = 1;
         },
     .slots = {Set(0x44AA, 0x80), Set(0x3C18, 0x10), Set(0x44A3, 0x04)},
     .kind = HUB_CONNECTION_FILTER},
    {.name = "Usb3DecisionMadeBefore",
     .widget = "usb3nrdeviceport4",
     .value = "1",
     .pokes = {},
     .pre =
         [](Qhb32xxState& s) {
             s.usb3PortMap[4] = 4;
             // With the decision made, this rule takes no slot for it at all. The USB 2.0 rule
             // differs: in NrPortDecisionMadeBefore it still claims a slot and leaves it empty.
             s.usb3CompoundMade = true;
         },
     .slots = {Set(0x44AA, 0x10), Set(0x3C0C, 0x10)}},
    // Registers with a twin or a control bit.
    {.name = "FlexconnectOn",
     .widget = "flexconnect",
     .value = "1",
     .pokes = {},
     .pre = {},
     .slots = {Set(0x4177, 0x08), Set(0x318E, 0x01)}},
    {.name = "FlexconnectOther",
     .widget = "flexconnect",
     .value = "01",
     .pokes = {},
     .pre = {},
     .slots = {Set(0x4177, 0x08), Clr(0x318E, 0x01)}},
    {.name = "PsTimeoutWholeByte",
     .widget = "pstimeout",
     .value = "1F",
     .pokes = {},
     .pre = {},
     .slots = {Wr(0x4171, {0x1F})}},
    {.name = "CompoundOff",
     .widget = "compound",
     .value = "0",
     .pokes = {},
     .pre = {},
     .slots = {Clr(0x44A3, 0x04), Clr(0x3007, 0x08)}},
    {.name = "CompoundOn",
     .widget = "compound",
     .value = "1",
     .pokes = {},
     .pre = {},
     .slots = {Set(0x44A3, 0x04), Set(0x3007, 0x08)}},
    {.name = "HubPowerSelf",
     .widget = "hubpower",
     .value = "1",
     .pokes = {},
     .pre = {},
     .slots = {Clr(0x3840, 0x08), Set(0x3006, 0x80)}},
    {.name = "HubPowerBus",
     .widget = "hubpower",
     .value = "0",
     .pokes = {},
     .pre = {},
     .slots = {Set(0x3840, 0x08), Clr(0x3006, 0x80)}},
    {.name = "BcOff",
     .widget = "downstreamBCsettingport3",
     .value = "0",
     .pokes = {},
     .pre = {},
     .slots = {Wr(0x417A, {0x00})}},
    {.name = "BcOne",
     .widget = "downstreamBCsettingport3",
     .value = "1",
     .pokes = {},
     .pre = {},
     .slots = {Wr(0x417A, {0xA1}), Clr(0x411D, 0x80), kGap}},
    {.name = "BcTwo",
     .widget = "downstreamBCsettingport3",
     .value = "2",
     .pokes = {},
     .pre = {},
     .slots = {Wr(0x417A, {0xD5}), Set(0x411D, 0x80), kGap}},
    {.name = "BcOther",
     .widget = "downstreamBCsettingport7",
     .value = "3",
     .pokes = {},
     .pre = {},
     .slots = {Own(0x417E)}},
    {.name = "HceOnWithSwitch",
     .widget = "hceenable",
     .value = "1",
     .pokes = {{0x4130, {0xE1}}},
     .pre = {},
     .slots = {Clr(0x411C, 0x04)}},
    {.name = "HceOffWithSwitch",
     .widget = "hceenable",
     .value = "0",
     .pokes = {{0x4130, {0xE1}}},
     .pre = {},
     .slots = {Set(0x411C, 0x04)}},
    {.name = "HceWithoutSwitch",
     .widget = "hceenable",
     .value = "0",
     .pokes = {{0x4130, {0xE0}}},
     .pre = {},
     .slots = {Own(0x411C)}},
    {.name = "HceOtherText",
     .widget = "hceenable",
     .value = "2",
     .pokes = {{0x4130, {0xE1}}},
     .pre = {},
     .slots = {Own(0x411C)}},
    {.name = "SuspendTwo",
     .widget = "suspendindication",
     .value = "2",
     .pokes = {},
     .pre = {},
     .slots = {Set(0x3008, 0x10)}},
    {.name = "SuspendOne",
     .widget = "suspendindication",
     .value = "1",
     .pokes = {},
     .pre = {},
     .slots = {Clr(0x3008, 0x10)}},
    {.name = "SuspendOther", .widget = "suspendindication", .value = "0", .pokes = {}, .pre = {}, .slots = {Own(0)}},
    {.name = "LpmOn",
     .widget = "lpmenable",
     .value = "1",
     .pokes = {},
     .pre = {},
     .slots = {Clr(0x3104, 0x02), Wr(0x3108, Hex("02 10")), Clr(0x3008, 0x04)}},
    {.name = "LpmOff",
     .widget = "lpmenable",
     .value = "0",
     .pokes = {},
     .pre = {},
     .slots = {Set(0x3104, 0x02), Wr(0x3108, Hex("02 00")), Set(0x3008, 0x04)}},
    {.name = "LpmOther", .widget = "lpmenable", .value = "yes", .pokes = {}, .pre = {}, .slots = {Own(0)}},
    {.name = "UpstreamRiseFall",
     .widget = "upstreamHsRiseFall",
     .value = "1",
     .pokes = {},
     .pre = {},
     .slots = {Set(0x60C8, 0x04), Clr(0x60C8, 0xFB)}},
    {.name = "DownstreamRiseFallPort2",
     .widget = "downstreamport2HsRiseFall",
     .value = "3",
     .pokes = {},
     .pre = {},
     .slots = {Set(0x68C8, 0x0C), Clr(0x68C8, 0xF3)}},
    {.name = "HubcPowerBus",
     .widget = "hubcmaxpowerbus",
     .value = "32",
     .pokes = {},
     .pre = {},
     .slots = {Wr(0x300F, {0x32}), Wr(0x44A6, {0x0D})}},
    {.name = "HubcPowerSelfRoundsUp",
     .widget = "hubcmaxpowerself",
     .value = "FF",
     .pokes = {},
     .pre = {},
     .slots = {Wr(0x300E, {0xFF}), Wr(0x44A6, {0x40})}},
    // Port mappings.
    {.name = "PortMappingHighNibble",
     .widget = "port2mapping",
     .value = "3",
     .pokes = {},
     .pre = {},
     .slots = {Set(0x30FB, 0x30), Clr(0x30FB, 0xC0), Clr(0x300A, 0x04), Clr(0x300B, 0x04)}},
    {.name = "PortMappingOff",
     .widget = "port7mapping",
     .value = "0",
     .pokes = {},
     .pre = {},
     .slots = {Set(0x30FE, 0x00), Clr(0x30FE, 0x0F), Set(0x300A, 0x80), Set(0x300B, 0x80)}},
    {.name = "Usb3MappingFirstHasThePreamble",
     .widget = "usb3port5mapping",
     .value = "2",
     .pokes = {},
     .pre = {},
     .slots = {Clr(0x3864, 0x01), Set(0x3862, 0x02), Clr(0x3862, 0x0D), Wr(0x3864, Hex("01 00")), Clr(0x3C10, 0x20)}},
    {.name = "Usb3MappingLaterOff",
     .widget = "usb3port6mapping",
     .value = "0",
     .pokes = {},
     .pre = [](Qhb32xxState& s) { s.mappingPreambleMade = true; },
     .slots = {Set(0x3862, 0x00), Clr(0x3862, 0xF0), Set(0x3C14, 0x20), kGap}},
    // Port counts.
    {.name = "NumberOfPorts",
     .widget = "numberofports",
     .value = "4",
     .pokes = {},
     .pre = {},
     .slots = {Set(0x3008, 0x08)}},
    {.name = "NumberOfPortsNone",
     .widget = "numberofports",
     .value = "0",
     .pokes = {},
     .pre = {},
     .slots = {Set(0x3008, 0x08), Clr(0x44AA, 0xFE)}},
    {.name = "Usb3NumberOfPortsFromThePrePass",
     .widget = "usb3numberofports",
     .value = "junk",
     .pokes = {},
     .pre = [](Qhb32xxState& s) { s.usb3PortCount = 3; },
     .slots = {Set(0x4134, 0x40), Set(0x3858, 0x01), Wr(0x44A2, {0x03})}},
    // Port splitting.
    {.name = "Split6OffGivesUpTheGpio",
     .widget = "port6splitting",
     .value = "0",
     .pokes = {{0x416F, {6}}},
     .pre = {},
     .slots = {Clr(0x3C48, 0x40), Wr(0x0A1B, {0x02})}},
    {.name = "Split6OffOtherSplit",
     .widget = "port6splitting",
     .value = "0",
     .pokes = {{0x416F, {5}}},
     .pre = {},
     .slots = {Clr(0x3C48, 0x40)}},
    {.name = "Split3OffNoGpioRegister",
     .widget = "port3splitting",
     .value = "0",
     .pokes = {{0x416F, {6}}},
     .pre = {},
     .slots = {Clr(0x3C48, 0x08)}},
    {.name = "Split6On",
     .widget = "port6splitting",
     .value = "1",
     .pokes = {},
     .pre = [](Qhb32xxState& s) { s.port6Split = 6; },
     .slots = {Set(0x4141, 0x01), Set(0x3C48, 0x40), Wr(0x0A1B, {0x00})}},
    {.name = "Split2OnNoGpioRegister",
     .widget = "port2splitting",
     .value = "1",
     .pokes = {},
     .pre = [](Qhb32xxState& s) { s.port6Split = 6; },
     .slots = {Set(0x4141, 0x01), Set(0x3C48, 0x04)}},
    {.name = "EnablePortNoEdit", .widget = "enableport3", .value = "1", .pokes = {}, .pre = {}, .slots = {Own(0x30FC)}},
    {.name = "Usb3EnablePortNoEdit",
     .widget = "usb3enableport7",
     .value = "0",
     .pokes = {},
     .pre = {},
     .slots = {Own(0)}},
};

class Qhb32xxRules : public ::testing::TestWithParam<Qhb32xxRuleCase> {};

TEST_P(Qhb32xxRules, SlotsOfTheRule) {
    const Qhb32xxRuleCase c = GetParam();
    auto r = OnOpenedHub(
        c.pokes,
        [&](Frame& f, Qhb32xxState& s) {
            // Cases with pre = {} hold a std::function without a target, and calling that would
            // throw std::bad_function_call.
            if (c.pre) c.pre(s);
            // Taken right before the call, so that just the slots of this rule are compared.
            const int first = f.count();
            ASSERT_EQ(Qhb32xxSpecialWidget(f, s, c.widget, c.value), Rule::Done);
            EXPECT_EQ(SlotsSince(f, first), c.slots);
            // Matching slots would not reveal a rule that filled them and still left an error in
            // the hub's record.
            EXPECT_EQ(f.record().dwLastError, 0u);
        },
        c.kind);
    HF2_EXPECT_CHILD_PASSES(r);
}

INSTANTIATE_TEST_SUITE_P(Widgets, Qhb32xxRules, ::testing::ValuesIn(kQhb32xxRules), hf2test::CaseName());

// What a rule leaves for the widgets after it.
TEST(Qhb32xxRuleState, DecisionsAndValuesCarriedOver) {
    // One frame and one state serve the whole test, so the steps build on each other. 24 in 0x3009
    // marks ports 2 and 5 as non-removable, and the 6 in 0x416F is for the splitting step further
    // down.
    auto r = OnOpenedHub({{0x3009, {0x24}}, {0x416F, {6}}}, [&](Frame& f, Qhb32xxState& s) {
        // 0 is a request for a removable port and not the mark of a missing one, so the fill from
        // the hub must leave it alone.
        s.nrRequest[1] = 0;
        ASSERT_EQ(Qhb32xxSpecialWidget(f, s, "nrdeviceport1", "0"), Rule::Done);
        EXPECT_TRUE(s.usb2CompoundMade);
        // Not given: the hub's bitmap; given: kept.
        EXPECT_EQ(std::vector<int>(s.nrRequest + 1, s.nrRequest + 8), (std::vector<int>{0, 1, 0, 0, 1, 0, 0}));

        // The other six ports stay without a request, and that is what keeps the decision open in
        // the next call.
        s.usb3NrRequest[1] = 0;
        ASSERT_EQ(Qhb32xxSpecialWidget(f, s, "usb3nrdeviceport1", "0"), Rule::Done);
        EXPECT_FALSE(s.usb3CompoundMade) << "undecided, asked again at the next such port";

        // The first mapping widget brings the clear and the write of 0x3864 with it. The flag
        // keeps later ones from adding them again, as in Usb3MappingLaterOff.
        ASSERT_EQ(Qhb32xxSpecialWidget(f, s, "usb3port1mapping", "1"), Rule::Done);
        EXPECT_TRUE(s.mappingPreambleMade);

        // No split value has been given so far, so the rule reads 0x416F and stores the 6 it
        // finds.
        ASSERT_EQ(Qhb32xxSpecialWidget(f, s, "port6splitting", "0"), Rule::Done);
        EXPECT_EQ(s.port6Split, 6) << "the split value read is used by later splitting widgets";

        const int count = f.count();
        // Next means that the rule did not take the widget. port7splitting and vid belong to the
        // generic kinds of the programmer, and nrdeviceport8 is beyond the seven ports of the
        // family.
        EXPECT_EQ(Qhb32xxSpecialWidget(f, s, "port7splitting", "1"), Rule::Next);
        EXPECT_EQ(Qhb32xxSpecialWidget(f, s, "vid", "1D5C"), Rule::Next);
        EXPECT_EQ(Qhb32xxSpecialWidget(f, s, "nrdeviceport8", "1"), Rule::Next);
        // A widget handed back must not have claimed a slot, or the list would hold a stray record
        // for it.
        EXPECT_EQ(f.count(), count);
    });
    HF2_EXPECT_CHILD_PASSES(r);
}

struct MapCase {
    const char* name;
    Pokes pokes;
    // Entries for ports 1 to 7, so position 0 here is port 1; 0 means that the port has no
    // SuperSpeed port.
    std::vector<int> map;
};
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

// Bit 0 of 0x3858 picks the source. Set: the registers from 0x3860 hold a nibble per port, low one
// first, so 21 gives ports 1 and 2 the entries 1 and 2, and the F of F7 belongs to no port.
// Entries above 7, here 10 and 9, pass through and are left to the rule that uses them. Clear:
// ports are numbered upwards without those that have bit 5 (20) in their own register, so with
// ports 1 and 2 out, port 3 gets 1. FE and DF show that other bits are ignored.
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
        // A value that none of the maps contains, so an entry the reader skipped would show, even
        // where 0 is expected.
        for (int p = 1; p <= kPorts; ++p) s.usb3PortMap[p] = 0x55;
        ASSERT_TRUE(ReadQhb32xxPortMap(f, s));
        EXPECT_EQ(std::vector<int>(s.usb3PortMap + 1, s.usb3PortMap + 8), c.map);
        // Reading the map is preparation for the rules and must not use up a slot of the list.
        EXPECT_EQ(f.count(), 0);
    });
    HF2_EXPECT_CHILD_PASSES(r);
}

INSTANTIATE_TEST_SUITE_P(Hub, Qhb32xxPortMap, ::testing::ValuesIn(kMaps), hf2test::CaseName());

// One rule call that must end in Rule::Failed, through a failed register read or a refused value.
struct RefusedCase {
    const char* name;
    const char* widget;
    const char* value;
    Pokes pokes;
    // Brings the rule as far as the failure in question. Port7Register needs every port removable
    // and an entry for port 7, or the decision would not get to the read of 0x3C18;
    // EntryAboveThePorts puts the 8 straight into the map, past the check that the mapping widget
    // makes.
    PreSet pre;
    uint16_t failAt;  // 0: refused without a fault
    uint32_t lastError;
    const char* logLine;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// Contains the text of kLogName, so the two have to change together.
constexpr const char* kQhb32xxFailed = "Failed : ServicesHelp::QHB32xx_program_widgets_values";

// The fault cases follow the reads of a rule: for nrdeviceport1 first the bitmap at 0x3009, then
// 0x411C, which matters because no port there is non-removable. The refused values are hexadecimal
// and lie just past their fields: 100 is 256 and too large for a byte, 10 is 16 and too large for
// a nibble, and 4 needs a third bit where the rise and fall field has two. 5s is refused as text
// before its size matters.
const RefusedCase kRefused[] = {
    {.name = "Usb2Bitmap",
     .widget = "nrdeviceport1",
     .value = "0",
     .pokes = {},
     .pre = {},
     .failAt = 0x3009,
     .lastError = HUB_ERR_OS,
     .logLine = kQhb32xxFailed},
    {.name = "HceControl",
     .widget = "nrdeviceport1",
     .value = "0",
     .pokes = {},
     .pre = {},
     .failAt = 0x411C,
     .lastError = HUB_ERR_OS,
     .logLine = kQhb32xxFailed},
    {.name = "Usb3Bitmap",
     .widget = "usb3nrdeviceport1",
     .value = "1",
     .pokes = {},
     .pre = {},
     .failAt = 0x44AA,
     .lastError = HUB_ERR_OS,
     .logLine = kQhb32xxFailed},
    {.name = "Port7Register",
     .widget = "usb3nrdeviceport1",
     .value = "0",
     .pokes = {},
     .pre = AllUsb3Requests(0, 1),
     .failAt = 0x3C18,
     .lastError = HUB_ERR_OS,
     .logLine = kQhb32xxFailed},
    {.name = "SkuRegister",
     .widget = "hceenable",
     .value = "1",
     .pokes = {},
     .pre = {},
     .failAt = 0x4130,
     .lastError = HUB_ERR_OS,
     .logLine = kQhb32xxFailed},
    {.name = "SplitSource",
     .widget = "port6splitting",
     .value = "0",
     .pokes = {},
     .pre = {},
     .failAt = 0x416F,
     .lastError = HUB_ERR_OS,
     .logLine = kQhb32xxFailed},
    {.name = "EntryAboveThePorts",
     .widget = "usb3nrdeviceport2",
     .value = "1",
     .pokes = {},
     .pre = [](Qhb32xxState& s) { s.usb3PortMap[2] = 8; },
     .failAt = 0,
     .lastError = HUB_ERR_OUT_OF_RANGE,
     .logLine = "widget usb3nrdeviceport2, value \"1\" refused: its port maps to a SuperSpeed port above 7"},
    {.name = "RiseFallBeyondItsField",
     .widget = "upstreamHsRiseFall",
     .value = "4",
     .pokes = {},
     .pre = {},
     .failAt = 0,
     .lastError = HUB_ERR_OUT_OF_RANGE,
     .logLine = "widget upstreamHsRiseFall, value \"4\" refused: does not fit its field"},
    {.name = "TimeoutNotANumber",
     .widget = "pstimeout",
     .value = "5s",
     .pokes = {},
     .pre = {},
     .failAt = 0,
     .lastError = HUB_ERR_OUT_OF_RANGE,
     .logLine = "widget pstimeout, value \"5s\" refused: not a hexadecimal number"},
    {.name = "PowerBeyondAByte",
     .widget = "hubcmaxpowerbus",
     .value = "100",
     .pokes = {},
     .pre = {},
     .failAt = 0,
     .lastError = HUB_ERR_OUT_OF_RANGE,
     .logLine = "widget hubcmaxpowerbus, value \"100\" refused: does not fit its field"},
    {.name = "MappingBeyondANibble",
     .widget = "port3mapping",
     .value = "10",
     .pokes = {},
     .pre = {},
     .failAt = 0,
     .lastError = HUB_ERR_OUT_OF_RANGE,
     .logLine = "widget port3mapping, value \"10\" refused: does not fit its field"},
};

class Qhb32xxRuleFailures : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Qhb32xxRuleFailures, FailedLoggedWithALastError) {
    const RefusedCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            const uint8_t index = OpenBenchHub(kQhb3298);
            ASSERT_NE(index, 255);
            Apply(kQhb3298, c.pokes);
            // Builds a new frame and state on each call, since a fault case runs it twice and the
            // second run must not find slots, requests or decisions of the first.
            auto apply = [&] {
                Frame f(index, kLogName);
                Qhb32xxState s;
                s.connectionKind = HUB_CONNECTION_WINUSB;
                // Runs after the connection kind is set, so a case could still override it.
                if (c.pre) c.pre(s);
                return Qhb32xxSpecialWidget(f, s, c.widget, c.value);
            };
            // For a fault case the helper runs the rule once by itself, and the call after this
            // block is the one that meets the failing read. With failAt at 0 the rule runs a
            // single time.
            if (c.failAt) {
                ASSERT_TRUE(FailFirstReadAt(kQhb3298, c.failAt, apply));
            }
            EXPECT_EQ(apply(), Rule::Failed);
            // The error has to be readable through the public call for the hub index, after the
            // frame that met it is gone.
            EXPECT_EQ(GetL3Services().GetTlvnUsbLastErr(index), c.lastError);
        },
        OtpBench(Qhb3298OnWinUsb));
    HF2_EXPECT_CHILD_PASSES(r.child);
    // The result and the code alone do not say which widget was at fault; for a refused value the
    // line names the widget, its value and the reason.
    EXPECT_TRUE(Contains(r.log, c.logLine)) << r.log;
}

INSTANTIATE_TEST_SUITE_P(Reads, Qhb32xxRuleFailures, ::testing::ValuesIn(kRefused), hf2test::CaseName());

}  // namespace
