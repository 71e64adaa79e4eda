// The USB topology of the machine: places, names, devices leaving and coming back, and its bench
// section.
#include <gtest/gtest.h>

#include "sim/Machine.h"
#include "sim/bench/Bench.h"
#include "tests/sim/BenchKit.h"
#include "tests/support/Checks.h"
#include "tests/support/TestSupport.h"

using namespace hf2test;
using benchkit::Refusal;
using sim::usb::NodeId;
using sim::usb::NodeSpec;

namespace {

// Checks the tree of USB nodes, first built by hand and then loaded from and saved to a bench. The
// early tests build a few hubs in memory and ask for names, paths, ports and presence, with a
// clock where a device returns after a delay. The later ones write bench.json to a temporary
// directory and load it into a machine; those about saving change nodes, save, and load a second
// machine to see what lasted. Nodes are handled by NodeId, and a port lookup that finds nothing
// gives 0.
NodeSpec Spec(uint16_t vid, uint16_t pid, uint16_t bcdUSB = 0x0200) {
    NodeSpec s;
    s.descriptor.idVendor = vid;
    s.descriptor.idProduct = pid;
    s.descriptor.bcdUSB = bcdUSB;
    return s;
}

// A controller whose root hub carries one hub in two halves, the USB 2.0 part on port 1 and its
// SuperSpeed twin on port 5, with a device on port 2 of the USB 2.0 part. The tests below name
// these port numbers directly, so moving a node here changes what they expect.
struct Small {
    sim::usb::Topology t;
    NodeId hc, root, hub, device, ss;
    Small() {
        NodeSpec rootSpec = Spec(0, 0, 0x0300);
        // The twin sits on port 5, so the count is set here; a hub added without one, like the one
        // on port 1, gets 4 ports.
        rootSpec.ports = 6;
        hc = t.AddController({}, rootSpec);
        root = t.RootHub(hc);
        hub = t.AddHub(root, 1, Spec(0x1D5C, 0x6198, 0x0210));
        ss = t.AddHub(root, 5, Spec(0x1D5C, 0x6199, 0x0320));
        // Linking takes the IDs of both halves, so it comes after both were added.
        t.LinkTwins(hub, ss);
        device = t.AddDevice(hub, 2, Spec(0x1D5C, 0x6390));
    }
};

TEST(UsbTopology, NamesAndDefaultsFollowTheSystemsForms) {
    Small s;
    const auto& hub = s.t.At(s.hub);
    // rfind with a start of 0 can match only at the front, so a result of 0 means the ID begins
    // with this text.
    EXPECT_EQ(hub.instanceId.rfind("USB\\VID_1D5C&PID_6198\\", 0), 0u) << hub.instanceId;
    EXPECT_EQ(hub.instanceId.substr(hub.instanceId.size() - 2), "&1");
    EXPECT_EQ(hub.description, "Generic USB Hub");
    EXPECT_EQ(s.t.At(s.ss).description, "Generic SuperSpeed USB Hub");
    EXPECT_EQ(s.t.At(s.root).description, "USB Root Hub (USB 3.0)");
    EXPECT_EQ(s.t.At(s.hc).description, "USB xHCI Compliant Host Controller");
    EXPECT_EQ(hub.descriptor.deviceClass, 9);
    EXPECT_EQ(s.t.At(s.ss).speed, 3);
    // Driver keys are unique within their class.
    EXPECT_NE(hub.driverKey, s.t.At(s.device).driverKey);
    EXPECT_TRUE(StartsWith(hub.driverKey, std::string(sim::usb::kUsbClass) + "\\"));
    // Builds the expected name by hand: each backslash of the instance ID becomes '#', then '#'
    // and the hub interface class follow, so USB\A\1 would give USB#A#1#{f18a0e88-...}.
    std::string name = hub.instanceId;
    for (char& c : name)
        if (c == '\\') c = '#';
    EXPECT_EQ(s.t.HubName(s.hub), name + "#{f18a0e88-c30c-11d0-8815-00a0c906bed8}");
}

TEST(UsbTopology, PathsAreFoundIgnoringCaseWithEitherPrefix) {
    Small s;
    const std::string name = s.t.HubName(s.hub);
    for (const std::string& path : {"\\\\.\\" + name, "\\\\?\\" + sim::usb::UpperText(name), name}) {
        auto m = s.t.FindByPath(path);
        ASSERT_TRUE(m) << path;
        EXPECT_EQ(m->node, s.hub);
        EXPECT_EQ(m->interfaceClass, sim::usb::kHubInterface);
    }
    // A path that merely begins with a known name must not match: the whole length counts.
    EXPECT_FALSE(s.t.FindByPath("\\\\.\\" + name + "x"));
    EXPECT_EQ(s.t.FindByInstanceId(sim::usb::UpperText(s.t.At(s.device).instanceId)), s.device);
}

// Names are compared and hashed eight bytes a step: backslashes and case at every place within a
// step, names of every length around one, and a name set after the index was made.
TEST(UsbTopology, PathsOfEveryShapeAreFoundAndOnlyTheirOwn) {
    sim::usb::Topology t;
    NodeSpec rootSpec = Spec(0, 0, 0x0200);
    rootSpec.ports = 20;
    const NodeId root = t.RootHub(t.AddController({}, rootSpec));
    std::vector<NodeId> hubs;
    for (uint8_t port = 1; port <= 17; ++port) {
        NodeSpec s = Spec(0x1D5C, static_cast<uint16_t>(0x6100 + port));
        // A backslash at each offset within a step of eight, the IDs one longer each time.
        std::string id = std::string(port, 'q');
        // "USB\Hub" is 7 characters, so the backslash lands at 7 + port / 2: offset 7 for port 1,
        // 8 for port 2, up to 15 for port 17. That covers all eight places within a step, while
        // the whole instance ID grows from 8 to 24 characters.
        id[port / 2] = '\\';
        s.instanceId = "USB\\Hub" + id;
        hubs.push_back(t.AddHub(root, port, s));
    }
    for (const NodeId h : hubs) {
        const std::string name = t.HubName(h);
        for (const std::string& path : {name, "\\\\.\\" + sim::usb::UpperText(name), "\\\\?\\" + sim::Lower(name)}) {
            const auto m = t.FindByPath(path);
            ASSERT_TRUE(m) << path;
            EXPECT_EQ(m->node, h) << path;
        }
        std::string other = name;
        // Flipping the lowest bit gives a different character, not the same one in another case:
        // the 'H' of "Hub" becomes 'I'. A lookup that ignores case must still refuse it.
        other[name.find('#') + 1] ^= 1;  // one character of the instance ID
        EXPECT_FALSE(t.FindByPath(other)) << other;
        EXPECT_FALSE(t.FindByPath(name.substr(0, name.size() - 1))) << name;
    }
    // A backslash in the path is no '#' of the name.
    std::string slashed = t.HubName(hubs[0]);
    // Index 3 is the '#' right after "USB". Instance IDs have a backslash there, so a lookup that
    // treated the two characters as equal in the path would wrongly find the hub.
    slashed[3] = '\\';
    EXPECT_FALSE(t.FindByPath(slashed));
    // Renamed after the index was made: found by its new name, no longer by its old one.
    const std::string before = t.HubName(hubs[5]);
    // The new ID is written through the reference, and no later call tells the topology about it;
    // the next lookup has to notice by itself that its index no longer fits.
    t.At(hubs[5]).instanceId = "USB\\RENAMED\\0";
    EXPECT_FALSE(t.FindByPath(before));
    const auto renamed = t.FindByPath("usb#renamed#0#" + std::string(sim::usb::kHubInterface));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->node, hubs[5]);
}

TEST(UsbTopology, PortsAreCheckedWhenDevicesAreAdded) {
    Small s;
    EXPECT_THROW(s.t.AddDevice(s.hub, 2, Spec(1, 2)), std::invalid_argument);  // taken
    // Ports are numbered from 1, so 0 is refused like a number beyond the last port.
    EXPECT_THROW(s.t.AddDevice(s.hub, 0, Spec(1, 2)), std::invalid_argument);
    EXPECT_THROW(s.t.AddDevice(s.hub, 5, Spec(1, 2)), std::invalid_argument);     // 4 ports
    EXPECT_THROW(s.t.AddDevice(s.device, 1, Spec(1, 2)), std::invalid_argument);  // not a hub
    EXPECT_THROW(s.t.AddFunction(s.hub, {}), std::invalid_argument);
}

TEST(UsbTopology, AHubThatLeavesTakesItsTwinAndEverythingBelow) {
    Small s;
    // Read before the hub goes, to compare with the device's generation after its hub has come
    // back.
    const uint32_t generation = s.t.At(s.device).generation;
    s.t.Unplug(s.hub);
    EXPECT_FALSE(s.t.IsPresent(s.ss));
    EXPECT_FALSE(s.t.IsPresent(s.device));
    EXPECT_TRUE(s.t.At(s.device).present);  // attached to its hub, which is gone
    // Port lookups go by what is really reachable: the hub's own port is empty, and so is the
    // device's port below it, although the device's own flag is still set.
    EXPECT_EQ(s.t.OnPort(s.root, 1), 0u);
    EXPECT_EQ(s.t.OnPort(s.hub, 2), 0u);
    EXPECT_EQ(s.t.PresentInOrder(), (std::vector<NodeId>{s.t.Root(), s.hc, s.root}));
    s.t.Plug(s.hub);
    EXPECT_EQ(s.t.OnPort(s.hub, 2), s.device);
    // The order goes down before it goes across: the hub on port 1, the device below it, and only
    // then the twin on port 5. Plugging one half brought the other back as well.
    EXPECT_EQ(s.t.PresentInOrder(), (std::vector<NodeId>{s.t.Root(), s.hc, s.root, s.hub, s.device, s.ss}));
    EXPECT_GT(s.t.At(s.device).generation, generation);  // what was opened before does not reach it
}

TEST(UsbTopology, ADeviceComesBackWhenTheClockHasPassedItsDelay) {
    Small s;
    // Sets the state that ChangedSinceSaved compares with; the tree was built by hand, so there is
    // no load to do it.
    s.t.MarkSaved();
    sim::Clock clock;
    s.t.LeaveBus(s.device, 500, clock);
    EXPECT_EQ(s.t.OnPort(s.hub, 2), 0u);
    EXPECT_FALSE(s.t.ChangedSinceSaved());  // it is coming back
    // 499 of the 500 ms: still away. The single millisecond after it completes the delay and
    // brings the device back.
    clock.Advance(499);
    EXPECT_EQ(s.t.OnPort(s.hub, 2), 0u);
    clock.Advance(1);
    EXPECT_EQ(s.t.OnPort(s.hub, 2), s.device);
    // Unplugged for good in between: the return no longer happens.
    s.t.LeaveBus(s.device, 100, clock);
    s.t.Unplug(s.device);
    // The return was due 100 ms after leaving, so 200 ms passes it with room to spare; an unplug
    // must cancel the pending return, and unlike a passing absence it counts as a change.
    clock.Advance(200);
    EXPECT_EQ(s.t.OnPort(s.hub, 2), 0u);
    EXPECT_TRUE(s.t.ChangedSinceSaved());
}

// The first controller has no root hub; the second has a hub whose SuperSpeed half leaves out its
// vendor ID, USB version and port count, so that the load test can see what is filled in. Numbers
// appear both as plain JSON numbers and as "0x" strings, and one function starts absent.
const char* kTopologyBench = R"({
  "usb": { "controllers": [
    { "description": "Closed", "openable": false },
    { "rootHub": { "bcdUSB": "0x0300", "ports": 8, "devices": [
      { "port": 2, "vid": "0x1D5C", "pid": "0x6198", "bcdUSB": "0x0210", "class": 9, "model": "m1",
        "superSpeed": { "port": 6, "pid": "0x6199", "devices": [ { "port": 1, "vid": 1, "pid": 2 } ] },
        "devices": [
          { "port": 4, "vid": "0x1D5C", "pid": "0x6180", "class": 239, "model": "m1", "functions": [
            { "description": "HCE", "driverKey": "{88BAE032-5A81-49F0-BC3D-A4FF138216D6}\\0001",
              "interfaces": ["{7E2A5C91-D640-4F3B-8C17-A9E3B6D05F24}"] },
            { "description": "Other", "present": false } ] },
          { "port": 1, "vid": 3, "pid": 4, "driverKey": "", "power": 4, "instanceId": "USB\\VID_0003&PID_0004\\SN1" }
        ] }
    ] } }
  ] }
})";

TEST(UsbBench, LoadsControllersHubsTwinsAndFunctions) {
    TempDir dir;
    WriteText(dir.File("bench.json"), kTopologyBench);
    sim::Machine m;
    sim::LoadBench(dir.path(), m);
    auto& t = m.usb;
    ASSERT_EQ(t.Controllers().size(), 2u);
    EXPECT_FALSE(t.At(t.Controllers()[0]).openable);
    const NodeId root = t.RootHub(t.Controllers()[1]);
    const NodeId hub = t.OnPort(root, 2), ss = t.OnPort(root, 6);
    ASSERT_NE(hub, 0u);
    ASSERT_NE(ss, 0u);
    EXPECT_EQ(t.At(hub).twin, ss);
    // None of these three values is in the "superSpeed" object: the version falls back to 0x0300,
    // the vendor ID is that of the USB 2.0 half, and the port count is 4.
    EXPECT_EQ(t.At(ss).descriptor.bcdUSB, 0x0300);
    EXPECT_EQ(t.At(ss).descriptor.idVendor, 0x1D5C);
    EXPECT_EQ(t.At(ss).hub.ports, 4);
    EXPECT_EQ(t.At(hub).model, "m1");
    const NodeId composite = t.OnPort(hub, 4);
    ASSERT_EQ(t.At(composite).children.size(), 2u);
    const auto& hce = t.At(t.At(composite).children[0]);
    EXPECT_EQ(hce.interfaces, (std::vector<std::string>{"{7E2A5C91-D640-4F3B-8C17-A9E3B6D05F24}"}));
    // Both functions are children, but "Other" is marked absent, which leaves one.
    EXPECT_EQ(t.PresentChildren(composite).size(), 1u);
    const auto& plain = t.At(t.OnPort(hub, 1));
    EXPECT_EQ(plain.driverKey, "");
    EXPECT_EQ(plain.powerState, 4u);
    EXPECT_EQ(plain.instanceId, "USB\\VID_0003&PID_0004\\SN1");
    EXPECT_NE(t.OnPort(ss, 1), 0u);
    // Loading, with all the nodes it adds, must not itself count as a change, or every run would
    // rewrite the bench.
    EXPECT_FALSE(t.ChangedSinceSaved());
}

TEST(UsbBench, KeepsWhatARunChangedAndNothingElse) {
    TempDir dir;
    WriteText(dir.File("bench.json"), kTopologyBench);
    {
        sim::Machine m;
        sim::LoadBench(dir.path(), m);
        // The clock is not advanced afterwards, so the hub is still away when the bench is saved.
        m.usb.LeaveBus(m.usb.OnPort(m.usb.RootHub(m.usb.Controllers()[1]), 2), 1000, m.clock);
        sim::SaveBench(m);
    }
    EXPECT_EQ(ReadText(dir.File("bench.json")), kTopologyBench);  // a device on its way back is no change
    std::string hidden;
    {
        sim::Machine m;
        sim::LoadBench(dir.path(), m);
        const NodeId hub = m.usb.OnPort(m.usb.RootHub(m.usb.Controllers()[1]), 2);
        const NodeId other = m.usb.At(m.usb.OnPort(hub, 4)).children[1];
        // The bench gives this function no instance ID, so the one made at load is kept to find it
        // again after the reload.
        hidden = m.usb.At(other).instanceId;
        m.usb.Plug(other);
        m.usb.Unplug(m.usb.OnPort(hub, 1));
        sim::SaveBench(m);
    }
    sim::Machine again;
    sim::LoadBench(dir.path(), again);
    const NodeId hub = again.usb.OnPort(again.usb.RootHub(again.usb.Controllers()[1]), 2);
    // The unplugged device leaves its port empty, yet it is still in the saved bench: the last
    // check finds it by its ID with its power state intact.
    EXPECT_EQ(again.usb.OnPort(hub, 1), 0u);
    EXPECT_TRUE(again.usb.IsPresent(again.usb.FindByInstanceId(hidden)));
    EXPECT_EQ(again.usb.At(hub).twin, again.usb.OnPort(again.usb.RootHub(again.usb.Controllers()[1]), 6));
    EXPECT_EQ(again.usb.At(again.usb.FindByInstanceId("USB\\VID_0003&PID_0004\\SN1")).powerState, 4u);
}

struct BadUsb {
    const char* name;
    std::string usb;
    std::string message;
};
// GoogleTest finds this overload by argument type and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const BadUsb& c, std::ostream* os) { *os << c.name; }
class BadUsbBenches : public ::testing::TestWithParam<BadUsb> {};

// Places the case's text in the root hub's "devices" list. The error has to name both the section
// and the problem, so that someone with a long bench knows where to look.
TEST_P(BadUsbBenches, NameTheProblem) {
    TempDir dir;
    WriteText(dir.File("bench.json"),
              "{\"usb\": {\"controllers\": [{\"rootHub\": {\"devices\": [" + GetParam().usb + "]}}]}}");
    sim::Machine m;
    try {
        sim::LoadBench(dir.path(), m);
        FAIL() << "loaded";
    } catch (const sim::BenchError& e) {
        EXPECT_NE(std::string(e.what()).find("section \"usb\""), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// Several values sit just past a limit: 4294967296 is 2^32, one more than 32 bits hold, 256 is one
// beyond an 8-bit port, and 70000 exceeds the 65535 of a 16-bit ID. The blank and the sign check
// that a number in a string is read strictly, with nothing skipped in front.
INSTANTIATE_TEST_SUITE_P(
    UsbBench, BadUsbBenches,
    ::testing::Values(
        BadUsb{"NoPort", "{\"vid\": 1}", "needs its \"port\""},
        BadUsb{"PortTaken", "{\"port\": 1}, {\"port\": 1}", "is taken"},
        BadUsb{"PortBeyondTheHub", "{\"port\": 9}", "is not a port of"},
        BadUsb{"DevicesBelowADevice", "{\"port\": 1, \"devices\": []}", "must be a hub"},
        BadUsb{"NotANumber", "{\"port\": 1, \"vid\": \"0xZZ\"}", "field \"vid\" is not a number"},
        BadUsb{"OutOfRange", "{\"port\": 1, \"pid\": 70000}", "field \"pid\" is out of range"},
        BadUsb{"TwinOfNothing", "{\"port\": 1, \"class\": 9, \"twin\": \"USB\\\\NONE\"}", "\"twin\" names no hub"},
        BadUsb{"PortNegative", "{\"port\": -1}", "field \"port\" is out of range"},
        BadUsb{"PortWithABlank", "{\"port\": \" 1\"}", "field \"port\" is not a number"},
        BadUsb{"VidWithASign", "{\"port\": 1, \"vid\": \"+5\"}", "field \"vid\" is not a number"},
        BadUsb{"PowerBeyond32Bits", "{\"port\": 1, \"power\": 4294967296}", "field \"power\" is out of range"},
        BadUsb{"PortsFraction", "{\"port\": 1, \"class\": 9, \"ports\": 2.5}", "field \"ports\" must be a number"},
        BadUsb{"PresentNumber", "{\"port\": 1, \"present\": 1}", "field \"present\""},
        BadUsb{"NodeNotAnObject", "5", "a USB node must be an object"},
        BadUsb{"SuperSpeedPortOutOfRange", "{\"port\": 1, \"class\": 9, \"superSpeed\": {\"port\": 256}}",
               "field \"port\" is out of range"}),
    hf2test::CaseName());

// A chain of hubs, each on port 1 of the one above, as bench.json text.
std::string ChainBench(int tiers) {
    std::string chain;
    // Opens every tier first and closes them all afterwards, so each hub lies inside the "devices"
    // list of the one before; the innermost list stays empty.
    for (int i = 0; i < tiers; ++i) chain += "{\"port\": 1, \"class\": 9, \"ports\": 1, \"devices\": [";
    for (int i = 0; i < tiers; ++i) chain += "]}";
    return "{\"usb\": {\"controllers\": [{\"rootHub\": {\"ports\": 1, \"devices\": [" + chain + "]}}]}}";
}

int TiersBelow(const sim::usb::Topology& t, NodeId hub) {
    int tiers = 0;
    // Follows port 1 in a loop, not by recursion, so the depth of the chain costs no stack here.
    for (NodeId n = t.OnPort(hub, 1); n != 0; n = t.OnPort(n, 1)) ++tiers;
    return tiers;
}

// Far deeper than a real bus: the loader must not run out of stack, and a run that changes such a
// topology must be able to write it back.
TEST(UsbBench, ADeepChainOfHubsLoadsAndIsSavedBack) {
    // Each tier is an object within a list, two levels of nesting, so 4000 tiers make 8000 levels
    // plus the six around them.
    constexpr int kTiers = 4000;
    TempDir dir;
    WriteText(dir.File("bench.json"), ChainBench(kTiers));
    {
        sim::Machine m;
        sim::LoadBench(dir.path(), m);
        const NodeId root = m.usb.RootHub(m.usb.Controllers()[0]);
        ASSERT_EQ(TiersBelow(m.usb, root), kTiers);
        NodeId last = root;
        while (m.usb.OnPort(last, 1)) last = m.usb.OnPort(last, 1);
        // Gives the save something to write, at the deepest node, so the value survives only if
        // the whole chain is written and read back.
        m.usb.At(last).powerState = 4;
        sim::SaveBench(m);
    }
    // Written without indentation, which would grow with the square of the depth.
    EXPECT_LT(ReadText(dir.File("bench.json")).size(), 1000u * kTiers);
    sim::Machine again;
    sim::LoadBench(dir.path(), again);
    const NodeId root = again.usb.RootHub(again.usb.Controllers()[0]);
    ASSERT_EQ(TiersBelow(again.usb, root), kTiers);
    NodeId last = root;
    while (again.usb.OnPort(last, 1)) last = again.usb.OnPort(last, 1);
    EXPECT_EQ(again.usb.At(last).powerState, 4u);
}

TEST(UsbBench, AChainBeyondTheNestingLimitIsRefused) {
    TempDir dir;
    // 10000 tiers nest 20006 levels deep, against the 8006 of the chain that loads; the loader's
    // limit has to lie between the two.
    WriteText(dir.File("bench.json"), ChainBench(10000));
    BENCH_EXPECT_SAYS(Refusal(dir.path(), dir.File("bench.json")), "nests lists and objects deeper than");
}

// The order of a hub's entries is the order of instance IDs and driver keys: the USB 2.0 part's
// devices come before its SuperSpeed part, as in the file.
TEST(UsbBench, NodesAreAddedInTheOrderOfTheFile) {
    TempDir dir;
    // "superSpeed" stands before "devices" in this text, yet the device on port 3 of the USB 2.0
    // half is expected first: the order of the two keys does not decide.
    WriteText(dir.File("bench.json"), R"({"usb": {"controllers": [{"rootHub": {"ports": 4, "devices": [
      {"port": 1, "class": 9, "superSpeed": {"port": 2, "devices": [{"port": 1}]}, "devices": [{"port": 3}]},
      {"port": 3}]}}]}})");
    sim::Machine m;
    sim::LoadBench(dir.path(), m);
    const NodeId root = m.usb.RootHub(m.usb.Controllers()[0]);
    const NodeId usb2 = m.usb.OnPort(root, 1), ss = m.usb.OnPort(root, 2);
    ASSERT_NE(usb2, 0u);
    ASSERT_NE(ss, 0u);
    EXPECT_EQ(m.usb.At(usb2).twin, ss);
    // IDs rise as nodes are added, so comparing neighbours shows the order of adding. A lookup
    // that found nothing would give 0 and fail the comparison too.
    const NodeId order[] = {usb2, m.usb.OnPort(usb2, 3), ss, m.usb.OnPort(ss, 1), m.usb.OnPort(root, 3)};
    for (size_t i = 1; i < std::size(order); ++i) EXPECT_LT(order[i - 1], order[i]) << i;
    EXPECT_EQ(m.usb.At(ss).descriptor.bcdUSB, 0x0300);
}

TEST(UsbBench, DefaultBenchHasOneClosedAndOneOpenController) {
    TempDir dir;
    // The default goes through the ordinary loader, so this also checks that what is written there
    // can be read back.
    sim::WriteDefaultBench(dir.path());
    sim::Machine m;
    sim::LoadBench(dir.path(), m);
    ASSERT_EQ(m.usb.Controllers().size(), 2u);
    EXPECT_FALSE(m.usb.At(m.usb.Controllers()[0]).openable);
    EXPECT_TRUE(m.usb.At(m.usb.Controllers()[1]).openable);
}

}  // namespace
