// Indexes only from a whole walk of the USB tree, as a production line meets it: a listing that
// missed a hub or a host controller shows what it found, says so and fails; an index command
// refuses it; a device path goes on when its hub is in the list, under a controller that keeps its
// number; a device that is no hub and does not answer moves no index; a failed walk spoils no
// later one; and the hub opened must be the hub listed.
#include <gtest/gtest.h>

#include "tests/e2e/HubCommandBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

const std::string kIncomplete = "Hub list is incomplete: a USB hub could not be read, error 0x0004\n";
constexpr int kIncompleteCode = 4;
const char* const kModels[] = {"qhb6398", "qhb3198", "qhb3391", "qhb3298", "qhb6396"};

const std::string kXhci = "PCI\\VEN_1B73&DEV_1101\\XHCI";
const std::string kRootHub = "USB\\ROOT_HUB30\\XHCI";
// The other maker's hub on root port 1, and the input device on its port 2.
const std::string kOtherHub = "USB\\VID_3A5E&PID_5411\\OTHER";
const std::string kInputDevice = "USB\\VID_3A5E&PID_2002\\INPUT";

// The default bench with names the faults and changes can aim at, and v.cfg beside the program.
class WalkBench : public HubCommandBench {
public:
    WalkBench() {
        json["usb"]["controllers"][1]["instanceId"] = kXhci;
        RootHub()["instanceId"] = kRootHub;
        NameHubs(RootHub());
        RootHub()["devices"][0]["instanceId"] = kOtherHub;
        RootHub()["devices"][0]["devices"][0]["instanceId"] = kInputDevice;
        AddBytes("v.cfg", VidBlock(0x1234));
    }
    // Every hub of a model below this one by the model's instance ID.
    static void NameHubs(nlohmann::json& hub) {
        for (auto& d : hub["devices"]) {
            if (d.value("class", 0) != 9) continue;
            if (!d.value("model", "").empty()) d["instanceId"] = InstanceId(d["model"]);
            NameHubs(d);
        }
    }
    void Fault(const std::string& call, int nth, int error = 31) {
        json["faults"].push_back({{"call", call}, {"nth", nth}, {"error", error}});
    }
    // A second xHCI controller, listed after the first, with a hub like qhb6398 (model "far6398",
    // memories of its own) on its root hub's port 2.
    void AddSecondController() {
        json["usb"]["controllers"].push_back({{"description", "USB xHCI Compliant Host Controller"},
                                              {"instanceId", kXhci + "2"},
                                              {"rootHub",
                                               {{"bcdUSB", "0x0300"},
                                                {"ports", 4},
                                                {"instanceId", kRootHub + "2"},
                                                {"devices", nlohmann::json::array()}}}});
        AddCopyOn(json["usb"]["controllers"][2]["rootHub"], "qhb6398", "far6398", 2, true);
    }
    // qhb6398 shows its hub controller only once enabled through the filter driver: opening it
    // with "/iv" restarts it and lists the hubs again until it is back.
    void HideQhb6398Controller(int resetDelayMs) {
        json["hubs"]["qhb6398"]["road"] = "filter";
        json["hubs"]["qhb6398"]["resetDelayMs"] = resetDelayMs;
        HubNode("qhb6398")["devices"][0]["present"] = false;
    }
    void ChangeAt(int atMs, const std::string& unplug) {
        json["console"]["changes"].push_back({{"atMs", atMs}, {"unplug", {unplug}}});
    }
    bool Programmed(const std::string& model) const {
        const Bytes otp = Otp(model);
        return otp.size() > 2 && StartsWith(Bytes(otp.begin() + 2, otp.end()), VidBlock(0x1234));
    }
    // No hub of the bench, nor those named, has a byte burnt.
    void ExpectNothingBurnt(const std::vector<std::string>& more = {}) const {
        for (const char* m : kModels) EXPECT_TRUE(Unburnt(Otp(m))) << m;
        for (const auto& m : more) EXPECT_TRUE(Unburnt(Otp(m))) << m;
    }
};

// ---- A walk that missed something that may hold a hub -----------------------------------------

struct MissedCase {
    const char* name;
    std::string call;  // "": no fault, but a device on root port 9 that failed to enumerate
    int nth;
    int error;
};
void PrintTo(const MissedCase& c, std::ostream* os) { *os << c.name; }

class WalkMissedAHub : public ::testing::TestWithParam<MissedCase> {};

TEST_P(WalkMissedAHub, ListingsSaySoAndIndexCommandsRefuse) {
    const MissedCase& c = GetParam();
    WalkBench b;
    if (c.call.empty())
        b.RootHub()["failedPorts"] = {9};
    else
        b.Fault(c.call, c.nth, c.error);
    for (const char* listing : {"/l", "/lp"}) {
        const auto r = b.Run({listing});
        EXPECT_EQ(r.exitCode, kIncompleteCode) << listing << "\n" << r.out;
        EXPECT_EQ(r.out.rfind("MyComputer\n", 0), 0u) << listing << "\n" << r.out;
        EXPECT_TRUE(r.out.ends_with(kIncomplete)) << listing << "\n" << r.out;
    }
    auto r = b.Run({"/l", "/s"});
    EXPECT_EQ(r.exitCode, kIncompleteCode);
    EXPECT_EQ(r.out, "");
    r = b.Run({"/p", "v.cfg", "/id", "0"});
    EXPECT_EQ(r.exitCode, kIncompleteCode) << r.out;
    EXPECT_TRUE(r.out.ends_with(kIncomplete)) << r.out;
    b.ExpectNothingBurnt();
}

INSTANTIATE_TEST_SUITE_P(
    E2e, WalkMissedAHub,
    ::testing::Values(
        // The 4th: qhb6398's, so that qhb6198 would show as Index:0.
        MissedCase{.name = "HubNodeInformation", .call = "IOCTL_USB_GET_NODE_INFORMATION", .nth = 4, .error = 5},
        MissedCase{.name = "RootHubOpen", .call = "CreateFileA@" + kRootHub, .nth = 1, .error = 31},
        // The walk opens a hub on a port to record it, then again to walk its ports.
        MissedCase{.name = "ChildHubOpen",
                   .call = "CreateFileA@" + HubCommandBench::InstanceId("qhb6398"),
                   .nth = 1,
                   .error = 31},
        MissedCase{.name = "ChildHubOpenForItsPorts",
                   .call = "CreateFileA@" + HubCommandBench::InstanceId("qhb6398"),
                   .nth = 2,
                   .error = 31},
        // Root port 2: the hub driver's connection information tells that the device is a hub.
        MissedCase{.name = "HubDescriptor",
                   .call = "IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION@" + kRootHub,
                   .nth = 2,
                   .error = 31},
        MissedCase{.name = "ControllerOpen", .call = "CreateFileA@" + kXhci, .nth = 1, .error = 31},
        MissedCase{.name = "ControllerOpenWithoutReason", .call = "CreateFileA@" + kXhci, .nth = 1, .error = 0},
        // It may be a hub: nothing below it is known.
        MissedCase{.name = "DeviceFailedEnumeration", .call = "", .nth = 0, .error = 0}),
    hf2test::CaseName());

// ---- A host controller that failed to open once -----------------------------------------------

TEST(ControllerOpenFault, TheOtherControllersHubsKeepTheirChainsButNoIndex) {
    WalkBench b;
    b.AddSecondController();
    // A whole walk: the controller refused to the program (the bench's first) has no number.
    auto r = b.Run({"/lp"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "|->Port:2 : Generic USB Hub (PortChain:2-2 ,VID:1d5c,PID:6398)\n")) << r.out;

    b.Fault("CreateFileA@" + kXhci, 1);
    r = b.Run({"/lp"});
    EXPECT_EQ(r.exitCode, kIncompleteCode) << r.out;
    EXPECT_TRUE(Contains(r.out, "|->Port:2 : Generic USB Hub (PortChain:2-2 ,VID:1d5c,PID:6398)\n")) << r.out;
    EXPECT_TRUE(r.out.ends_with(kIncomplete)) << r.out;
    // Index 0 of this walk would be far6398, and chain 1-2 too if the controller lost its number.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/p", "v.cfg", "/id", "0"}, {"/p", "v.cfg", "/devpath", "1D5C/6398/1-2"}}) {
        r = b.Run(args);
        EXPECT_EQ(r.exitCode, kIncompleteCode) << args[2] << "\n" << r.out;
        EXPECT_TRUE(r.out.ends_with(kIncomplete)) << r.out;
        b.ExpectNothingBurnt({"far6398"});
    }
    // The chain of a hub the walk found names it whole.
    r = b.Run({"/p", "v.cfg", "/devpath", "1D5C/6398/2-2"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(r.out.ends_with("Device programmed successfully\n")) << r.out;
    EXPECT_TRUE(b.Programmed("far6398"));
    b.ExpectNothingBurnt();
}

// Refused once, a controller is asked again; refused always, it keeps no number, as ever.
TEST(ControllerOpenFault, ARefusalIsToldFromAPassingOneByAskingAgain) {
    WalkBench b;
    b.AddSecondController();
    b.Fault("CreateFileA@" + kXhci, 1, 5);
    auto r = b.Run({"/p", "v.cfg", "/id", "0"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(b.Programmed("qhb6398"));
    EXPECT_TRUE(Unburnt(b.Otp("far6398")));

    b.json["faults"] = nlohmann::json::array();
    b.Fault("CreateFileA@" + kXhci, 0, 5);
    r = b.Run({"/lp"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out,
              "MyComputer\n- USB xHCI Compliant Host Controller\n"
              " |->Port:2 : Generic USB Hub (PortChain:1-2 ,VID:1d5c,PID:6398)\n"
              " | |->Port:4 : QHB Hub Controller\n");
}

// ---- A device path on a walk that missed another hub ------------------------------------------

TEST(DevicePathOnIncompleteWalk, GoesOnWhenItsHubIsListedAndRefusesWhenNot) {
    WalkBench b;
    // qhb6396, below the hub on root port 6, cannot be opened.
    b.Fault("CreateFileA@" + HubCommandBench::InstanceId("qhb6396"), 0);
    auto r = b.Run({"/p", "v.cfg", "/devpath", "1D5C/6396/1-6-1"});
    EXPECT_EQ(r.exitCode, kIncompleteCode) << r.out;
    EXPECT_TRUE(r.out.ends_with(kIncomplete)) << r.out;
    b.ExpectNothingBurnt();
    r = b.Run({"/p", "v.cfg", "/devpath", "1D5C/6398/1-2"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(r.out.ends_with("Device programmed successfully\n")) << r.out;
    EXPECT_TRUE(b.Programmed("qhb6398"));
}

// ---- A device that is no hub and does not answer ----------------------------------------------

TEST(SilentDeviceThatIsNoHub, MovesNoIndexAndStopsNoCommand) {
    WalkBench b;
    // Every descriptor request to the other maker's hub fails: its ports hold an input device
    // and nothing else.
    b.Fault("IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION@" + kOtherHub, 0);
    auto r = b.Run({"/l"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_FALSE(Contains(r.out, "USB Input Device")) << r.out;
    EXPECT_TRUE(Contains(r.out, " |->Port:2 : Generic USB Hub (Index:0 ,VID:1d5c,PID:6398)\n")) << r.out;
    EXPECT_FALSE(Contains(r.out, kIncomplete)) << r.out;
    r = b.Run({"/p", "v.cfg", "/id", "0"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(b.Programmed("qhb6398"));
    r = b.Run({"/p", "v.cfg", "/devpath", "1D5C/6398/1-2"});
    EXPECT_EQ(r.exitCode, 0) << r.out;

    // Without the connection information nothing tells that the device is no hub.
    b.Fault("IOCTL_USB_GET_NODE_CONNECTION_INFORMATION@" + kOtherHub, 0);
    r = b.Run({"/l"});
    EXPECT_EQ(r.exitCode, kIncompleteCode) << r.out;
    EXPECT_TRUE(r.out.ends_with(kIncomplete)) << r.out;
}

// ---- The open's own listings ------------------------------------------------------------------

// The walks while qhb6398 restarts: the 1st lists for the index, the open's 2nd (500 ms on) finds
// the hub back after 200 ms but fails; the 3rd is whole. Each controller asks twice for its root
// hub's name (its length, then the name), and a writing command takes each answer twice.
TEST(OpenListsAgain, AFailedWalkSpoilsNoLaterWalk) {
    WalkBench b;
    b.HideQhb6398Controller(200);
    b.Fault("IOCTL_USB_GET_ROOT_HUB_NAME", 5);
    const auto r = b.Run({"/p", "v.cfg", "/id", "0", "/iv", "/d", "3000"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(r.out.ends_with("Device programmed successfully\n")) << r.out;
    EXPECT_TRUE(b.Programmed("qhb6398"));
    EXPECT_TRUE(Contains(b.Log(), "the hub list is incomplete")) << "the open's second walk was not faulted";
}

// The first controller leaves while qhb6398 restarts (the filter's install takes 3 s, the hub is
// then off the bus for 3 s): the second controller is then the first, and its hub far6398 has
// qhb6398's chain 1-2.
TEST(OpenListsAgain, AnotherHubAtTheListedChainIsRefused) {
    WalkBench b;
    b.AddSecondController();
    b.HideQhb6398Controller(3000);
    b.ChangeAt(4500, kXhci);
    const auto r = b.Run({"/p", "v.cfg", "/id", "0", "/iv", "/d", "3000"});
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_TRUE(r.out.ends_with("The hub opened is not the hub listed for index 0, error 0x0003\n")) << r.out;
    b.ExpectNothingBurnt({"far6398"});
}

// A hub listed before qhb6398 leaves while qhb6398 restarts: qhb6398 is found again at index 0
// instead of 1, and it is still the hub listed.
TEST(OpenListsAgain, TheListedHubFoundAtAnotherIndexIsProgrammed) {
    WalkBench b;
    // Below the other maker's hub, walked before root port 2: index 0.
    b.AddCopy("qhb6398", "early", 3, true);
    const nlohmann::json early = b.RootHub()["devices"].back();
    b.RootHub()["devices"].erase(b.RootHub()["devices"].size() - 1);
    b.RootHub()["devices"][0]["devices"].push_back(early);
    b.HideQhb6398Controller(3000);
    b.ChangeAt(4500, HubCommandBench::InstanceId("early"));
    const auto r = b.Run({"/p", "v.cfg", "/id", "1", "/iv", "/d", "3000"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(r.out.ends_with("Device programmed successfully\n")) << r.out;
    EXPECT_TRUE(b.Programmed("qhb6398"));
    EXPECT_TRUE(Unburnt(b.Otp("early")));
}

}  // namespace
