// Opening hubs through the service object on the default bench's WinUSB road: the part identified,
// family, product number and widget table set; a closed hub whose controller went away; a hub that
// comes back under another index after its controller was switched on; and the direct open of the
// hub access layer reporting to the service object, whose release frees each handle once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/standin.h"
#include "sim/bench/Bench.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/L3Services.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubaccess/VsmBench.h"
#include "tests/hubservices/ServiceBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// The index of the hub with this product ID after the last enumeration.
uint8_t IndexOfPid(uint16_t pid) {
    auto& s = GetL3Services();
    for (uint32_t i = 0; i < s.hubCount; ++i)
        if (GetHubInstance()->GetHubRecord(static_cast<uint8_t>(i))->wProductId == pid) return static_cast<uint8_t>(i);
    ADD_FAILURE() << "no hub with PID " << pid;
    return 0;
}

// The topology node of a model: its hub node, or the hub controller function below it.
sim::usb::NodeId NodeOf(const std::string& model, bool hub) {
    const auto& t = sim::Current().usb;
    for (sim::usb::NodeId n = 1; n <= t.Size(); ++n)
        if (t.At(n).model == model && t.At(n).IsHub() == hub) return n;
    ADD_FAILURE() << "no node for " << model;
    return 0;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string Printf(const char* format, int a, const char* b = "") {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

struct OpenCase {
    const char* name;
    uint16_t pid;  // of the hub node
    int index;     // its place in the default bench's hub list
    const char* part;
    uint32_t family;
    uint16_t productNumber;
    const char* widgetKey;  // a key of the family's widget table
    const char* otherKey;   // a key only another family has
};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }
class OpenWinUsbRoad : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenWinUsbRoad, IdentifiesThePartWithoutWaitingAndOpensAgainAfterClose) {
    const OpenCase c = GetParam();
    const int index = c.index;
    auto run = RunWithLog(
        [&] {
            auto& s = GetL3Services();
            std::vector<std::string> hubs;
            s.get_usb_hubs(hubs);
            ASSERT_EQ(IndexOfPid(c.pid), index);
            const uint64_t before = sim::Current().clock.NowMs();
            g_HubEnabledViaFilter = 1;  // left by an earlier open
            ASSERT_TRUE(s.TlvnUsbOpen(index, true, 0));
            EXPECT_EQ(sim::Current().clock.NowMs(), before) << "no enumeration, no sleep";

            const HubRecord& r = *GetHubInstance()->GetHubRecord(index);
            EXPECT_EQ(r.dwState, HUB_STATE_OPENED);
            EXPECT_EQ(r.dwConnectionKind, HUB_CONNECTION_WINUSB);
            EXPECT_NE(r.hWinUsb, nullptr);
            EXPECT_EQ(r.dwFamily, c.family);
            EXPECT_EQ(r.wProductNumber, c.productNumber);
            EXPECT_EQ(s.GetTlvnUsbLastErr(index), HUB_SUCCESS);
            EXPECT_EQ(s.m_CurrentPartName, c.part);
            EXPECT_EQ(g_HubOpenTimeout, 5000u);
            EXPECT_EQ(g_HubEnabledViaFilter, 0);
            EXPECT_EQ(g_LastOpenInstallFilter, 1);
            EXPECT_EQ(r.bFilterInstalled, 0);

            // The widget table is the family's.
            WidgetRegisterTable expected;
            BuildWidgetRegisterTable(static_cast<int>(c.family), expected);
            EXPECT_EQ(s.WidgetNameList, expected.WidgetNameList);
            EXPECT_EQ(s.WidgetAddressMap(), expected.WidgetAddressMap());
            EXPECT_TRUE(FindWidgetRegister(s, c.widgetKey).has_value());
            EXPECT_FALSE(FindWidgetRegister(s, c.otherKey).has_value());

            // Closed, it opens again; the install choice of the new open is kept.
            s.TlvnUsbClose(index);
            EXPECT_EQ(r.dwState, HUB_STATE_CLOSED);
            EXPECT_EQ(r.hWinUsb, nullptr);
            ASSERT_TRUE(s.TlvnUsbOpen(index, false, 2000));
            EXPECT_EQ(r.dwState, HUB_STATE_OPENED);
            EXPECT_EQ(g_HubOpenTimeout, 2000u);
            EXPECT_EQ(g_LastOpenInstallFilter, 0);
            EXPECT_FALSE(s.TlvnUsbOpen(index, false, 0)) << "already open";
            EXPECT_EQ(s.GetTlvnUsbLastErr(index), HUB_ERR_NOT_OPENED);
            s.release_all_hubs();
        },
        DefaultBench);
    HF2_EXPECT_CHILD_PASSES(run.child);
    const std::string& log = run.log;
    EXPECT_TRUE(Contains(log, " - Opening Hub Controller,Timeout 5000\n")) << log;
    EXPECT_TRUE(Contains(log, std::string(" - Auto sku identification ") + c.part + "\n")) << log;
    EXPECT_TRUE(Contains(log, Printf(" - CheckAndEnableUDC hubid(%d)  , sku:%s\n", index, c.part))) << log;
    EXPECT_EQ(Count(log, Printf(" - TlvnUsbOpen Success : hub index %d\n", index)), 2u) << log;
    EXPECT_TRUE(Contains(log, Printf(" - TlvnUsbOpen Failed: hub index %d,Device was not initialized\n", index)));
    EXPECT_EQ(Count(log, " - get_usb_hubs()\n"), 1u) << log;
    EXPECT_FALSE(Contains(log, "Enabling Hub Controller")) << log;
}

INSTANTIATE_TEST_SUITE_P(L3Services, OpenWinUsbRoad,
                         ::testing::Values(OpenCase{.name = "Qhb6398",
                                                    .pid = 0x6398,
                                                    .index = 0,
                                                    .part = "QHB6398",
                                                    .family = HUB_FAMILY_QHB6390,
                                                    .productNumber = 0x6398,
                                                    .widgetKey = "QHB6390_vid",
                                                    .otherKey = "QHB31XX_vid"},
                                           OpenCase{.name = "Qhb3198",
                                                    .pid = 0x6198,
                                                    .index = 1,
                                                    .part = "QHB3198",
                                                    .family = HUB_FAMILY_QHB31XX,
                                                    .productNumber = 0x3198,
                                                    .widgetKey = "QHB31XX_vid",
                                                    .otherKey = "QHB6390_vid"},
                                           OpenCase{.name = "Qhb6396",
                                                    .pid = 0x6396,
                                                    .index = 4,
                                                    .part = "QHB6396",
                                                    .family = HUB_FAMILY_QHB6390,
                                                    .productNumber = 0x6396,
                                                    .widgetKey = "QHB6390_vid",
                                                    .otherKey = "QHB31XX_vid"}),
                         hf2test::CaseName());

// A closed hub whose controller is gone goes the enable road; without the class filter that fails
// at once, the hub stays closed and says why; with its controller back it opens as before.
TEST(OpenWinUsbRoad, AClosedHubWhoseControllerIsGoneStaysClosed) {
    constexpr int index = 0;
    auto run = RunWithLog(
        [&] {
            auto& s = GetL3Services();
            std::vector<std::string> hubs;
            s.get_usb_hubs(hubs);
            ASSERT_EQ(IndexOfPid(0x6398), index);
            ASSERT_TRUE(s.TlvnUsbOpen(index, false, 0));
            s.TlvnUsbClose(index);
            const sim::usb::NodeId controller = NodeOf("qhb6398", false);
            sim::Current().usb.Unplug(controller);

            const HubRecord& r = *GetHubInstance()->GetHubRecord(index);
            const uint64_t before = sim::Current().clock.NowMs();
            EXPECT_FALSE(s.TlvnUsbOpen(index, false, 0));
            EXPECT_EQ(sim::Current().clock.NowMs(), before) << "no port to wait on, no hub to wait for";
            EXPECT_EQ(r.dwState, HUB_STATE_CLOSED);
            EXPECT_EQ(s.GetTlvnUsbLastErr(index), HUB_ERR_FILTER_NOT_ACTIVE);
            EXPECT_EQ(r.hWinUsb, nullptr);

            sim::Current().usb.Plug(controller);
            EXPECT_TRUE(s.TlvnUsbOpen(index, false, 0));
            EXPECT_EQ(r.dwState, HUB_STATE_OPENED);
            EXPECT_EQ(r.dwFamily, HUB_FAMILY_QHB6390);
        },
        DefaultBench);
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, Printf(" - Failed to Enable the Hub Controller Hubid:%d, Error : 0x0013\n", index)))
        << run.log;
    EXPECT_TRUE(Contains(run.log, Printf(" - TlvnUsbOpen Failed : hub index %d\n", index))) << run.log;
    EXPECT_FALSE(Contains(run.log, "Refresh Device list")) << run.log;
}

// A QHB6396 whose controller shows only once switched on through the class filter: the enable
// restarts the hub, another hub leaves meanwhile, and the hub is found again by its port chain
// under its new index, where it is opened and identified.
TEST(OpenWinUsbRoad, AHubThatComesBackUnderAnotherIndexIsFoundByItsPortChain) {
    TempDir bench;
    sim::WriteDefaultBench(bench.path());
    std::string json = ReadText(bench.File("bench.json"));
    const size_t hub = json.find("\"qhb6396\": {");
    const size_t road = json.find("\"road\": \"winusb\"", hub);
    ASSERT_NE(road, std::string::npos) << json;
    json.replace(road, 16, "\"road\": \"filter\"");
    const std::string node = "\"model\": \"qhb6396\"\n";
    const size_t at = json.find(node);
    ASSERT_NE(at, std::string::npos) << json;
    json.replace(at, node.size(), "\"model\": \"qhb6396\", \"present\": false\n");
    WriteText(bench.File("bench.json"), json);

    constexpr int asked = 4, found = 3;  // one hub before it leaves
    auto run = RunWithLog(
        [&] {
            auto& s = GetL3Services();
            std::vector<std::string> hubs;
            s.get_usb_hubs(hubs);
            ASSERT_EQ(IndexOfPid(0x6396), asked);
            const std::string chain = GetHubInstance()->GetHubRecord(asked)->szPortChain;
            // The QHB6398 listed before it is unplugged while the hub is being switched on.
            const sim::usb::NodeId other = NodeOf("qhb6398", true);
            sim::Current().clock.Schedule(100, [other] { sim::Current().usb.Unplug(other); });

            const uint64_t before = sim::Current().clock.NowMs();
            uint32_t opened = 0;
            ASSERT_TRUE(s.TlvnUsbOpen(asked, false, 0, &opened));
            EXPECT_LT(sim::Current().clock.NowMs() - before, 10000u);
            EXPECT_EQ(opened, static_cast<uint32_t>(found));

            ASSERT_EQ(IndexOfPid(0x6396), found);
            const HubRecord& r = *GetHubInstance()->GetHubRecord(found);
            EXPECT_EQ(r.dwState, HUB_STATE_OPENED);
            // The hub now at the asked index is another one: it is neither marked nor given anything.
            const HubRecord& atAsked = *GetHubInstance()->GetHubRecord(asked);
            EXPECT_NE(chain, atAsked.szPortChain);
            EXPECT_EQ(atAsked.dwState, HUB_STATE_FOUND);
            EXPECT_EQ(atAsked.hWinUsb, nullptr);
            EXPECT_EQ(chain, r.szPortChain);
            EXPECT_EQ(r.dwConnectionKind, HUB_CONNECTION_WINUSB);
            EXPECT_NE(r.hWinUsb, nullptr);
            EXPECT_EQ(r.dwFamily, HUB_FAMILY_QHB6390);
            EXPECT_EQ(r.wProductNumber, 0x6396);
            EXPECT_EQ(g_HubEnabledViaFilter, 1) << "its restarts go through the class filter";
            EXPECT_EQ(s.m_CurrentPartName, "QHB6396");
            EXPECT_TRUE(sim::Current().hubs.Find("qhb6396")->ControllerPresent());

            // Commands that care find it by its chain.
            char text[kPortChainTextSize] = {};
            std::snprintf(text, sizeof text, "%s", chain.c_str());
            uint32_t byChain = 255;
            ASSERT_TRUE(s.GetHubIndexOrPortChain(&byChain, text));
            EXPECT_EQ(byChain, found);
        },
        [&](sim::Machine& m) {
            LoadVsmBench(bench.path(), m);
            m.clock.SetStart({2024, 1, 2, 3, 4, 5, 0});
        });
    HF2_EXPECT_CHILD_PASSES(run.child);
    const std::string& log = run.log;
    EXPECT_TRUE(Contains(log, " - Enable Hub Controller VSM Command sent sucessfully\n")) << log;
    EXPECT_TRUE(Contains(log, " - Refresh Device list, Get all usb Hubs\n")) << log;
    EXPECT_TRUE(Contains(log, Printf(" - CheckAndEnableUDC hubid(%d)  , sku:%s\n", found, "QHB6396"))) << log;
    EXPECT_TRUE(Contains(log, Printf(" - TlvnUsbOpen Success : hub index %d\n", found))) << log;
    EXPECT_FALSE(Contains(log, Printf(" - TlvnUsbOpen Success : hub index %d\n", asked))) << log;
    EXPECT_FALSE(Contains(log, "TlvnUsbOpen Timeout time is exceeded")) << log;
}

// When the hub does not come back, the search runs out at the time-out and the open fails.
TEST(OpenWinUsbRoad, AHubThatDoesNotComeBackFailsAfterTheTimeOut) {
    TempDir bench;
    sim::WriteDefaultBench(bench.path());
    std::string json = ReadText(bench.File("bench.json"));
    const size_t road = json.find("\"road\": \"winusb\"", json.find("\"qhb6396\": {"));
    json.replace(road, 16, "\"road\": \"filter\"");
    const std::string node = "\"model\": \"qhb6396\"\n";
    json.replace(json.find(node), node.size(), "\"model\": \"qhb6396\", \"present\": false\n");
    WriteText(bench.File("bench.json"), json);

    auto run = RunWithLog(
        [&] {
            auto& s = GetL3Services();
            std::vector<std::string> hubs;
            s.get_usb_hubs(hubs);
            const uint8_t asked = IndexOfPid(0x6396);
            // Unplugged for good while it is off the bus after the restart (sent after the enable's
            // 900 ms wait that follows opening the filter device).
            const sim::usb::NodeId self = NodeOf("qhb6396", true);
            sim::Current().clock.Schedule(1200, [self] {
                sim::Current().usb.Unplug(self);
                sim::Current().usb.At(self).returning = false;
            });
            const uint64_t before = sim::Current().clock.NowMs();
            EXPECT_FALSE(s.TlvnUsbOpen(asked, false, 2000));
            const uint64_t waited = sim::Current().clock.NowMs() - before;
            EXPECT_GE(waited, 2500u);
            EXPECT_LT(waited, 2500u + 4000u);
            EXPECT_EQ(GetHubInstance()->GetHubRecord(asked)->dwState, HUB_STATE_FOUND);
        },
        [&](sim::Machine& m) {
            LoadVsmBench(bench.path(), m);
            m.clock.SetStart({2024, 1, 2, 3, 4, 5, 0});
        });
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, " - TlvnUsbOpen Timeout time is exceeded 2000 ms\n")) << run.log;
    EXPECT_TRUE(Contains(run.log, " - Opening Hub Controller failed\n")) << run.log;
}

// The direct open by device interface tells the service object the part it identified and the
// hub count it leaves.
TEST(OpenWinUsbRoad, TheDirectOpenReportsPartAndHubCountToTheServiceObject) {
    auto run = RunWithLog(
        [] {
            auto& s = GetL3Services();
            CHubClassVirtual& hubs = *GetHubInstance();
            const struct {
                uint16_t pid;
                const char* part;
            } cases[] = {{0x6390, "QHB6398"}, {0x6180, "QHB3198"}};
            for (const auto& c : cases) {
                s.m_CurrentPartName = "stale";
                s.hubCount = 17;
                ASSERT_EQ(hubs.HCEOpen(0x1D5C, c.pid, 0, 3000), 0) << c.part;
                EXPECT_EQ(s.m_CurrentPartName, c.part);
                EXPECT_GE(s.hubCount, 1u);
                EXPECT_EQ(s.hubCount, g_CmdFlags.hubsFound);
                EXPECT_EQ(s.hubCount, hubs.m_dwHubCount);
                EXPECT_EQ(s.GetTlvnUsbLastErr(0), HUB_SUCCESS) << "hub 0 is a valid index";
            }
            // Nothing matched: the earlier open's report stays, the counts say no hub.
            EXPECT_EQ(hubs.HCEOpen(0x1D5C, 0x7777, 0, 3000), -1);
            EXPECT_EQ(s.m_CurrentPartName, "QHB3198");
            EXPECT_EQ(g_CmdFlags.hubsFound, 0);
        },
        DefaultBench);
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// Releasing frees the WinUSB handle and files of every hub once, but leaves a handle that a device
// record of the direct open owns to that record.
TEST(OpenWinUsbRoad, ReleaseFreesEachHandleOnce) {
    auto run = RunWithLog(
        [] {
            auto& s = GetL3Services();
            std::vector<std::string> hubs;
            s.get_usb_hubs(hubs);
            const uint8_t a = IndexOfPid(0x6398), b = IndexOfPid(0x6198);
            ASSERT_TRUE(s.TlvnUsbOpen(a, false, 0));
            ASSERT_TRUE(s.TlvnUsbOpen(b, false, 0));
            CHubClassVirtual& access = *GetHubInstance();
            std::vector<HANDLE> handles;
            for (uint8_t i : {a, b}) {
                const HubRecord& r = *access.GetHubRecord(i);
                handles.insert(handles.end(), {r.hWinUsb, r.hHceFile, r.hHub});
            }
            for (HANDLE h : handles) ASSERT_NE(standin::Lookup(h), nullptr);
            s.release_all_hubs();
            for (HANDLE h : handles) EXPECT_EQ(standin::Lookup(h), nullptr) << "freed";
            for (uint8_t i : {a, b}) {
                const HubRecord& r = *access.GetHubRecord(i);
                EXPECT_EQ(r.hWinUsb, nullptr);
                EXPECT_EQ(r.hHceFile, nullptr);
                EXPECT_EQ(r.hHub, nullptr);
                EXPECT_EQ(r.dwState, HUB_STATE_OPENED);
            }
            s.release_all_hubs();  // nothing left to free
            s.TlvnUsbClose(a);

            // The direct open: hub 0 borrows the device record's interface handle.
            ASSERT_EQ(access.HCEOpen(0x1D5C, 0x6390, 0, 3000), 0);
            const WINUSB_INTERFACE_HANDLE owned = access.m_HceDevices[0].interfaces[0].hInterface;
            ASSERT_EQ(access.GetHubRecord(0)->hWinUsb, owned);
            s.release_all_hubs();
            EXPECT_EQ(access.GetHubRecord(0)->hWinUsb, nullptr);
            EXPECT_NE(standin::Lookup(owned), nullptr) << "the device record still owns it";
            EXPECT_EQ(access.m_HceDevices[0].interfaces[0].hInterface, owned);
            EXPECT_EQ(access.CloseHceDevice(&access.m_HceDevices[0]), TRUE);
            EXPECT_EQ(standin::Lookup(owned), nullptr);
        },
        DefaultBench);
    HF2_EXPECT_CHILD_PASSES(run.child);
}

}  // namespace
