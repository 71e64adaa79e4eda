// Bench section "ethernet": adapter models, their memories and their place in the topology.
#include <gtest/gtest.h>

#include "tests/sim/BenchKit.h"
#include "tests/support/Checks.h"

using namespace hf2test;
using namespace benchkit;

namespace {

// Loads benches from a folder into a simulated machine and checks the adapters that come out, the
// texts with which bad input is refused, and the files a save leaves behind. The good path, the
// bad memory files and the save test share this bench; the bad adapters write small benches of
// their own. In it e1 sets most of its fields away from the defaults, while e2 leaves nearly all
// of them out, so the two show given and default values side by side. The sizes here are tied to
// the messages expected below: changing e1's 256 bytes of EEPROM breaks those cases.
const char* kEthernetBench = R"({
  "ethernet": {
    "e1": { "chipId": "0x1230", "chipIdLow": 3, "revision": "0x4110", "eeprom": 256, "speed": "full",
            "remoteWake": false, "multiFrame": false, "registers": { "0x0080": "0x40" },
            "statistics": [1, "0x2"], "usbPhyStatistics": [9],
            "phy": { "identifier": "0x8083", "model": 35, "revision": 2, "address": 7 },
            "partner": { "present": true, "abilities": 12, "pause": 1, "eee": 2, "master": true, "negotiationMs": 3000 },
            "units": { "phyReset": 5, "fifoReset": "never" },
            "keywords": { "DrvCmdMode": "2", "*JumboPacket": 9014 } },
    "e2": { "eeprom": 0, "endpoints": ["bulk-in", "bulk-in", "interrupt-in"] }
  },
  "usb": { "controllers": [ { "rootHub": { "bcdUSB": "0x0300", "ports": 4, "devices": [
    { "port": 2, "vid": "0x1D5C", "pid": "0x1230", "bcdUSB": "0x0210", "model": "e1" } ] } } ] }
})";

// The memory files lie beside bench.json and are named after the adapter's id, so they have to be
// written before LoadBench runs.
TEST(EthernetBench, LoadsAdaptersTheirMemoriesAndWiresThemToTheirNodes) {
    TempDir dir;
    WriteText(dir.File("bench.json"), kEthernetBench);
    Bytes eeprom(256, 0x00);
    // The first bytes are set because the adapter reads its EEPROM while loading: the 0x02 in byte
    // 1 must turn up in the low byte of register 0x11C.
    eeprom[0] = 0xA5;
    eeprom[1] = 0x02;
    WriteBytes(dir.File("e1.eeprom.bin"), eeprom);
    Bytes otp(512, 0);
    // One marked byte well inside the 512 shows that the file's contents were taken over, not just
    // its size.
    otp[100] = 0x7F;
    WriteBytes(dir.File("e1.otp.bin"), otp);
    sim::Machine m;
    sim::LoadBench(dir.path(), m);
    sim::QenDevice* e1 = m.ethernet.Find("e1");
    sim::QenDevice* e2 = m.ethernet.Find("e2");
    // Stops here if an id was not found, since the checks below dereference both pointers.
    ASSERT_TRUE(e1 && e2);
    // The chip id fills the upper 16 bits and chipIdLow the lower ones: 0x1230 << 16 | 3 =
    // 0x12300003.
    EXPECT_EQ(e1->ReadRegister(0x000), 0x12300003u);
    EXPECT_EQ(e1->ReadRegister(0x004), 0x4110u);
    EXPECT_EQ(e1->OtpPart().Which(), sim::Otp::Variant::Windowed);
    EXPECT_EQ(e1->OtpPart().Bytes()[100], 0x7F);
    EXPECT_EQ(e1->EepromPart().Size(), 256u);
    EXPECT_EQ(e1->ReadRegister(0x11C) & 0xFF, 0x02u) << "booted from the EEPROM";
    EXPECT_EQ(e1->ReadRegister(0x080), 0x40u);
    // The list mixes a plain number and a hexadecimal text, [1, "0x2"]; entry 1 is the text, read
    // as 2.
    EXPECT_EQ(e1->Config().statistics[1], 2u);
    EXPECT_EQ(e1->Config().usbPhyStatistics[0], 9u);
    EXPECT_EQ(e1->Speed(), sim::QenSpeed::Full);
    // The bench turns both remoteWake and multiFrame off, and no trait bit may remain set.
    EXPECT_EQ(e1->Traits(), 0u);
    // The ethernet section gives no bcdUSB. The value comes from the usb entry whose "model" is
    // "e1", so this also proves that the two were joined.
    EXPECT_EQ(e1->DeviceDescriptor().bcdUSB, 0x0210) << "the node's descriptor";
    EXPECT_NE(e1->PhyAt(7), nullptr);
    EXPECT_EQ(e1->MainPhy().Partner().negotiationMs, 3000u);
    EXPECT_EQ(e1->Config().units.phyReset, 5u);
    // Giving some unit times leaves the others alone: e1 sets phyReset and fifoReset, so macStop
    // keeps its 2, as phyReset does for e2 below.
    EXPECT_EQ(e1->Config().units.macStop, 2u) << "the default";
    EXPECT_EQ(e1->Config().units.fifoReset, sim::QenUnitTimes::kNever);
    EXPECT_EQ(e2->Config().units.phyReset, 2u);
    // The bench spells it DrvCmdMode, so this lookup in lower case shows that keyword names match
    // whatever their case. A JSON text stays a string, while the number given for *JumboPacket
    // becomes a dword.
    EXPECT_EQ(e1->Config().keywords.at("drvcmdmode").AsSz(), "2");
    EXPECT_EQ(e1->Config().keywords.at("*JumboPacket").type, sim::kRegDword);
    EXPECT_FALSE(e2->EepromPart().Fitted());
    // Entry 1 is the second bulk-in: the USB direction bit for IN plus endpoint number 2, 0x80 | 2
    // = 0x82.
    EXPECT_EQ(e2->Config().endpoints[1].address, 0x82);
    EXPECT_EQ(e2->Config().endpoints[2].type, sim::QenEndpoint::Type::Interrupt);

    // The node runs at the adapter's speed; unplugging it takes the adapter off the bus, and an
    // adapter that drops off unplugs its node.
    const sim::usb::NodeId node = m.usb.PresentInOrder().back();
    // Makes sure that the last node present is the adapter and not the root hub, before the steps
    // below unplug it.
    EXPECT_EQ(m.usb.At(node).model, "e1");
    EXPECT_EQ(m.usb.At(node).speed, 1);
    m.usb.Unplug(node);
    EXPECT_FALSE(e1->OnBus());
    // Plugged in again so that the next step starts with the adapter on the bus; otherwise the
    // node's absence at the end would prove nothing.
    m.usb.Plug(node);
    EXPECT_TRUE(e1->OnBus());
    // The rule is built by a lambda called on the spot, because FailCall gives an ordinary failure
    // and the action has to be changed to "gone" before the rule is added. The "@e1" ties it to
    // this adapter.
    m.faults.Add([] {
        sim::FaultRule r = sim::FailCall("qen:ctl@e1");
        r.action = "gone";
        return r;
    }());
    Bytes data(4);
    // The last two setup bytes are the length, low byte first: 04 00 asks for 4 bytes, which is
    // the size of the buffer.
    EXPECT_EQ(e1->Control(Bytes{0xC0, 0xA1, 0, 0, 0, 0, 4, 0}, data).status, sim::UsbStatus::Gone);
    EXPECT_FALSE(m.usb.IsPresent(node));
    // Looks at the last line of the transcript, so the unplugging that the fault sets off must not
    // log anything after the transfer.
    EXPECT_EQ(m.transcript.lines.back(), "qen e1 C0 A1 00 00 00 00 04 00 -> gone");
}

class BadEthernetMemories : public ::testing::TestWithParam<BadMemory> {};

// The bench itself is the one that loads in the test above, so a refusal can come only from the
// memory file of the case.
TEST_P(BadEthernetMemories, NameTheFile) { ExpectMemoryRefused(kEthernetBench, GetParam()); }

// Sizes are picked to be nearly right: 512 is a valid EEPROM size but not e1's, and 511 is one
// byte short of the OTP. The huge file is 4 << 20 = 4194304 bytes, and its message names the
// general limit of 512 instead of the adapter's own size.
INSTANTIATE_TEST_SUITE_P(
    Ethernet, BadEthernetMemories,
    ::testing::Values(BadMemory{.name = "EepromOfTheOtherSize",
                                .file = "e1.eeprom.bin",
                                .size = 512,
                                .message = "has 512 bytes; adapter \"e1\" has 256"},
                      BadMemory{.name = "EepromWhereNoneIsFitted",
                                .file = "e2.eeprom.bin",
                                .size = 256,
                                .message = "adapter \"e2\" has no EEPROM"},
                      BadMemory{.name = "ShortOtp",
                                .file = "e2.otp.bin",
                                .size = 511,
                                .message = "has 511 bytes; adapter \"e2\" has 512 bytes of OTP"},
                      BadMemory{.name = "EmptyOtp", .file = "e1.otp.bin", .size = 0, .message = "is empty"},
                      // Refused by its size, before it is read.
                      BadMemory{.name = "HugeEeprom",
                                .file = "e1.eeprom.bin",
                                .size = 4 << 20,
                                .message = "has 4194304 bytes; no such memory holds more than 512"}),
    hf2test::CaseName());

// Gives the inside of a JSON list: Zeros(3) is "0,0,0". The first zero is written before the loop,
// so the result is "0" even for n below 1. Zeros(48) makes a list one value too long.
std::string Zeros(int n) {
    std::string s = "0";
    for (int i = 1; i < n; ++i) s += ",0";
    return s;
}

// The adapter text is raw JSON and need not be an object, which lets a case put a bare 1 in its
// place. It is a std::string because one case is put together at run time.
struct BadAdapter {
    const char* name;
    std::string adapter;  // the body of adapter "x"
    std::string message;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of BadAdapter. Without it a failure would show the raw bytes of the struct.
void PrintTo(const BadAdapter& c, std::ostream* os) { *os << c.name; }

class BadAdapters : public ::testing::TestWithParam<BadAdapter> {};

// The prefix is added here, so a case's message starts right after the adapter's name; for a
// nested object that is its own name, as in "phy: field ...". The message may stop early: one
// chipId case gives the range, the next leaves it out.
TEST_P(BadAdapters, NameTheSectionTheAdapterAndTheField) {
    TempDir dir;
    WriteText(dir.File("bench.json"), "{\"ethernet\": {\"x\": " + GetParam().adapter + "}}");
    BENCH_EXPECT_SAYS(Refusal(dir.path(), dir.File("bench.json")),
                      "section \"ethernet\": adapter \"x\": " + GetParam().message);
}

// Many values sit just past a limit: 64 for a model up to 63, 32 for an address up to 31,
// 4294967296 = 2^32 for a 32-bit field. An EEPROM of 128 and one of 1024 get different messages,
// because 128 is within the range but not a size on the list. The identifier 0x13B5C has bit 16
// set.
INSTANTIATE_TEST_SUITE_P(
    Ethernet, BadAdapters,
    ::testing::Values(
        BadAdapter{"NotAnObject", "1", "must be an object"},
        BadAdapter{"ChipIdTooBig", R"({"chipId": "0x12070"})", "field \"chipId\" is out of range (0 to 65535)"},
        BadAdapter{"ChipIdNegative", R"({"chipId": -1})", "field \"chipId\" is out of range"},
        BadAdapter{"ChipIdText", R"({"chipId": "x1207"})", "field \"chipId\" must be a number"},
        BadAdapter{"RevisionTooBig", R"({"revision": 4294967296})", "field \"revision\" is out of range"},
        BadAdapter{"EepromSize", R"({"eeprom": 128})", "field \"eeprom\" must be 0, 256 or 512"},
        BadAdapter{"EepromBeyond", R"({"eeprom": 1024})", "field \"eeprom\" is out of range"},
        BadAdapter{"Speed", R"({"speed": "low"})", "field \"speed\" must be"},
        BadAdapter{"SpeedNumber", R"({"speed": 2})", "field \"speed\" has the wrong type"},
        BadAdapter{"RemoteWake", R"({"remoteWake": 1})", "field \"remoteWake\" has the wrong type"},
        BadAdapter{"Endpoint", R"({"endpoints": ["bulk-up"]})", "an endpoint must end in"},
        BadAdapter{"EndpointKind", R"({"endpoints": ["control-in"]})", "an endpoint must be"},
        BadAdapter{"EndpointsNotAList", R"({"endpoints": "bulk-in"})", "field \"endpoints\" must be a list"},
        BadAdapter{"RegisterUnaligned", R"({"registers": {"0x71": 1}})", "register address \"0x71\" is not"},
        BadAdapter{"RegisterBeyond", R"({"registers": {"0x10000": 1}})", "register address \"0x10000\" is out of"},
        BadAdapter{"RegisterValue", R"({"registers": {"0x70": 4294967296}})", "register value at \"0x70\" is out"},
        BadAdapter{"TooManyStatistics", "{\"statistics\": [" + Zeros(48) + "]}",
                   "field \"statistics\" has more than 47 values"},
        BadAdapter{"UsbPhyStatisticsCount", R"({"usbPhyStatistics": [0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})",
                   "field \"usbPhyStatistics\" has more than 16 values"},
        BadAdapter{"StatisticValue", R"({"statistics": [-1]})", "statistics value 0 is out of range"},
        BadAdapter{"PhyIdentifierBits", R"({"phy": {"identifier": "0x13B5C"}})",
                   "phy: field \"identifier\" has bits 16-17, which no PHY sets"},
        BadAdapter{"PhyModel", R"({"phy": {"model": 64}})", "phy: field \"model\" is out of range (0 to 63)"},
        BadAdapter{"PhyAddress", R"({"phy": {"address": 32}})", "phy: field \"address\" is out of range (0 to 31)"},
        BadAdapter{"PhyNotAnObject", R"({"phy": 1})", "field \"phy\" must be an object"},
        BadAdapter{"PartnerAbilities", R"({"partner": {"abilities": 32}})",
                   "partner: field \"abilities\" is out of range"},
        BadAdapter{"PartnerPresent", R"({"partner": {"present": "yes"}})",
                   "partner: field \"present\" has the wrong type"},
        BadAdapter{"PartnerTime", R"({"partner": {"negotiationMs": 4294967296}})", "partner: field \"negotiationMs\""},
        BadAdapter{"UnitTime", R"({"units": {"macStop": 1001}})", "units: field \"macStop\" is out of range"},
        BadAdapter{"UnitTimeText", R"({"units": {"fifoStop": "soon"}})", "units: field \"fifoStop\""},
        BadAdapter{"KeywordValue", R"({"keywords": {"MaxTCBs": true}})", "keyword \"MaxTCBs\" must be a text"},
        BadAdapter{"KeywordNegative", R"({"keywords": {"MaxTCBs": -1}})", "keyword \"MaxTCBs\" is out of range"},
        BadAdapter{"KeywordsNotAnObject", R"({"keywords": ["a"]})", "field \"keywords\" must be an object"}),
    hf2test::CaseName());

// Both bodies are empty objects, so the shared id is the one thing left to refuse. A usb entry
// names its model by id alone and could not tell the two apart.
TEST(EthernetBench, AnAdapterCannotShareItsIdWithAHub) {
    TempDir dir;
    WriteText(dir.File("bench.json"), R"({"hubs": {"x": {}}, "ethernet": {"x": {}}})");
    BENCH_EXPECT_SAYS(Refusal(dir.path(), dir.File("bench.json")), "adapter \"x\": a hub model has the same id");
}

TEST(EthernetBench, SavesOnlyTheMemoriesThatChanged) {
    TempDir dir;
    WriteText(dir.File("bench.json"), kEthernetBench);
    const std::string json = ReadText(dir.File("bench.json"));
    {
        // The machine lives in this block alone, so the checks after it see what reached the disk,
        // including anything its destruction might have written.
        sim::Machine m;
        sim::LoadBench(dir.path(), m);
        // Neither memory has a file yet, and a save with nothing changed must not create one.
        sim::SaveBench(m);
        EXPECT_FALSE(Exists(dir.File("e1.eeprom.bin")));
        EXPECT_FALSE(Exists(dir.File("e1.otp.bin")));
        m.ethernet.Find("e1")->OtpPart().Program(511, 0x80);
        sim::SaveBench(m);
        // The same adapter's OTP has just changed, so changes are tracked for each memory and not
        // for the adapter as a whole.
        EXPECT_FALSE(Exists(dir.File("e1.eeprom.bin")));
    }
    EXPECT_EQ(ReadText(dir.File("bench.json")), json);
    // Byte 511 is the last of the OTP, and at() throws if the file was written shorter than that.
    EXPECT_EQ(ReadBytes(dir.File("e1.otp.bin")).at(511), 0x80);
    sim::Machine again;
    sim::LoadBench(dir.path(), again);
    EXPECT_EQ(again.ethernet.Find("e1")->OtpPart().Bytes()[511], 0x80);
}

TEST(EthernetBench, DefaultBenchHasOneAdapterOnTheSuperSpeedRootHub) {
    TempDir dir;
    sim::WriteDefaultBench(dir.path());
    sim::Machine m;
    sim::LoadBench(dir.path(), m);
    ASSERT_EQ(m.ethernet.all.size(), 1u);
    // Taking the first entry is valid because the assertion above stops the test unless the map
    // holds exactly one.
    sim::QenDevice& a = *m.ethernet.all.begin()->second;
    // The shift drops the lower 16 bits, so the test fixes the chip id and leaves the low part of
    // the register open.
    EXPECT_EQ(a.ReadRegister(0) >> 16, 0x1200u);
    EXPECT_EQ(a.Speed(), sim::QenSpeed::Super);
    EXPECT_TRUE(a.OnBus());
    EXPECT_TRUE(a.EepromPart().Fitted());
    EXPECT_EQ(a.Config().keywords.at("DrvCmdMode").AsSz(), "2");
    EXPECT_EQ(a.DeviceDescriptor().idVendor, 0x1D5C);
    EXPECT_EQ(a.DeviceDescriptor().idProduct, 0x1200);
}

}  // namespace
