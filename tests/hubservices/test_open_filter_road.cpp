// Opening the filter-road hubs of the default bench through the hub service object: the hub
// controller enabled through the class filter driver (installed for the device when asked), the
// family and last error left in the record, and the filter removed at the end only when this run
// installed it.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "sim/bench/Bench.h"
#include "sim/tools/ClassFilter.h"
#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/L3Services.h"
#include "tests/hubaccess/DriverInstallProbe.h"
#include "tests/hubservices/ServiceBench.h"

using namespace hf2test;

namespace {

// Opens hubs whose controller is not there at first, and judges the result by the hub record, the
// external tools that were run and the log. Each test makes an installation, starts a child run on
// a patched bench, lists the hubs and opens one by its index. The listing helper must run before
// the open: it proves that the fixed indexes still fit their products and empties the tool list,
// so the calls seen later belong to the open and the release.
constexpr uint32_t kQhb3391Index = 2;  // indexes in the default bench's hub list
constexpr uint32_t kQhb3298Index = 3;

// The default bench, with changes to its JSON, loaded from a folder of its own.
std::function<void(sim::Machine&)> FilterRoadBench(std::function<void(nlohmann::json&)> change = {},
                                                   bool classFilter = false) {
    // The flag is captured by value, because the returned function runs after this one has ended.
    return PatchedDefaultBench(std::move(change), [classFilter](sim::Machine& m) {
        if (classFilter) {
            sim::AddFilterServiceAndFile(m);
            sim::ListClassFilterFirst(m);
        }
    });
}

// The QHB32XX hub of the bench made a part whose controller can be enabled (bit 0 of 0x4130).
void Qhb3298CanBeEnabled(nlohmann::json& j) { j["hubs"]["qhb3298"]["registers"]["0x4130"] = "0xE1"; }

// Gives the parameters in call order, so back() is the last tool run. Calls of sc.exe are left
// out, so an empty result does not rule those out.
std::vector<std::string> ToolParameters() {
    std::vector<std::string> out;
    for (const auto& c : sim::Current().tools.calls)
        if (sim::FileNameOf(c.call.program) != "sc.exe") out.push_back(c.call.parameters);
    return out;
}

HubRecord* Record(uint32_t index) { return GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index)); }

// An ASSERT that fails here leaves only this helper; the calling test goes on.
void ListHubs() {
    std::vector<std::string> hubs;
    GetL3Services().get_usb_hubs(hubs);
    ASSERT_EQ(hubs.size(), 6u);
    ASSERT_EQ(Record(kQhb3298Index)->wProductId, 0x3298);
    ASSERT_EQ(Record(kQhb3391Index)->wProductId, 0x3391);
    // Comes after the listing, so tools run by the listing itself are dropped as well.
    sim::Current().tools.calls.clear();
}

// The register value 0xE1 has bit 0 set, so the controller appears once it is enabled. The hub is
// then looked up again in a refreshed list and opened over WinUSB, no longer through the filter.
TEST(OpenFilterRoad, EnabledQhb32xxComesBackAndOpensOverWinUsb) {
    Installation inst;
    auto r = RunInInstallation(
        inst,
        [] {
            ListHubs();
            auto& s = GetL3Services();
            ASSERT_TRUE(s.TlvnUsbOpen(kQhb3298Index, true, 0));
            // Fetched after the open, which has listed the hubs again by then.
            HubRecord* rec = Record(kQhb3298Index);
            EXPECT_EQ(rec->dwConnectionKind, HUB_CONNECTION_WINUSB);
            EXPECT_NE(rec->hWinUsb, nullptr);
            EXPECT_EQ(rec->dwFamily, HUB_FAMILY_QHB32XX);
            // The product number comes from identifying the part, not from USB: the same hub was
            // listed with product ID 0x3298.
            EXPECT_EQ(rec->wProductNumber, 0x3264);
            EXPECT_EQ(s.m_CurrentPartName, "QHB3264");
            EXPECT_EQ(rec->dwState, HUB_STATE_OPENED);
            EXPECT_EQ(s.GetTlvnUsbLastErr(kQhb3298Index), 0u);
            EXPECT_EQ(rec->bFilterInstalled, 1);
            EXPECT_EQ(g_HubEnabledViaFilter, 1);
            EXPECT_TRUE(sim::Current().hubs.Find("qhb3298")->ControllerPresent());
            const std::string restart = std::string("restart \"@") + rec->szInstanceId + "\"";
            // Comparing the whole list fixes the order, with the filter installed before the
            // restart, and rules out further tools.
            EXPECT_EQ(ToolParameters(), (std::vector<std::string>{"-i -a PID_3298", restart}));

            s.release_all_hubs();
            EXPECT_EQ(ToolParameters().back(), "-r") << "the filter this run installed is removed";
            // Checks the effect in the driver store too, not just that the tool was called.
            EXPECT_TRUE(sim::Current().drivers.filterForPids.empty());
        },
        FilterRoadBench(Qhb3298CanBeEnabled));
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    for (const char* line : {"Filter Installation Passed\n", "Enable Hub Controller VSM Command sent sucessfully\n",
                             "Refresh Device list, Get all usb Hubs\n", "TlvnUsbOpen Success : hub index 3\n"})
        EXPECT_TRUE(Contains(r.log, line)) << line << "\n" << r.log;
}

// Without the register patch the controller stays away even after the enable, so the open has to
// fall back to the filter connection and still succeed.
TEST(OpenFilterRoad, Qhb32xxBehindTheFilterOpensThroughIt) {
    Installation inst;
    auto r = RunInInstallation(
        inst,
        [] {
            ListHubs();
            auto& s = GetL3Services();
            ASSERT_TRUE(s.TlvnUsbOpen(kQhb3298Index, true, 0));
            HubRecord* rec = Record(kQhb3298Index);
            EXPECT_EQ(rec->dwConnectionKind, HUB_CONNECTION_FILTER);
            EXPECT_NE(rec->pVsmAccess, nullptr);
            EXPECT_EQ(rec->dwFamily, HUB_FAMILY_QHB32XX);
            // The two benches differ only in register 0x4130, and the part name changes with it:
            // QHB3264 there, QHB3261 here.
            EXPECT_EQ(s.m_CurrentPartName, "QHB3261");
            EXPECT_EQ(s.GetTlvnUsbLastErr(kQhb3298Index), 0u);
            EXPECT_EQ(rec->bFilterInstalled, 1);
            EXPECT_FALSE(sim::Current().hubs.Find("qhb3298")->ControllerPresent());
            s.release_all_hubs();
            // The release also frees the filter access of the record and clears its pointer.
            EXPECT_EQ(rec->pVsmAccess, nullptr);
            EXPECT_EQ(ToolParameters().back(), "-r");
        },
        FilterRoadBench());
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    EXPECT_FALSE(Contains(r.log, "Refresh Device list")) << "it is not waited for" << r.log;
}

// An open can succeed with last error 0 although no controller is used. The reboot check is still
// entered, as the log shows, but has nothing to do for firmware outside SPI.
TEST(OpenFilterRoad, Qhb3391OpensWithoutItsController) {
    Installation inst;
    auto r = RunInInstallation(
        inst,
        [] {
            ListHubs();
            auto& s = GetL3Services();
            ASSERT_TRUE(s.TlvnUsbOpen(kQhb3391Index, true, 0));
            HubRecord* rec = Record(kQhb3391Index);
            EXPECT_EQ(rec->dwFamily, HUB_FAMILY_QHB3391);
            EXPECT_EQ(s.GetTlvnUsbLastErr(kQhb3391Index), 0u);
            EXPECT_EQ(rec->bFirmwareInSpi, 0) << "its firmware runs from ROM: no reboot";
            EXPECT_EQ(rec->bFilterInstalled, 1);
        },
        FilterRoadBench());
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
    EXPECT_TRUE(Contains(r.log, "<-- RebootDeviceIfRequired for \\\\.\\")) << r.log;
}

// With the user's filter for every hub in place nothing is installed, and nothing is removed.
TEST(OpenFilterRoad, UsersClassFilterIsNeitherInstalledNorRemoved) {
    Installation inst;
    auto r = RunInInstallation(
        inst,
        [] {
            ListHubs();
            auto& s = GetL3Services();
            // Installing is allowed here, but the filter already in place makes it unnecessary.
            ASSERT_TRUE(s.TlvnUsbOpen(kQhb3298Index, true, 0));
            EXPECT_EQ(Record(kQhb3298Index)->dwConnectionKind, HUB_CONNECTION_WINUSB);
            EXPECT_EQ(g_HubEnabledViaFilter, 1) << "a later reset goes through the filter";
            // The release goes by this mark, not by g_HubEnabledViaFilter, which is 1 here as
            // well. That keeps the user's filter in place.
            EXPECT_EQ(Record(kQhb3298Index)->bFilterInstalled, 0);
            s.release_all_hubs();
            // Covers the open too, since the list was last emptied before it: neither an install
            // nor a restart tool ran.
            EXPECT_TRUE(ToolParameters().empty());
            EXPECT_TRUE(sim::ClassFilterListed(sim::Current()));
        },
        FilterRoadBench(Qhb3298CanBeEnabled, true));
    HF2_EXPECT_CHILD_PASSES(r.child) << r.log;
}

// The mark is the bFilterInstalled value expected after the failed open: 1 if the filter went in
// before the failure, otherwise 0.
struct FailingOpen {
    const char* name;
    bool installFilter;
    std::vector<std::string> missingTools;
    uint32_t lastError;
    uint8_t mark;
    const char* logLine;
};

// The cases stop at different steps: no filter and no leave to install one, filter installed but
// restart impossible, and filter tool absent. Only the middle one leaves something to undo.
TEST(OpenFilterRoad, AFailingEnableLeavesANonZeroLastError) {
    for (const FailingOpen& c : {FailingOpen{.name = "NoFilterAndNoInstall",
                                .installFilter = false,
                                .missingTools = {},
                                .lastError = HUB_ERR_FILTER_NOT_ACTIVE,
                                .mark = 0,
                                .logLine = "Failed to Enable the Hub Controller Hubid:3, Error : 0x0013\n"},
                                 FailingOpen{.name = "RestartToolMissing",
                                 .installFilter = true,
                                 .missingTools = {"Drivers/VsmFilter/64/devcon.exe"},
                                 .lastError = HUB_ERR_RESTART_NEEDED,
                                 .mark = 1,
                                 .logLine = "Filter Install Failed, System required reboot\n"},
                                 FailingOpen{.name = "FilterToolMissing",
                                 .installFilter = true,
                                 .missingTools = {"Drivers/VsmFilter/64/ClassFilterTool.exe"},
                                 .lastError = HUB_ERR_FILTER_INSTALL,
                                 .mark = 0,
                                 .logLine = "Failed to Enable the Hub Controller Hubid:3, Error : 0x0006\n"}}) {
        // A new installation for each case, so a tool removed for one is back for the next.
        Installation inst;
        for (const auto& f : c.missingTools) inst.Remove(f);
        auto r = RunInInstallation(
            inst,
            [&] {
                ListHubs();
                auto& s = GetL3Services();
                EXPECT_FALSE(s.TlvnUsbOpen(kQhb3298Index, c.installFilter, 0));
                EXPECT_EQ(s.GetTlvnUsbLastErr(kQhb3298Index), c.lastError);
                EXPECT_EQ(Record(kQhb3298Index)->bFilterInstalled, c.mark);
                // A failed open leaves the hub as listed, not half open.
                EXPECT_EQ(Record(kQhb3298Index)->dwState, HUB_STATE_FOUND);
                s.release_all_hubs();
                // A filter installed before the failure goes again at the end of the command.
                const auto tools = ToolParameters();
                // Checks both directions: with mark 1 the last tool call must be the removal, with
                // mark 0 it must not be. The empty test comes first because back() needs at least
                // one entry.
                EXPECT_EQ(!tools.empty() && tools.back() == "-r", c.mark == 1);
            },
            FilterRoadBench(Qhb3298CanBeEnabled));
        // The case name goes into the message because all cases share one test.
        HF2_EXPECT_CHILD_PASSES(r.child) << c.name << "\n" << r.log;
        EXPECT_TRUE(Contains(r.log, c.logLine)) << c.name << ": " << c.logLine << "\n" << r.log;
        EXPECT_TRUE(Contains(r.log, "TlvnUsbOpen Failed : hub index 3\n")) << r.log;
    }
}

}  // namespace
