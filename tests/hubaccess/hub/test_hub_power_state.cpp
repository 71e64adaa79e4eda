// The low-power check of a hub: the most recent power state of its device among the present hubs.
#include <gtest/gtest.h>

#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/hub/HubPowerState.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubaccess/UsbBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;
using sim::usb::NodeId;

namespace {

struct PowerCase {
    const char* name;
    uint32_t state;
    int noMatch;
    int result;
    std::string logLine;  // empty: neither power line is written
};
void PrintTo(const PowerCase& c, std::ostream* os) { *os << c.name; }
class HubPowerStates : public ::testing::TestWithParam<PowerCase> {};

// Hub 0 after the sort is the maker hub on port 2; the other vendor's hub on port 1 comes first
// in the set of hubs and stays awake.
TEST_P(HubPowerStates, GiveOneForD1ToD3) {
    const PowerCase c = GetParam();
    auto run = RunWithLog(
        [&] {
            HubRecord* table = nullptr;
            ASSERT_EQ(GetHubInstance()->EnumerateHubs(&table), 2u);
            ASSERT_EQ(table[0].wVendorId, 0x1D5C);
            EXPECT_EQ(GetHubPowerState(0, c.noMatch), c.result);
        },
        [&](sim::Machine& m) {
            const NodeId root = AddSimController(m, "SimHC");
            m.usb.AddHub(root, 1, HubSpec(0x3A5E, 0x5411, "Other"));
            m.usb.At(m.usb.AddHub(root, 2, HubSpec(0x1D5C, 0x6398, "Maker"))).powerState = c.state;
        });
    HF2_EXPECT_CHILD_PASSES(run.child);
    if (c.logLine.empty()) {
        EXPECT_FALSE(Contains(run.log, "Device Power State"));
        EXPECT_FALSE(Contains(run.log, "Invalid Power Management Status value"));
    } else {
        EXPECT_TRUE(Contains(run.log, c.logLine)) << run.log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    HubPowerState, HubPowerStates,
    ::testing::Values(
        PowerCase{.name = "D0", .state = 1, .noMatch = 0, .result = 0, .logLine = ""},
        PowerCase{
            .name = "D1", .state = 2, .noMatch = 0, .result = 1, .logLine = "Device Power State : D1, HubIndex : 0"},
        PowerCase{
            .name = "D3", .state = 4, .noMatch = 0, .result = 1, .logLine = "Device Power State : D3, HubIndex : 0"},
        PowerCase{.name = "Unspecified",
                  .state = 0,
                  .noMatch = 0,
                  .result = 0,
                  .logLine = "Invalid Power Management Status value , HubIndex : 0"},
        PowerCase{.name = "BeyondD3",
                  .state = 5,
                  .noMatch = 0,
                  .result = 0,
                  .logLine = "Invalid Power Management Status value , HubIndex : 0"},
        PowerCase{.name = "NoMatchFlag", .state = 4, .noMatch = 1, .result = 0, .logLine = ""}),
    hf2test::CaseName());

// A hub in the set whose properties cannot be read is passed over; the sleeping hub after it is
// still found.
struct Unreadable {
    const char* name;
    std::function<void(sim::Machine&, NodeId first)> spoil;
};
void PrintTo(const Unreadable& c, std::ostream* os) { *os << c.name; }
class UnreadableHubs : public ::testing::TestWithParam<Unreadable> {};

TEST_P(UnreadableHubs, AreSkippedNotTheEndOfTheSearch) {
    const Unreadable c = GetParam();
    auto r = RunInChild(
        [] {
            HubRecord* table = nullptr;
            ASSERT_EQ(GetHubInstance()->EnumerateHubs(&table), 2u);
            EXPECT_EQ(GetHubPowerState(0, 0), 1);
        },
        "",
        [&](sim::Machine& m) {
            const NodeId root = AddSimController(m, "SimHC");
            const NodeId first = m.usb.AddHub(root, 1, HubSpec(0x3A5E, 0x5411, "Other"));
            m.usb.At(m.usb.AddHub(root, 2, HubSpec(0x1D5C, 0x6398, "Maker"))).powerState = 4;
            c.spoil(m, first);
        });
    HF2_EXPECT_CHILD_PASSES(r);
}

// Set order: the root hub, then the other vendor's hub, then the maker hub. Each read is a size
// query and a full request.
INSTANTIATE_TEST_SUITE_P(
    HubPowerState, UnreadableHubs,
    ::testing::Values(
        Unreadable{"NoDescription", [](sim::Machine& m, NodeId id) { m.usb.At(id).description = ""; }},
        Unreadable{"NoDriverKey", [](sim::Machine& m, NodeId id) { m.usb.At(id).driverKey = ""; }},
        Unreadable{
            "PropertyReadFails",
            [](sim::Machine& m, NodeId) { m.faults.Add(sim::FailCall("SetupDiGetDeviceRegistryPropertyA", 31, 6)); }},
        Unreadable{"InstanceIdFails",
                   [](sim::Machine& m, NodeId) { m.faults.Add(sim::FailCall("SetupDiGetDeviceInstanceIdA", 31, 3)); }},
        Unreadable{"EnumerationError",
                   [](sim::Machine& m, NodeId) { m.faults.Add(sim::FailCall("SetupDiEnumDeviceInfo", 31, 2)); }}),
    hf2test::CaseName());

TEST(HubPowerState, NoSetOfHubsGivesZero) {
    auto r = RunInChild(
        [] {
            HubRecord* table = nullptr;
            ASSERT_EQ(GetHubInstance()->EnumerateHubs(&table), 1u);
            EXPECT_EQ(GetHubPowerState(0, 0), 0);
        },
        "",
        [](sim::Machine& m) {
            m.usb.At(m.usb.AddHub(AddSimController(m, "SimHC"), 1, HubSpec(0x1D5C, 0x6398, "Maker"))).powerState = 4;
            // The walk lists host controllers, the check lists hubs.
            m.faults.Add(sim::FailCall("SetupDiGetClassDevsA", 31, 2));
        });
    HF2_EXPECT_CHILD_PASSES(r);
}

}  // namespace
