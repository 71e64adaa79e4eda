// The checks before a hub controller is enabled through the filter driver, and the class filter
// installed for the one device with its restart: results, last errors, marks and the tools run.
#include <gtest/gtest.h>

#include <functional>

#include "src/HF2/hubaccess/base/HostChecks.h"
#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/filter/CVsmAccessImpl.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/hub/HubControllerEnable.h"
#include "src/HF2/hubaccess/install/DeviceRestart.h"
#include "tests/hubaccess/DriverInstallProbe.h"
#include "tests/hubaccess/EnableBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

using Names = std::vector<std::string>;

// The file names of the tools that started, in order.
Names StartedTools() {
    // Calls that were recorded but did not start are left out. That is why FilterToolMissing
    // expects just sc.exe, although the filter tool was asked for too.
    Names out;
    for (const auto& c : sim::Current().tools.calls)
        if (c.started) out.push_back(sim::FileNameOf(c.call.program));
    return out;
}

// One run of EnableHubController: installFlag, setup and instanceId are what goes in, the rest is
// what must come out. The expected tools show how far the call got before it ended.
struct CheckCase {
    const char* name;
    uint8_t installFlag;
    // Runs after the hub has been added, so it can change the hub's node as well as the host and
    // the tools.
    std::function<void(sim::Machine&, const FilterHubNodes&)> setup;
    std::string instanceId;
    uint32_t result;
    uint32_t lastError;
    Names started;
    uint8_t mark;         // the filter-installed mark afterwards
    bool reachesHub;      // a filter request reached the hub
    const char* logLine;  // a line the log must hold; "" for none
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// The tools of a complete install in their order. sc.exe also runs in cases that install nothing,
// so it belongs to the check for the filter; the other two install it and restart the device.
const Names kInstall = {"sc.exe", "ClassFilterTool.exe", "devcon.exe"};
// For cases with nothing to prepare. The test calls setup without asking whether it is set, and an
// empty std::function would throw.
void Nothing(sim::Machine&, const FilterHubNodes&) {}

// Runs the cases given at the INSTANTIATE below, each in an installation and on a machine of its
// own, so an install or a tool override in one case does not reach the next.
class EnableChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(EnableChecks, EndWithTheirCodeAndLeaveTheMarkOnlyForAnInstallOfThisRun) {
    const CheckCase c = GetParam();
    Installation inst;
    auto r = RunInInstallation(
        inst,
        [&] {
            CHubClassVirtual* hubs = GetHubInstance();
            HubRecord* table = nullptr;
            ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
            // Fetched before the call and read after it, so the test counts on the record keeping
            // its place while the hub is enabled.
            HubRecord* rec = hubs->GetHubRecord(0);
            g_HubOpenTimeout = 5000;
            // Drops what the enumeration may have recorded, so that the list holds the tools of
            // EnableHubController alone.
            sim::Current().tools.calls.clear();
            // The code is returned and also kept in the record's dwLastError; a success must leave
            // 0 there.
            EXPECT_EQ(hubs->EnableHubController(0, c.installFlag), c.result);
            EXPECT_EQ(rec->dwLastError, c.lastError);
            EXPECT_EQ(rec->bFilterInstalled, c.mark);
            EXPECT_EQ(StartedTools(), c.started);
            EXPECT_EQ(!FilterLines().empty(), c.reachesHub);
        },
        [&](sim::Machine& m) {
            // The hub has to exist before setup runs, as setup is handed its nodes and HubInD3
            // changes one of them.
            const FilterHubNodes n = AddFilterRoadHub(m, FilterHubConfig(4), {}, c.instanceId);
            c.setup(m, n);
        });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    // The log comes back with the result of the run, so it is searched here, after the child has
    // ended.
    if (*c.logLine) {
        EXPECT_TRUE(Contains(r.log, c.logLine)) << c.logLine << "\n" << r.log;
    }
}

// Some cases differ in one detail only. An exit code of 3 is logged as 0x3, while a tool that is
// missing gives 0x6 and the same result, HUB_ERR_FILTER_INSTALL. With a quote or a line break in
// the instance ID the filter tool still runs and the mark is set, but the restart is refused
// before devcon starts. The result is then HUB_ERR_RESTART_NEEDED, as when devcon itself fails.
INSTANTIATE_TEST_SUITE_P(
    Enable, EnableChecks,
    ::testing::Values(
        CheckCase{.name = "HubInD3",
                  .installFlag = 1,
                  .setup = [](sim::Machine& m, const FilterHubNodes& n) { m.usb.At(n.hub).powerState = 4; },
                  .instanceId = kFilterHubInstance,
                  .result = HUB_ERR_LOW_POWER,
                  .lastError = HUB_ERR_LOW_POWER,
                  .started = {},
                  .mark = 0,
                  .reachesHub = false,
                  .logLine = "Enabling Hub Controller\n"},
        CheckCase{.name = "FilterNotActiveAndNoInstall",
                  .installFlag = 0,
                  .setup = Nothing,
                  .instanceId = kFilterHubInstance,
                  .result = HUB_ERR_FILTER_NOT_ACTIVE,
                  .lastError = HUB_ERR_FILTER_NOT_ACTIVE,
                  .started = {"sc.exe"},
                  .mark = 0,
                  .reachesHub = false,
                  .logLine = ""},
        CheckCase{.name = "NoAdministratorRights",
                  .installFlag = 1,
                  .setup = [](sim::Machine& m, const FilterHubNodes&) { m.host.admin = false; },
                  .instanceId = kFilterHubInstance,
                  .result = HUB_ERR_NO_ADMIN,
                  .lastError = HUB_ERR_NO_ADMIN,
                  .started = {"sc.exe"},
                  .mark = 0,
                  .reachesHub = false,
                  .logLine = "Filter Install Failed, Error code 0x0014\n"},
        CheckCase{.name = "FilterToolFails",
                  .installFlag = 1,
                  .setup = [](sim::Machine& m,
                              const FilterHubNodes&) { m.tools.overrides["ClassFilterTool.exe"].exitCode = 3; },
                  .instanceId = kFilterHubInstance,
                  .result = HUB_ERR_FILTER_INSTALL,
                  .lastError = HUB_ERR_FILTER_INSTALL,
                  .started = {"sc.exe", "ClassFilterTool.exe"},
                  .mark = 0,
                  .reachesHub = false,
                  .logLine = "Filter install failed 0x3\n"},
        CheckCase{.name = "FilterToolMissing",
                  .installFlag = 1,
                  .setup = [](sim::Machine& m,
                              const FilterHubNodes&) { m.tools.overrides["ClassFilterTool.exe"].missing = true; },
                  .instanceId = kFilterHubInstance,
                  .result = HUB_ERR_FILTER_INSTALL,
                  .lastError = HUB_ERR_FILTER_INSTALL,
                  .started = {"sc.exe"},
                  .mark = 0,
                  .reachesHub = false,
                  .logLine = "Filter install failed 0x6\n"},
        CheckCase{.name = "RestartFails",
                  .installFlag = 1,
                  .setup = [](sim::Machine& m, const FilterHubNodes&) { m.tools.overrides["devcon.exe"].exitCode = 1; },
                  .instanceId = kFilterHubInstance,
                  .result = HUB_ERR_RESTART_NEEDED,
                  .lastError = HUB_ERR_RESTART_NEEDED,
                  .started = kInstall,
                  .mark = 1,
                  .reachesHub = false,
                  .logLine = "Filter Install Failed, System required reboot\n"},
        CheckCase{.name = "InstanceIdWithAQuote",
                  .installFlag = 1,
                  .setup = Nothing,
                  .instanceId = "USB\\VID_1D5C&PID_6180\\5\" /r \"x",
                  .result = HUB_ERR_RESTART_NEEDED,
                  .lastError = HUB_ERR_RESTART_NEEDED,
                  .started = {"sc.exe", "ClassFilterTool.exe"},
                  .mark = 1,
                  .reachesHub = false,
                  .logLine = "Device restart refused"},
        CheckCase{.name = "InstanceIdWithALineBreak",
                  .installFlag = 1,
                  .setup = Nothing,
                  .instanceId = "USB\\VID_1D5C&PID_6180\\5&AB\n&0&1",
                  .result = HUB_ERR_RESTART_NEEDED,
                  .lastError = HUB_ERR_RESTART_NEEDED,
                  .started = {"sc.exe", "ClassFilterTool.exe"},
                  .mark = 1,
                  .reachesHub = false,
                  .logLine = "Device restart refused"},
        CheckCase{.name = "InstalledForTheDevice",
                  .installFlag = 1,
                  .setup = Nothing,
                  .instanceId = kFilterHubInstance,
                  .result = 0,
                  .lastError = 0,
                  .started = kInstall,
                  .mark = 1,
                  .reachesHub = true,
                  .logLine = "Filter Installation Passed\n"},
        CheckCase{.name = "FilterActiveInstallsNothing",
                  .installFlag = 1,
                  .setup = [](sim::Machine& m, const FilterHubNodes&) { InstallClassFilter(m); },
                  .instanceId = kFilterHubInstance,
                  .result = 0,
                  .lastError = 0,
                  .started = {"sc.exe"},
                  .mark = 0,
                  .reachesHub = true,
                  .logLine = "Enable Hub Controller VSM Command sent sucessfully\n"}),
    hf2test::CaseName());

// The tools run by their full paths in the tool folder, hidden; devcon gets the instance ID in
// quotes; the wait after the restart is half the open's time-out, at least 3000 ms.
TEST(InstallFilterForPid, RunsTheToolsOfTheToolFolderAndWaitsOnTheClock) {
    // Half of 5000 is 2500 and half of 2000 is 1000, both raised to 3000; half of 10000 is 5000
    // and is used as it is.
    for (const auto& [timeout, wait] : {std::pair<uint32_t, uint64_t>{5000, 3000}, {10000, 5000}, {2000, 3000}}) {
        // A new installation for each time-out, so each round starts with the filter not yet
        // installed.
        Installation inst;
        // The captures with an initializer copy the two structured bindings into variables of the
        // lambda, which also works where a compiler does not let a lambda capture a binding
        // itself.
        auto r = RunInInstallation(
            inst,
            [&, timeout = timeout, wait = wait] {
                CHubClassVirtual* hubs = GetHubInstance();
                HubRecord* table = nullptr;
                ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
                sim::Current().tools.calls.clear();
                // Must be set before the install, which works out its wait from it.
                g_HubOpenTimeout = timeout;
                const uint64_t start = NowMs();
                EXPECT_EQ(InstallFilterForPid(*hubs->GetHubRecord(0)), 0);
                // The comparison is exact, so in this call nothing but the wait may move the
                // clock: neither the tools nor the restart add time of their own.
                EXPECT_EQ(NowMs() - start, wait);
                EXPECT_EQ(hubs->GetHubRecord(0)->bFilterInstalled, 1);
                const std::string folder = inst.Win("Drivers\\VsmFilter\\64");
                // Each entry reads verb, program, parameters, working folder, show command and
                // outcome. sc.exe is absent because InstallFilterForPid is called directly,
                // without the checks EnableHubController makes first. The @ tells devcon that a
                // device instance ID follows; without it the text would be matched against
                // hardware IDs.
                EXPECT_EQ(RecordedCalls(),
                          (Names{"open|" + folder + "\\ClassFilterTool.exe|-i -a PID_6180|" + folder + "|0|started",
                                 "open|" + folder + "\\devcon.exe|restart \"@USB\\VID_1D5C&PID_6180\\5&AB&0&1\"|" +
                                     folder + "|0|started"}));
            },
            [](sim::Machine& m) { AddFilterRoadHub(m, FilterHubConfig(4)); });
        HF2_EXPECT_CHILD_PASSES(r.child) << timeout << "\n" << r.log;
        EXPECT_TRUE(Contains(r.log, "Installing Filter driver for the PID:0x6180\n")) << r.log;
        EXPECT_TRUE(Contains(r.log, "Restarting the device for the deviceId \"@USB\\VID_1D5C&PID_6180\\5&AB&0&1\"\n"))
            << r.log;
    }
}

// The product ID goes to the tool in lower-case hexadecimal.
TEST(InstallFilterForPid, ProductIdInLowerCase) {
    Installation inst;
    auto r = RunInInstallation(
        inst,
        [&] {
            CHubClassVirtual* hubs = GetHubInstance();
            HubRecord* table = nullptr;
            ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
            // The usual 0x6180 has no letters, so it could not show the case of the digits; 0x61AF
            // must arrive as 61af. The change is made in the hub's record, from which the install
            // takes the product ID.
            hubs->GetHubRecord(0)->wProductId = 0x61AF;
            sim::Current().tools.calls.clear();
            EXPECT_EQ(InstallFilterForPid(*hubs->GetHubRecord(0)), 0);
            // Stops the test here when no tool was called, before calls[0] is read.
            ASSERT_FALSE(sim::Current().tools.calls.empty());
            EXPECT_EQ(sim::Current().tools.calls[0].call.parameters, "-i -a PID_61af");
        },
        [](sim::Machine& m) { AddFilterRoadHub(m, FilterHubConfig(4)); });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
}

// A hub on the bus takes the filter installed for its product ID only when it restarts.
TEST(InstallFilterForPid, TheFilterAnswersOnlyAfterTheRestart) {
    Installation inst;
    auto r = RunInInstallation(
        inst,
        [&] {
            CHubClassVirtual* hubs = GetHubInstance();
            HubRecord* table = nullptr;
            ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
            const std::string folder = inst.Win("Drivers\\VsmFilter\\64");
            // Starts at a value other than 0, so that the check for 0 passes only if the tool's
            // exit code was really stored.
            uint32_t code = 99;
            // Runs the filter tool by hand, because InstallFilterForPid would restart the device
            // as well and leave no moment between the two steps to look at.
            ASSERT_TRUE(RunToolAndWait((folder + "\\ClassFilterTool.exe").c_str(), "-i -a PID_6180", folder.c_str(),
                                       SW_HIDE, &code));
            ASSERT_EQ(code, 0u);
            const char* path = hubs->GetHubRecord(0)->szDevicePath;
            {
                // The inner block ends this access object before the restart; the ones after it
                // open the path afresh.
                CVsmAccessImpl vsm;
                ASSERT_EQ(vsm.Open(path), 0);
                uint8_t info[6] = {};
                // The cast is needed because the constant does not fit a signed 32-bit value,
                // while GetInfo reports failures as negative numbers.
                EXPECT_EQ(vsm.GetInfo(info), static_cast<int32_t>(0x80070001)) << "the hub driver alone answers";
            }
            // Returns 0 while the hub is still away: the open right after it fails, and only the
            // later one, after the Sleep, succeeds. A caller therefore has to wait by itself, as
            // InstallFilterForPid does.
            EXPECT_EQ(RestartDevice(kFilterHubInstance), 0u);
            {
                CVsmAccessImpl vsm;
                EXPECT_EQ(vsm.Open(path), -1) << "off the bus while it restarts";
            }
            Sleep(1000);
            CVsmAccessImpl vsm;
            ASSERT_EQ(vsm.Open(path), 0);
            uint8_t info[6] = {};
            // On success the result is the number of bytes, here the full size of `info`.
            EXPECT_EQ(vsm.GetInfo(info), 6);
        },
        [](sim::Machine& m) { AddFilterRoadHub(m, FilterHubConfig(4)); });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
}

// The ID is placed between quotes in devcon's parameters, so a quote inside it would end the
// argument early and turn the rest into further arguments. Control characters such as the tab and
// 0x7F are refused too, and so is an empty ID. Blanks, & and braces are harmless within the quotes
// and pass.
TEST(RestartDevice, RefusesInstanceIdsThatCouldLeaveTheirQuotes) {
    struct IdCase {
        std::string id;
        bool fit;
    };
    for (const IdCase& c :
         {IdCase{"USB\\VID_1D5C&PID_6180\\5&AB&0&1", true}, IdCase{"", false}, IdCase{"USB\\A\"B", false},
          IdCase{"USB\\A\tB", false}, IdCase{"USB\\A\x7F", false}, IdCase{"USB\\A B&C{}", true}})
        EXPECT_EQ(IsQuotableInstanceId(c.id), c.fit) << c.id;

    Installation inst;
    auto r = RunInInstallation(inst, [&] {
        // The refused ID and the null pointer give the same code, so a caller cannot tell them
        // apart by it.
        EXPECT_EQ(RestartDevice("USB\\X\" /other \"Y"), 5u);
        EXPECT_EQ(RestartDevice(nullptr), 5u);
        EXPECT_TRUE(sim::Current().tools.calls.empty()) << "devcon never started";
    });
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    // The text "/other" occurs only in the refused ID, so finding it in the log would mean that
    // the ID was written there.
    EXPECT_FALSE(Contains(r.log, "/other")) << "the refused ID is not copied into the log";
}

}  // namespace
