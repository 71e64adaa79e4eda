// Finding a hub's controller: the port search with its product IDs, and the device-node lookups
// behind a port's driver key.
#include <gtest/gtest.h>

#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/hub/HcePort.h"
#include "src/HF2/hubaccess/usbtree/DevNode.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubaccess/UsbBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;
using sim::usb::NodeId;

namespace {

// The fixtures below give this class to the nodes a controller lookup should accept, and a
// different class to the keyboard functions it should pass by. A backslash and a four-digit
// instance number complete it to a driver key.
constexpr const char* kUsbDeviceClass = "{88BAE032-5A81-49F0-BC3D-A4FF138216D6}";

// One maker hub with a device of the given product ID on port 3; enumerates and searches.
struct PortCase {
    const char* name;
    uint16_t pid;
    // Empty means no settings file is written, so the search runs on its built-in IDs alone.
    std::string ini;
    // 0 stands for no controller found, which works because the ports count from 1.
    ULONG port;
};
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }
class HcePortSearch : public ::testing::TestWithParam<PortCase> {};

// The hub is listed first because FindHcePort needs the open handle from its record.
// HasHubController takes the hub's index instead, and has to agree with the port search in each
// case.
TEST_P(HcePortSearch, FindsThePortOfAListedProductId) {
    const PortCase c = GetParam();
    auto run = RunWithLog(
        [&] {
            HubRecord* table = nullptr;
            ASSERT_EQ(GetHubInstance()->EnumerateHubs(&table), 1u);
            EXPECT_EQ(FindHcePort(table[0].hHub), c.port);
            EXPECT_EQ(GetHubInstance()->HasHubController(0), c.port != 0);
        },
        [&](sim::Machine& m) {
            const NodeId hub = m.usb.AddHub(AddSimController(m, "SimHC"), 1, HubSpec(0x1D5C, 0x6398, "H"));
            // An unlisted device on port 1 and nothing on port 2 make the expected 3 a real port
            // number: a search that stopped at the first device, or counted devices instead of
            // ports, would answer 1 or 2.
            m.usb.AddDevice(hub, 1, DeviceSpec(0x3A5E, 0x1234, "Other"));
            // The vendor is not what makes a controller: only the product ID is compared.
            m.usb.AddDevice(hub, 3, DeviceSpec(0x3A5E, c.pid, "Candidate", 0xFF));
        },
        [&](TempDir& dir) {
            if (!c.ini.empty()) WriteText(dir.File("Hubforge2.ini"), c.ini);
        });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// The settings hold decimal numbers: 24976 is 0x6190 and 30583 is 0x7777. With HCE_PID1=24976 the
// first position changes from 0x6390 to 0x6190, so 0x6190 is found, 0x6390 no longer is, and
// 0x6280 further down still matches. In SixthKey five other entries come first, and the sixth must
// still be read.
INSTANTIATE_TEST_SUITE_P(
    HcePort, HcePortSearch,
    ::testing::Values(
        PortCase{.name = "BuiltIn6390", .pid = 0x6390, .ini = "", .port = 3},
        PortCase{.name = "BuiltIn6180", .pid = 0x6180, .ini = "", .port = 3},
        PortCase{.name = "BuiltIn618E", .pid = 0x618E, .ini = "", .port = 3},
        PortCase{.name = "BuiltIn618F", .pid = 0x618F, .ini = "", .port = 3},
        PortCase{.name = "BuiltIn6280", .pid = 0x6280, .ini = "", .port = 3},
        PortCase{.name = "NotListed", .pid = 0x6391, .ini = "", .port = 0},
        PortCase{.name = "FromSettings", .pid = 0x6190, .ini = "[HCE_DEV_INFO]\nHCE_PID1=24976\n", .port = 3},
        // A key takes the place of the built-in ID at its position.
        PortCase{.name = "ReplacedBuiltIn", .pid = 0x6390, .ini = "[HCE_DEV_INFO]\nHCE_PID1=24976\n", .port = 0},
        PortCase{.name = "OthersKept", .pid = 0x6280, .ini = "[HCE_DEV_INFO]\nHCE_PID1=24976\n", .port = 3},
        PortCase{.name = "SixthKey",
                 .pid = 0x7777,
                 .ini = "[HCE_DEV_INFO]\nA=1\nB=2\nC=3\nD=4\nE=5\nHCE_PID6=30583\n",
                 .port = 3}),
    hf2test::CaseName());

// Eleven keys with the values 1 to 11 are written. The list keeps the first ten in file order, so
// its last entry is 10 and the value 11 is dropped, while the log notes that there were more than
// five.
TEST(HcePort, ListFromSettingsStopsAtTenAndTakesThePidWord) {
    auto run = RunWithLog(
        [] {
            auto list = ReadHcePidList();
            ASSERT_EQ(list.size(), 10u);
            EXPECT_EQ(list[0], 1);
            EXPECT_EQ(list[9], 10);
        },
        {},
        [](TempDir& dir) {
            std::string ini = "[HCE_DEV_INFO]\n";
            for (int i = 1; i <= 11; ++i) ini += "HCE_PID" + std::to_string(i) + "=" + std::to_string(i) + "\n";
            WriteText(dir.File("Hubforge2.ini"), ini);
        });
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "More than five entry key found in the INI file"));

    // A second child without a settings file shows the other source: a value put in g_HcePidWord
    // before the list is read turns up as its last entry. Setting it in a child of its own keeps
    // it away from the ten-entry check above.
    auto word = RunInChild([] {
        g_HcePidWord = 0x6999;
        EXPECT_EQ(ReadHcePidList().back(), 0x6999);
    });
    HF2_EXPECT_CHILD_PASSES(word);
}

TEST(HcePort, NoHandleOrNoNodeInformationFindsNothing) {
    auto run = RunWithLog(
        [] {
            // A null handle gives the same 0 as a hub without a controller; only the log line
            // checked at the end tells the two apart.
            EXPECT_EQ(FindHcePort(nullptr), 0u);
            HubRecord* table = nullptr;
            ASSERT_EQ(GetHubInstance()->EnumerateHubs(&table), 1u);
            EXPECT_EQ(FindHcePort(table[0].hHub), 0u);
            EXPECT_FALSE(GetHubInstance()->HasHubController(1));  // beyond the hubs found
        },
        [](sim::Machine& m) {
            const NodeId hub = m.usb.AddHub(AddSimController(m, "SimHC"), 1, HubSpec(0x1D5C, 0x6398, "H"));
            // This device has a listed product ID, so the search would answer 2 if its request
            // went through. The 0 expected above therefore comes from the failed request alone.
            m.usb.AddDevice(hub, 2, DeviceSpec(0x1D5C, 0x6390, "HCE", 0xFF));
            // The walk asks twice (as the child, then walking it); the search's request fails.
            m.faults.Add(sim::FailCall("IOCTL_USB_GET_NODE_INFORMATION@" + m.usb.At(hub).instanceId, 31, 3));
        });
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "Invalid device handle\n"));
    EXPECT_TRUE(Contains(run.log, "Failed retriving node information\n"));
}

// A hub with a composite controller (a keyboard function, then the controller function), a plain
// controller, a composite device without a controller function, and one without functions beside
// a controller.
struct NodeFixture {
    // The ids stay 0 until Build has run. The tests capture the fixture by reference in both
    // lambdas, so the machine has to be built before the test body reads them.
    NodeId composite = 0, hceFunction = 0, plain = 0, noController = 0, childless = 0, neighbour = 0;
    void Build(sim::Machine& m) {
        const NodeId hub = m.usb.AddHub(AddSimController(m, "SimHC"), 1, HubSpec(0x1D5C, 0x6198, "H", 0x0210, 6));
        composite = m.usb.AddDevice(hub, 1, DeviceSpec(0x1D5C, 0x6180, "USB Composite Device", 0xEF));
        // The keyboard function goes in ahead of the controller function, so a lookup that simply
        // took the first child would return the wrong instance.
        m.usb.AddFunction(composite, FunctionSpec("Keys", "{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}\\0000"));
        hceFunction = m.usb.AddFunction(composite, FunctionSpec("HCE", std::string(kUsbDeviceClass) + "\\0007"));
        auto p = DeviceSpec(0x1D5C, 0x6390, "Plain", 0xFF);
        p.driverKey = std::string(kUsbDeviceClass) + "\\0008";
        plain = m.usb.AddDevice(hub, 2, p);
        // A listed product ID is not enough here: the only function below this device is a
        // keyboard, so the lookup has to come back empty.
        noController = m.usb.AddDevice(hub, 3, DeviceSpec(0x1D5C, 0x618F, "Composite", 0x00));
        m.usb.AddFunction(noController, FunctionSpec("Keys", "{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}\\0001"));
        childless = m.usb.AddDevice(hub, 4, DeviceSpec(0x1D5C, 0x6280, "Childless", 0xEF));
        auto n = DeviceSpec(0x1D5C, 0x6390, "Neighbour", 0xFF);
        n.driverKey = std::string(kUsbDeviceClass) + "\\0009";
        // Next to the childless device on the same hub and in the controller's class, this node is
        // what a lookup would wrongly return if it went on from a missing child to the device's
        // own siblings.
        neighbour = m.usb.AddDevice(hub, 5, n);
    }
};

TEST(DevNode, ControllerInstanceOfPlainAndCompositeDevices) {
    NodeFixture f;
    auto run = RunWithLog(
        [&] {
            const auto& usb = sim::Current().usb;
            auto key = [&](NodeId id) { return usb.At(id).driverKey; };
            // The second argument is the USB device class, and it decides where the lookup goes.
            // 0xEF and 0x00 send it to the functions below the device, while 0xFF takes the node
            // that owns the driver key.
            const char* id = FindHceInstance(key(f.composite).c_str(), 0xEF);
            ASSERT_NE(id, nullptr);
            EXPECT_EQ(std::string(id), usb.At(f.hceFunction).instanceId);
            id = FindHceInstance(key(f.plain).c_str(), 0xFF);
            ASSERT_NE(id, nullptr);
            EXPECT_EQ(std::string(id), usb.At(f.plain).instanceId);
            // Any other class gives the device itself, whatever its driver key.
            id = FindHceInstance(key(f.composite).c_str(), 0x09);
            ASSERT_NE(id, nullptr);
            EXPECT_EQ(std::string(id), usb.At(f.composite).instanceId);
            EXPECT_EQ(FindHceInstance(key(f.noController).c_str(), 0x00), nullptr);
            // Without functions of its own, the next device of the hub is not taken for its controller.
            EXPECT_EQ(FindHceInstance(key(f.childless).c_str(), 0xEF), nullptr);
            EXPECT_EQ(FindHceInstance("{88BAE032-5A81-49F0-BC3D-A4FF138216D6}\\9999", 0xFF), nullptr);
        },
        [&](sim::Machine& m) { f.Build(m); });
    HF2_EXPECT_CHILD_PASSES(run.child);
    // Stepping one character past each hit counts every occurrence. The unknown key looked up last
    // must not add a line, since that lookup has no node whose functions could be searched.
    size_t lines = 0;
    for (auto at = run.log.find("There are no sibling and child found"); at != std::string::npos;
         at = run.log.find("There are no sibling and child found", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u);  // the two composite devices without a controller function
}

TEST(DevNode, DriverKeyLookupIgnoresCaseAndReportsAMissingNode) {
    NodeFixture f;
    auto r = RunInChild(
        [&] {
            const auto& usb = sim::Current().usb;
            std::string id, description;
            std::string key = usb.At(f.plain).driverKey;
            // The cast to unsigned char is required: std::tolower is undefined for negative values
            // other than EOF, which a plain char can hold.
            for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(FindDeviceByDriverKey(key.c_str(), id, description), static_cast<CONFIGRET>(CR_SUCCESS));
            EXPECT_EQ(id, usb.At(f.plain).instanceId);
            EXPECT_EQ(description, "Plain");
            EXPECT_EQ(FindDeviceByDriverKey("{00000000-0000-0000-0000-000000000000}\\0000", id, description),
                      static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
        },
        "", [&](sim::Machine& m) { f.Build(m); });
    HF2_EXPECT_CHILD_PASSES(r);
}

}  // namespace
