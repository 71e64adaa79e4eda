// The USB tree walk end to end on topologies built in the test: tree text, records, port chains,
// the sort and its renumbering.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/hub/HcePort.h"
#include "src/HF2/hubaccess/usbtree/UsbTree.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubaccess/UsbBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;
using sim::usb::NodeId;

namespace {

// Another vendor's hub, a maker hub with its controller, and a maker hub that is listed only,
// with a maker hub below it.
struct SortFixture {
    // The ids stay 0 until Build has run, so a body that looks nodes up through them holds the
    // fixture by reference and reads it only after the machine has been filled.
    NodeId genHub = 0, hubA = 0, hubX = 0, hubB = 0;

    void Build(sim::Machine& m) {
        const NodeId root = AddSimController(m, "SimHC", 3);
        // GenHub sits on the first port, so the walk meets it before the maker hubs and the sort
        // has a record to move behind them.
        genHub = m.usb.AddHub(root, 1, HubSpec(0x3A5E, 0x5411, "GenHub", 0x0210));
        hubA = m.usb.AddHub(root, 2, HubSpec(0x1D5C, 0x6398, "HubA"));
        // FindHcePort has to report this port, 4, when it is asked through the handle kept in
        // HubA's record.
        m.usb.AddDevice(hubA, 4, DeviceSpec(0x1D5C, 0x6390, "HCE", 0xFF));
        // Product ID 6379 under the maker's vendor ID is what keeps HubX out of the table. HubB
        // below it is recorded all the same, so the walk has to descend through a hub it does not
        // record.
        hubX = m.usb.AddHub(root, 3, HubSpec(0x1D5C, 0x6379, "HubX"));
        hubB = m.usb.AddHub(hubX, 1, HubSpec(0x1D5C, 0x6394, "HubB"));
    }
};

// Each node takes two strings, its name and its ending, after the two heading lines. The lines
// keep walk order and only the number in the ending follows the sort: GenHub is listed first but
// carries Index:2, because both maker hubs move ahead of it. Nodes without a record end in a bare
// newline.
const std::vector<std::string> kSortedTree = {
    "MyComputer\n",        "- SimHC\n",
    " |->Port:1 : GenHub", " (Index:2 ,VID:3a5e,PID:5411)\n",
    " |->Port:2 : HubA",   " (Index:0 ,VID:1d5c,PID:6398)\n",
    " | |->Port:4 : HCE",  "\n",
    " |->Port:3 : HubX",   "\n",
    " | |->Port:1 : HubB", " (Index:1 ,VID:1d5c,PID:6394)\n",
};

TEST(UsbTree, MakerHubsFirstAndEveryLineShowsItsNewIndex) {
    SortFixture f;
    auto r = RunInChild(
        [&] {
            CHubClassVirtual* hubs = GetHubInstance();
            HubRecord* table = nullptr;
            // Five nodes hang below the root, but only GenHub, HubA and HubB are recorded. A wrong
            // count must stop the body here, since the loop below indexes the table up to entry 2.
            ASSERT_EQ(hubs->EnumerateHubs(&table), 3u);
            EXPECT_EQ(table, hubs->GetHubRecord(0));
            EXPECT_EQ(hubs->m_dwHubCount, 3u);
            EXPECT_EQ(g_CmdFlags.hubsFound, 3);
            EXPECT_EQ(GetUsbTreeLines(), kSortedTree);

            const auto& usb = sim::Current().usb;
            // The rows are in sorted order, while the walk met GenHub, HubA, HubB. Comparing the
            // whole row at each position catches a sort that moves some fields of a record and
            // leaves others behind.
            const struct {
                NodeId node;
                const char* chain;
                uint16_t vid, pid;
                uint32_t port;
            } expected[] = {{.node = f.hubA, .chain = "1-2", .vid = 0x1D5C, .pid = 0x6398, .port = 2},
                            {.node = f.hubB, .chain = "1-3-1", .vid = 0x1D5C, .pid = 0x6394, .port = 1},
                            {.node = f.genHub, .chain = "1-1", .vid = 0x3A5E, .pid = 0x5411, .port = 1}};
            for (int i = 0; i < 3; ++i) {
                const HubRecord& rec = table[i];
                SCOPED_TRACE(i);
                EXPECT_EQ(rec.bIndex, i);
                // The chain starts with the controller's number, counted from 1, followed by the
                // port at each level. HubB is on port 1 of HubX, which is on root port 3, hence
                // 1-3-1.
                EXPECT_STREQ(rec.szPortChain, expected[i].chain);
                EXPECT_EQ(rec.wVendorId, expected[i].vid);
                EXPECT_EQ(rec.wProductId, expected[i].pid);
                EXPECT_EQ(rec.wDeviceRelease, 0x0123);
                EXPECT_EQ(rec.bPortCount, 4);
                // This is the port on the direct parent, the last number of the chain: 1 for HubB,
                // not the root port 3 above it.
                EXPECT_EQ(rec.dwPortNumber, expected[i].port);
                EXPECT_EQ(rec.dwState, static_cast<uint32_t>(HUB_STATE_FOUND));
                // Path and instance ID are checked against the simulated node itself, so a record
                // that took its strings from a neighbouring hub would fail even where vendor and
                // product match.
                EXPECT_EQ(std::string(rec.szDevicePath), "\\\\.\\" + usb.HubName(expected[i].node));
                EXPECT_EQ(std::string(rec.szInstanceId), usb.At(expected[i].node).instanceId);
            }
            // The kept hub handle still reaches the hub: its controller is found on port 4.
            EXPECT_EQ(FindHcePort(table[0].hHub), 4u);
            // The entry after the last recorded hub must stay marked empty, although more hubs
            // were listed than recorded.
            EXPECT_EQ(table[3].dwState, static_cast<uint32_t>(HUB_STATE_EMPTY));
        },
        "", [&](sim::Machine& m) { f.Build(m); });
    HF2_EXPECT_CHILD_PASSES(r);
}

TEST(UsbTree, PortChainModeKeepsWalkOrderAndShowsChains) {
    SortFixture f;
    auto r = RunInChild(
        [] {
            // The mode is read during the walk, so it has to be set before EnumerateHubs. It
            // changes two things together: endings show the chain in place of the index, and the
            // records are not sorted.
            g_CmdFlags.portChainMode = 1;
            HubRecord* table = nullptr;
            ASSERT_EQ(GetHubInstance()->EnumerateHubs(&table), 3u);
            EXPECT_EQ(Joined(GetUsbTreeLines()),
                      "MyComputer\n"
                      "- SimHC\n"
                      " |->Port:1 : GenHub (PortChain:1-1 ,VID:3a5e,PID:5411)\n"
                      " |->Port:2 : HubA (PortChain:1-2 ,VID:1d5c,PID:6398)\n"
                      " | |->Port:4 : HCE\n"
                      " |->Port:3 : HubX\n"
                      " | |->Port:1 : HubB (PortChain:1-3-1 ,VID:1d5c,PID:6394)\n");
            // GenHub keeps entry 0 here, whereas the sorted walk of the same topology puts it at
            // entry 2.
            const char* chains[] = {"1-1", "1-2", "1-3-1"};
            for (int i = 0; i < 3; ++i) {
                EXPECT_STREQ(table[i].szPortChain, chains[i]);
                EXPECT_EQ(table[i].bIndex, i);
            }
        },
        "", [&](sim::Machine& m) { f.Build(m); });
    HF2_EXPECT_CHILD_PASSES(r);
}

TEST(UsbTree, PortChainEndingOfAMakerHubOnRootPortTwo) {
    auto r = RunInChild(
        [] {
            g_CmdFlags.portChainMode = 1;
            HubRecord* table = nullptr;
            ASSERT_EQ(GetHubInstance()->EnumerateHubs(&table), 1u);
            // The hub is the last node of the tree, so the last string is its ending alone; the
            // name is in the string before it.
            EXPECT_EQ(GetUsbTreeLines().back(), " (PortChain:1-2 ,VID:1d5c,PID:6398)\n");
        },
        "", [](sim::Machine& m) { m.usb.AddHub(AddSimController(m, "SimHC"), 2, HubSpec(0x1D5C, 0x6398, "Hub")); });
    HF2_EXPECT_CHILD_PASSES(r);
}

// A USB 3 hub with another below it: each is two hubs, on the USB 2.0 side and the SuperSpeed side.
TEST(UsbTree, Usb3HubsAreRecordedThroughTheirUsb2PartsOnly) {
    auto r = RunInChild(
        [] {
            HubRecord* table = nullptr;
            ASSERT_EQ(GetHubInstance()->EnumerateHubs(&table), 2u);
            // The walk goes depth first, so Hub2b is listed before port 5 of the root is reached.
            // The SuperSpeed parts get lines without an index and take no number from the others,
            // yet the disk below them is still listed.
            EXPECT_EQ(Joined(GetUsbTreeLines()),
                      "MyComputer\n"
                      "- SimHC\n"
                      " |->Port:1 : Hub2 (Index:0 ,VID:1d5c,PID:6198)\n"
                      " | |->Port:3 : Hub2b (Index:1 ,VID:1d5c,PID:6198)\n"
                      " |->Port:5 : HubSS\n"
                      " | |->Port:3 : HubSSb\n"
                      " | | |->Port:1 : Disk\n");
            // Both chains run through the USB 2.0 side. Through the SuperSpeed side the lower hub
            // would read 1-5-3.
            EXPECT_STREQ(table[0].szPortChain, "1-1");
            EXPECT_STREQ(table[1].szPortChain, "1-1-3");
        },
        "",
        [](sim::Machine& m) {
            const NodeId root = AddSimController(m, "SimHC", 8);
            const NodeId t1 = m.usb.AddHub(root, 1, HubSpec(0x1D5C, 0x6198, "Hub2", 0x0210));
            const NodeId t1ss = m.usb.AddHub(root, 5, HubSpec(0x1D5C, 0x6199, "HubSS", 0x0320));
            // The two sides are separate nodes on different root ports, 1 and 5. Only this link
            // makes them one physical hub, and it needs both nodes to exist.
            m.usb.LinkTwins(t1, t1ss);
            const NodeId t2 = m.usb.AddHub(t1, 3, HubSpec(0x1D5C, 0x6198, "Hub2b", 0x0210));
            const NodeId t2ss = m.usb.AddHub(t1ss, 3, HubSpec(0x1D5C, 0x6199, "HubSSb", 0x0300));
            m.usb.LinkTwins(t2, t2ss);
            auto disk = DeviceSpec(0x3A5E, 0x1001, "Disk");
            // The disk reports a USB 3 version because it hangs on the SuperSpeed side of the
            // lower hub.
            disk.descriptor.bcdUSB = 0x0320;
            m.usb.AddDevice(t2ss, 1, disk);
        });
    HF2_EXPECT_CHILD_PASSES(r);
}

TEST(UsbTree, ListedOnlyMakerHubsAreNotRecorded) {
    auto r = RunInChild(
        [] {
            HubRecord* table = nullptr;
            ASSERT_EQ(GetHubInstance()->EnumerateHubs(&table), 2u);
            // Of the four maker hubs with product IDs 6376 to 6379 only 6377 is recorded. The
            // fifth hub shares 6379 but has another vendor ID, which brings the count to 2.
            EXPECT_EQ(table[0].wProductId, 0x6377);
            EXPECT_EQ(table[1].wVendorId, 0x3A5E);  // the product ID alone excludes nothing
            EXPECT_EQ(table[1].wProductId, 0x6379);
        },
        "",
        [](sim::Machine& m) {
            const NodeId root = AddSimController(m, "SimHC", 5);
            const uint16_t pids[] = {0x6376, 0x6377, 0x6378, 0x6379};
            for (uint8_t i = 0; i < 4; ++i) m.usb.AddHub(root, i + 1, HubSpec(0x1D5C, pids[i], "Hub"));
            m.usb.AddHub(root, 5, HubSpec(0x3A5E, 0x6379, "Other"));
        });
    HF2_EXPECT_CHILD_PASSES(r);
}

// The locked controller is added first. If it used up a number, the hub on the open one would have
// the chain 2-2 instead of 1-2; the hub below the locked one is neither listed nor counted.
TEST(UsbTree, ControllerThatCannotBeOpenedGetsNoNumberAndNoLine) {
    auto r = RunInChild(
        [] {
            HubRecord* table = nullptr;
            ASSERT_EQ(GetHubInstance()->EnumerateHubs(&table), 1u);
            EXPECT_EQ(Joined(GetUsbTreeLines()), "MyComputer\n- Open\n |->Port:2 : H (Index:0 ,VID:1d5c,PID:6398)\n");
            EXPECT_STREQ(table[0].szPortChain, "1-2");
        },
        "",
        [](sim::Machine& m) {
            m.usb.AddHub(AddSimController(m, "Locked", 4, false), 1, HubSpec(0x1D5C, 0x6394, "Hidden"));
            m.usb.AddHub(AddSimController(m, "Open"), 2, HubSpec(0x1D5C, 0x6398, "H"));
        });
    HF2_EXPECT_CHILD_PASSES(r);
}

struct DetailFault {
    const char* name;
    int nth;  // calls: first controller's size query, its full request, second controller's size query
    uint32_t hubs;
    std::string tree;
};
void PrintTo(const DetailFault& c, std::ostream* os) { *os << c.name; }
class InterfaceDetailFaults : public ::testing::TestWithParam<DetailFault> {};

// A failed detail call ends the whole walk, unlike a controller that cannot be opened, which is
// skipped. With the second call failing, the second controller is not reached either, and the tree
// holds its heading alone.
TEST_P(InterfaceDetailFaults, EndTheWalkWithTheHubsFoundSoFar) {
    const DetailFault c = GetParam();
    auto r = RunInChild(
        [&] {
            HubRecord* table = nullptr;
            // The count is only expected, not asserted, because the tree is compared as well and
            // no table entry is read.
            EXPECT_EQ(GetHubInstance()->EnumerateHubs(&table), c.hubs);
            EXPECT_EQ(Joined(GetUsbTreeLines()), c.tree);
        },
        "",
        [&](sim::Machine& m) {
            m.usb.AddHub(AddSimController(m, "One"), 1, HubSpec(0x1D5C, 0x6398, "H1"));
            m.usb.AddHub(AddSimController(m, "Two"), 1, HubSpec(0x1D5C, 0x6394, "H2"));
            // The error must differ from ERROR_INSUFFICIENT_BUFFER, which the size query of this
            // API returns in normal use and a caller has to accept.
            m.faults.Add(sim::FailCall("SetupDiGetDeviceInterfaceDetailA", ERROR_GEN_FAILURE, c.nth));
        });
    HF2_EXPECT_CHILD_PASSES(r);
}

INSTANTIATE_TEST_SUITE_P(
    UsbTree, InterfaceDetailFaults,
    ::testing::Values(DetailFault{.name = "SizeQueryOfTheSecond",
                                  .nth = 3,
                                  .hubs = 1,
                                  .tree = "MyComputer\n- One\n |->Port:1 : H1 (Index:0 ,VID:1d5c,PID:6398)\n"},
                      DetailFault{.name = "FullRequestOfTheFirst", .nth = 2, .hubs = 0, .tree = "MyComputer\n"}),
    hf2test::CaseName());

// A device, a maker hub with a device below it, and a second maker hub.
struct IoctlFixture {
    // The mouse on port 1 comes before both hubs, so a fault that strikes the first request made
    // for a device hits the mouse and leaves the hubs whole.
    NodeId mouse = 0, hubA = 0, hubB = 0;
    void Build(sim::Machine& m) {
        const NodeId root = AddSimController(m, "SimHC", 3);
        mouse = m.usb.AddDevice(root, 1, DeviceSpec(0x3A5E, 0x2002, "Mouse"));
        hubA = m.usb.AddHub(root, 2, HubSpec(0x1D5C, 0x6398, "HubA"));
        m.usb.AddDevice(hubA, 1, DeviceSpec(0x3A5E, 0x3003, "Cam"));
        hubB = m.usb.AddHub(root, 3, HubSpec(0x1D5C, 0x6394, "HubB"));
    }
};

struct IoctlFault {
    const char* name;
    // The rule is a function because some faults name a hub by its instance ID, which exists only
    // once the fixture has been built on the machine of that run.
    std::function<sim::FaultRule(const sim::Machine&, const IoctlFixture&)> rule;
    uint32_t hubs;
    std::string tree;
};
void PrintTo(const IoctlFault& c, std::ostream* os) { *os << c.name; }
class FailingIoctls : public ::testing::TestWithParam<IoctlFault> {};

TEST_P(FailingIoctls, SkipWhatTheyConcernAndKeepTheLinesApart) {
    const IoctlFault& c = GetParam();
    IoctlFixture f;
    auto r = RunInChild(
        [&] {
            HubRecord* table = nullptr;
            EXPECT_EQ(GetHubInstance()->EnumerateHubs(&table), c.hubs);
            EXPECT_EQ(Joined(GetUsbTreeLines()), c.tree);
        },
        "",
        [&](sim::Machine& m) {
            f.Build(m);
            // Build must come first, as the rule looks up nodes by their ids. The case without a
            // fault has an empty function, and calling that would throw.
            if (c.rule) m.faults.Add(c.rule(m, f));
        });
    HF2_EXPECT_CHILD_PASSES(r);
}

const std::string kHead = "MyComputer\n- SimHC\n";
const std::string kMouse = " |->Port:1 : Mouse\n";
const std::string kHubA = " |->Port:2 : HubA (Index:0 ,VID:1d5c,PID:6398)\n | |->Port:1 : Cam\n";
// An unrecorded HubA also loses the line of the camera below it: the walk could not get into the
// hub, so nothing under it is listed. Its own line still needs the newline, or HubB's line would
// run into it.
const std::string kHubAUnrecorded = " |->Port:2 : HubA\n";
// Numbers are given only to recorded hubs, so HubB is 0 when HubA drops out and 1 when HubA is
// recorded.
const std::string kHubB0 = " |->Port:3 : HubB (Index:0 ,VID:1d5c,PID:6394)\n";
const std::string kHubB1 = " |->Port:3 : HubB (Index:1 ,VID:1d5c,PID:6394)\n";

// What a failure costs depends on what the request was for. Without a descriptor or driver key
// only the mouse's line goes. Without the controller's driver key just its name stays blank and
// everything below is listed. Without the root hub's name nothing below the controller can be
// reached, so no hub is found.
INSTANTIATE_TEST_SUITE_P(
    UsbTree, FailingIoctls,
    ::testing::Values(
        IoctlFault{.name = "None", .rule = nullptr, .hubs = 2, .tree = kHead + kMouse + kHubA + kHubB1},
        IoctlFault{.name = "ChildHubNodeInformation",
                   .rule =
                       [](const sim::Machine& m, const IoctlFixture& f) {
                           // The part after the @ limits the fault to this hub. HubB answers the
                           // same request and is recorded.
                           return sim::FailCall("IOCTL_USB_GET_NODE_INFORMATION@" + m.usb.At(f.hubA).instanceId);
                       },
                   .hubs = 1,
                   .tree = kHead + kMouse + kHubAUnrecorded + kHubB0},
        IoctlFault{.name = "ChildHubOpen",
                   .rule =
                       [](const sim::Machine& m, const IoctlFixture& f) {
                           return sim::FailCall("CreateFileA@" + m.usb.At(f.hubA).instanceId, ERROR_ACCESS_DENIED);
                       },
                   .hubs = 1,
                   .tree = kHead + kMouse + kHubAUnrecorded + kHubB0},
        IoctlFault{.name = "ChildHubName",
                   .rule = [](const sim::Machine&,
                              const IoctlFixture&) { return sim::FailCall("IOCTL_USB_GET_NODE_CONNECTION_NAME"); },
                   .hubs = 1,
                   .tree = kHead + kMouse + kHubAUnrecorded + kHubB0},
        IoctlFault{.name = "ShortDeviceDescriptor",
                   .rule =
                       [](const sim::Machine&, const IoctlFixture&) {
                           // The request header takes 12 bytes and a device descriptor 18, so 12 +
                           // 17 delivers all but the last byte. The call itself succeeds, and only
                           // a check of the returned length can notice.
                           return sim::ShortCall("IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION", 12 + 17);
                       },
                   .hubs = 2,
                   .tree = kHead + kHubA + kHubB1},
        IoctlFault{
            .name = "DriverKeySizeQuery",
            .rule = [](const sim::Machine&,
                       const IoctlFixture&) { return sim::FailCall("IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME"); },
            .hubs = 2,
            .tree = kHead + kHubA + kHubB1},
        IoctlFault{.name = "RootHubName",
                   .rule = [](const sim::Machine&,
                              const IoctlFixture&) { return sim::FailCall("IOCTL_USB_GET_ROOT_HUB_NAME"); },
                   .hubs = 0,
                   .tree = kHead},
        IoctlFault{.name = "ControllerDriverKey",
                   .rule = [](const sim::Machine&,
                              const IoctlFixture&) { return sim::FailCall("IOCTL_GET_HCD_DRIVERKEY_NAME"); },
                   .hubs = 2,
                   .tree = "MyComputer\n- \n" + kMouse + kHubA + kHubB1},
        IoctlFault{
            .name = "EveryRequest",
            .rule = [](const sim::Machine&, const IoctlFixture&) { return sim::FailCall("DeviceIoControl", 31, 0); },
            .hubs = 0,
            .tree = "MyComputer\n- \n"}),
    hf2test::CaseName());

// The device on port 1 leaves no trace, not even an empty line, and the walk goes on to port 2.
TEST(UsbTree, DeviceWithoutDriverGetsNoLine) {
    auto r = RunInChild(
        [] {
            HubRecord* table = nullptr;
            EXPECT_EQ(GetHubInstance()->EnumerateHubs(&table), 0u);
            EXPECT_EQ(Joined(GetUsbTreeLines()), "MyComputer\n- SimHC\n |->Port:2 : Pen\n");
        },
        "",
        [](sim::Machine& m) {
            const NodeId root = AddSimController(m, "SimHC");
            auto bare = DeviceSpec(0x3A5E, 0x1111, "Bare");
            bare.driverKey = "";
            m.usb.AddDevice(root, 1, bare);
            m.usb.AddDevice(root, 2, DeviceSpec(0x3A5E, 0x2222, "Pen"));
        });
    HF2_EXPECT_CHILD_PASSES(r);
}

TEST(UsbTree, MoreThanTwentyHubsFillTheTableAndAreAllListed) {
    auto run = RunWithLog(
        [] {
            HubRecord* table = nullptr;
            ASSERT_EQ(GetHubInstance()->EnumerateHubs(&table), 20u);
            const auto& lines = GetUsbTreeLines();
            // Two heading lines and two strings for each of the 25 hubs make 52, whether a hub is
            // recorded or not.
            ASSERT_EQ(lines.size(), 2u + 2 * 25);
            for (int i = 0; i < 25; ++i) {
                // The first ending is at position 3, after the two headings and the first hub's
                // name; hub 24 has its ending at 51, the last string.
                const std::string& ending = lines[3 + 2 * i];
                if (i < 20) {
                    char text[64];
                    // The index is decimal and the product ID is lower-case hex, so hub 10 reads
                    // Index:10 with PID:630a.
                    std::snprintf(text, sizeof text, " (Index:%d ,VID:1d5c,PID:%04x)\n", i, 0x6300 + i);
                    EXPECT_EQ(ending, text);
                    EXPECT_EQ(table[i].wProductId, 0x6300 + i);
                } else {
                    EXPECT_EQ(ending, "\n") << i;
                }
            }
        },
        [](sim::Machine& m) {
            const NodeId root = AddSimController(m, "SimHC", 25);
            // Product IDs run from 6300 to 6318 and stay below the listed-only ones from 6376 up,
            // so the size of the table is all that keeps a hub out.
            for (int i = 0; i < 25; ++i)
                m.usb.AddHub(root, static_cast<uint8_t>(i + 1),
                             HubSpec(0x1D5C, static_cast<uint16_t>(0x6300 + i), "H"));
        });
    HF2_EXPECT_CHILD_PASSES(run.child);
    const std::string full = "Hub table is full (20 hubs), further hubs are listed but not recorded";
    const auto first = run.log.find(full);
    EXPECT_NE(first, std::string::npos) << run.log;
    // Five hubs do not fit, yet the message may appear only once. If it is missing altogether,
    // first + 1 wraps to 0 and the search simply covers the whole log again.
    EXPECT_EQ(run.log.find(full, first + 1), std::string::npos) << run.log;
}

TEST(UsbTree, ByVendorZeroesTheRecordsAppendsLinesAndDoesNotSort) {
    SortFixture f;
    auto r = RunInChild(
        [] {
            CHubClassVirtual* hubs = GetHubInstance();
            HubRecord* table = nullptr;
            ASSERT_EQ(hubs->EnumerateHubs(&table), 3u);
            // This has to be a copy, because the second walk adds to the same list and the old
            // lines are compared afterwards.
            const auto sorted = GetUsbTreeLines();
            // Two records are marked by hand so that the zeroing shows; a fresh walk alone would
            // leave these fields looking the same either way.
            table[0].dwLastError = 9;
            table[1].bFilterInstalled = 1;
            // The count is still 3 although only GenHub has this vendor ID: the maker hubs are
            // recorded too.
            ASSERT_EQ(hubs->EnumerateHubsByVid(0x3A5E), 3u);
            EXPECT_EQ(hubs->m_dwHubCount, 3u);
            EXPECT_EQ(table[0].dwLastError, 0u);
            EXPECT_EQ(table[1].bFilterInstalled, 0);
            EXPECT_EQ(table[0].wVendorId, 0x3A5E);  // walk order
            const auto& lines = GetUsbTreeLines();
            // The first walk left 12 strings, so there must be 24 now. This is asserted because
            // the checks below index into both halves.
            ASSERT_EQ(lines.size(), 2 * sorted.size());
            EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + sorted.size()), sorted);
            // The second tree repeats the headings, so GenHub's ending is at 12 + 3 = 15. It reads
            // Index:0 there, while the first half still shows the sorted Index:2.
            EXPECT_EQ(lines[sorted.size() + 3], " (Index:0 ,VID:3a5e,PID:5411)\n");
        },
        "", [&](sim::Machine& m) { f.Build(m); });
    HF2_EXPECT_CHILD_PASSES(r);
}

// Records are moved along the cycles of their order: several cycles, hubs of one rank in walk
// order, every byte of a record going with it.
TEST(UsbTree, SortMovesWholeRecordsAndKeepsWalkOrderWithinARank) {
    // This test sorts in the test process itself, without a child, so the global state has to be
    // saved and put back for the tests that follow.
    const UsbTreeState saved = g_UsbTree;
    g_UsbTree.vendorList = {0x2222, 0x1111};  // the maker first, then these, unlisted vendors last
    // These records come from no walk and have no tree lines, so positions left by an earlier walk
    // must not be used for them.
    g_UsbTree.hubLinePos.clear();
    const uint16_t walkVids[] = {0x2222, 0x1D5C, 0x3333, 0x1111, 0x1D5C, 0x2222, 0x1111, 0x3333, 0x1D5C};
    constexpr uint32_t kCount = std::size(walkVids);
    std::vector<HubRecord> table(kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
        HubRecord& r = table[i];
        std::memset(static_cast<void*>(&r), 0, sizeof r);
        r.wVendorId = walkVids[i];
        r.bIndex = static_cast<uint8_t>(i);
        // Port number, chain and last path byte all encode the walk position, so each record can
        // be recognised after the move.
        r.dwPortNumber = i;
        std::snprintf(r.szPortChain, sizeof r.szPortChain, "1-%u", i);
        r.szDevicePath[sizeof r.szDevicePath - 1] = static_cast<char>('a' + i);  // the record's far end
    }
    SortAndRenumberHubs(table.data(), kCount);
    // The state is restored before the checks, so it is back whatever they find.
    g_UsbTree = saved;

    // Each entry is the walk position of the record that belongs there. The first cycle runs
    // through positions 0, 1, 4, 5 and 3, the second through 2, 8 and 7, and 6 stays where it is.
    const uint32_t expectedWalk[] = {1, 4, 8, 0, 5, 3, 6, 2, 7};  // two cycles and a record in place
    for (uint32_t i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        const HubRecord& r = table[i];
        const uint32_t w = expectedWalk[i];
        EXPECT_EQ(r.dwPortNumber, w);
        EXPECT_EQ(r.wVendorId, walkVids[w]);
        EXPECT_EQ(std::string(r.szPortChain), "1-" + std::to_string(w));
        EXPECT_EQ(r.szDevicePath[sizeof r.szDevicePath - 1], static_cast<char>('a' + w));
        // The index is the one field that must not travel with its record. Position 0 receives
        // walk record 1, with chain 1-1 and last byte b, but its index becomes 0.
        EXPECT_EQ(r.bIndex, i);
    }
}

}  // namespace
