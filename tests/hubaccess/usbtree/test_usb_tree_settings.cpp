// What the settings file changes in the tree walk: the vendor order of the sort, and the default
// bench as a whole.
#include <gtest/gtest.h>

#include "sim/bench/Bench.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/hub/HcePort.h"
#include "src/HF2/hubaccess/usbtree/UsbTree.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubaccess/UsbBench.h"

using namespace hf2test;
using sim::usb::NodeId;

namespace {

// Enumerates hubs on a simulated machine and checks how Hubforge2.ini steers the vendor order and
// the printed tree. Each test gives RunWithLog a body that runs in a child process, a function
// that builds the machine and, where settings matter, one that writes the INI file. The body walks
// the tree through EnumerateHubs first and only then looks at g_UsbTree, the table or the tree
// lines. Back in the parent, the child's verdict is checked before the log it left.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search resumes one character behind the start of the last match, not behind its end, so
    // overlapping matches count too: "aa" is found twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

void OneMakerHub(sim::Machine& m) { m.usb.AddHub(AddSimController(m, "SimHC"), 1, HubSpec(0x1D5C, 0x6398, "H")); }

TEST(UsbTreeSettings, WithoutASettingsFileTheDefaultsHold) {
    auto run = RunWithLog(
        [] {
            HubRecord* table = nullptr;
            EXPECT_EQ(GetHubInstance()->EnumerateHubs(&table), 1u);
            // Without an INI file the list holds the maker's vendor id alone.
            EXPECT_EQ(g_UsbTree.vendorList, (std::vector<uint16_t>{0x1D5C}));
            EXPECT_EQ(ReadHcePidList(), (std::vector<uint16_t>{0x6390, 0x6180, 0x618E, 0x618F, 0x6280, 0}));
        },
        OneMakerHub);
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "No valid key entry's present in the INI file"));
    EXPECT_FALSE(Contains(run.log, "More than five entry key found in the INI file"));
}

TEST(UsbTreeSettings, TwelveVendorKeysGiveTenVendorsAndOneLine) {
    auto run = RunWithLog(
        [] {
            HubRecord* table = nullptr;
            GetHubInstance()->EnumerateHubs(&table);
            std::vector<uint16_t> expected;
            // Gives 1001 to 1010. Keys 11 and 12 are dropped, and 0x1D5C is absent as well: the
            // file's vendors replace the default list instead of extending it.
            for (int i = 1; i <= 10; ++i) expected.push_back(static_cast<uint16_t>(1000 + i));
            EXPECT_EQ(g_UsbTree.vendorList, expected);
        },
        OneMakerHub,
        [](TempDir& dir) {
            std::string ini = "[HUB_VID_LIST]\n";
            // The ids are written in decimal and the key names count from 1, so the first line is
            // HUB_VID1=1001.
            for (int i = 1; i <= 12; ++i) ini += "HUB_VID" + std::to_string(i) + "=" + std::to_string(1000 + i) + "\n";
            WriteText(dir.File("Hubforge2.ini"), ini);
        });
    HF2_EXPECT_CHILD_PASSES(run.child);
    // Counted instead of merely looked for, because two surplus keys must still log one line, not
    // one each.
    EXPECT_EQ(Count(run.log, "More than five entry key found in the INI file"), 1u);
    EXPECT_FALSE(Contains(run.log, "No valid key entry's present in the INI file"));
}

// Walk order: vendor A (listed second), C (not listed), B (listed first), then the maker.
TEST(UsbTreeSettings, ListedVendorsFollowTheMakerInListOrder) {
    auto run = RunWithLog(
        [] {
            HubRecord* table = nullptr;
            // An assertion, since the loop below indexes four records and must not run on a
            // shorter table.
            ASSERT_EQ(GetHubInstance()->EnumerateHubs(&table), 4u);
            // 0x1D5C leads although the file does not list it and it sits on the last port. Then
            // come HUB_VID1 (11051 = 0x2B2B) and HUB_VID2 (14942 = 0x3A5E), and the unlisted
            // 0x4C4C closes the table.
            const uint16_t order[] = {0x1D5C, 0x2B2B, 0x3A5E, 0x4C4C};
            for (int i = 0; i < 4; ++i) EXPECT_EQ(table[i].wVendorId, order[i]) << i;
            // The lines stay in port order; only Index shows the sorted position. Hub A on port 1
            // therefore prints Index 2.
            EXPECT_EQ(Joined(GetUsbTreeLines()),
                      "MyComputer\n- SimHC\n"
                      " |->Port:1 : A (Index:2 ,VID:3a5e,PID:0001)\n"
                      " |->Port:2 : C (Index:3 ,VID:4c4c,PID:0002)\n"
                      " |->Port:3 : B (Index:1 ,VID:2b2b,PID:0003)\n"
                      " |->Port:4 : M (Index:0 ,VID:1d5c,PID:6398)\n");
        },
        [](sim::Machine& m) {
            const NodeId root = AddSimController(m, "SimHC");
            m.usb.AddHub(root, 1, HubSpec(0x3A5E, 0x0001, "A"));
            m.usb.AddHub(root, 2, HubSpec(0x4C4C, 0x0002, "C"));
            m.usb.AddHub(root, 3, HubSpec(0x2B2B, 0x0003, "B"));
            m.usb.AddHub(root, 4, HubSpec(0x1D5C, 0x6398, "M"));
        },
        [](TempDir& dir) { WriteText(dir.File("Hubforge2.ini"), "[HUB_VID_LIST]\nHUB_VID1=11051\nHUB_VID2=14942\n"); });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

TEST(UsbTreeSettings, DefaultBenchEnumeratesToAPlausibleMachine) {
    // Must outlive the run: the machine builder captures it by reference and loads the bench from
    // its path.
    TempDir bench;
    sim::WriteDefaultBench(bench.path());
    auto run = RunWithLog(
        [] {
            CHubClassVirtual* hubs = GetHubInstance();
            HubRecord* table = nullptr;
            // The tree below shows eight hubs, but those on ports 6 and 7 carry no Index and are
            // not among the six records.
            ASSERT_EQ(hubs->EnumerateHubs(&table), 6u);
            EXPECT_EQ(Joined(GetUsbTreeLines()),
                      "MyComputer\n"
                      "- USB xHCI Compliant Host Controller\n"
                      " |->Port:1 : Generic USB Hub (Index:5 ,VID:3a5e,PID:5411)\n"
                      " | |->Port:2 : USB Input Device\n"
                      " |->Port:2 : Generic USB Hub (Index:0 ,VID:1d5c,PID:6398)\n"
                      " | |->Port:4 : QHB Hub Controller\n"
                      " |->Port:3 : Generic USB Hub (Index:1 ,VID:1d5c,PID:6198)\n"
                      " | |->Port:4 : USB Composite Device\n"
                      " |->Port:4 : Generic USB Hub (Index:2 ,VID:1d5c,PID:3391)\n"
                      " |->Port:5 : Generic USB Hub (Index:3 ,VID:1d5c,PID:3298)\n"
                      " |->Port:6 : Generic USB Hub\n"
                      " | |->Port:1 : Generic USB Hub (Index:4 ,VID:1d5c,PID:6396)\n"
                      " | | |->Port:4 : QHB Hub Controller\n"
                      " |->Port:7 : Generic SuperSpeed USB Hub\n"
                      " | |->Port:1 : USB Mass Storage Device\n"
                      " |->Port:8 : QEN12XX USB 3.0 Gigabit Ethernet Adapter\n");
            // In table order, not port order. "1-6-1" is the hub behind the hub on port 6, and
            // "1-1" comes last because its vendor 0x3A5E is not the maker's.
            const char* chains[] = {"1-2", "1-3", "1-4", "1-5", "1-6-1", "1-1"};
            // The controllers of the QHB3391 and QHB32XX hubs show only once enabled.
            const bool controller[] = {true, true, false, false, true, false};
            for (uint8_t i = 0; i < 6; ++i) {
                EXPECT_STREQ(table[i].szPortChain, chains[i]);
                // Takes the same index as the table. Index 1 answers true although the device on
                // its port 4 prints as a USB Composite Device, so the tree text alone does not
                // give the answer. The cast makes a failure print a number instead of a character.
                EXPECT_EQ(hubs->HasHubController(i), controller[i]) << int(i);
            }
        },
        [&](sim::Machine& m) { sim::LoadBench(bench.path(), m); });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

}  // namespace
