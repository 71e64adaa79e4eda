// Every driver tool start: program, parameters, folder, window, by the machine's architecture.
#include <gtest/gtest.h>

#include "src/HF2/hubaccess/install/DriverInstall.h"
#include "tests/hubaccess/DriverInstallProbe.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Compares each driver tool start with an exact expected text, for several processor
// architectures. The expected strings are built from the installation folder and the case's
// subfolders, then the five install and remove functions run one after another on the same
// simulated machine and their recorded calls are compared. Further tests cover an architecture
// without dpinst and a user without administrator rights, where the proof is an empty call list.
struct ArchCase {
    const char* name;
    uint16_t architecture;
    sim::Wow64 wow64;
    const char* winusbSub;  // "amd64", or nullptr: no dpinst for the architecture
    const char* filterSub;  // "\\64", or "" for another architecture
};
void PrintTo(const ArchCase& c, std::ostream* os) { *os << c.name; }

class ToolStarts : public ::testing::TestWithParam<ArchCase> {};

TEST_P(ToolStarts, ExactProgramParametersFolderAndWindow) {
    const ArchCase& c = GetParam();
    Installation inst;
    const std::string w = inst.Win();
    const std::string drivers = w + "\\Drivers";
    const std::string package = drivers + "\\HFC_WINUSB_Driver";
    // Without an architecture subfolder this falls back to the Drivers folder itself, which the
    // uninstall expectation below still needs.
    const std::string dpinstDir = c.winusbSub ? package + "\\" + c.winusbSub : drivers;
    // filterSub brings its own backslash, so an unknown architecture gives Drivers\VsmFilter with
    // no trailing separator.
    const std::string filterDir = drivers + "\\VsmFilter" + c.filterSub;
    // Recorded calls read verb|program|parameters|folder|window|outcome, with the window mode as a
    // decimal number: SW_SHOW is 5 and SW_HIDE is 0.
    const std::string shown = std::to_string(SW_SHOW), hidden = std::to_string(SW_HIDE);

    // Stays empty when there is no dpinst for the architecture, which means that no start is
    // expected at all.
    std::vector<std::string> install;
    if (c.winusbSub)
        install = {"open|" + dpinstDir + "\\dpinst.exe|/PATH \"" + package + "\" /F /SW /SA||" + shown + "|started"};
    // Not conditional like the install list: for the unknown architecture a start of
    // Drivers\dpinst.exe is still expected. Unlike the install, this call also sets a working
    // folder.
    const std::vector<std::string> uninstall = {"open|" + dpinstDir + "\\dpinst.exe|/U \"" + package +
                                                "\\HubUsbPackage.INF\"  /D /SW|" + dpinstDir + "|" + shown +
                                                "|started"};
    // The tool comes from the architecture's folder and runs there. The batch file is shared by
    // all architectures and runs in the installation folder.
    const std::vector<std::string> installFilter = {
        "open|" + filterDir + "\\ClassFilterTool.exe|-i|" + filterDir + "|" + hidden + "|started",
        "open|" + drivers + "\\VsmFilter\\register_vsm_filter.bat||" + w + "|" + hidden + "|started"};
    // No foreign filter is set up in this test, so the whole value is deleted rather than
    // rewritten.
    const std::vector<std::string> removeClassFilter = {
        "open|C:\\Windows\\System32\\reg.exe|DELETE \"" + std::string(kUsbClassKeyPath) + "\" /v UpperFilters /f||" +
            hidden + "|started",
        "open|C:\\Windows\\System32\\sc.exe|delete vovezodoveded||" + hidden + "|started"};
    const std::vector<std::string> removeFilter = {"open|" + filterDir + "\\ClassFilterTool.exe|-r||" + hidden +
                                                   "|started"};

    auto r = RunInInstallation(
        inst,
        [&] {
            auto check = [](const char* op, int (*fn)(), const std::vector<std::string>& expected) {
                // Cleared before each function so that its list holds its own calls and not those
                // of the one before. Return values are ignored here; just the starts are compared.
                sim::Current().tools.calls.clear();
                fn();
                EXPECT_EQ(RecordedCalls(), expected) << op;
            };
            check("InstallWinusbDriver", InstallWinusbDriver, install);
            check("UninstallWinusbDriver", UninstallWinusbDriver, uninstall);
            check("InstallVsmClassFilter", InstallVsmClassFilter, installFilter);
            check("UninstallHubClassFilter", UninstallHubClassFilter, removeClassFilter);
            check("UninstallVsmFilter", UninstallVsmFilter, removeFilter);
        },
        [&](sim::Machine& m) {
            m.host.architecture = c.architecture;
            m.host.wow64 = c.wow64;
        });
    HF2_EXPECT_CHILD_PASSES(r.child);
}

// Architecture 9 appears with and without WOW64 and expects the same folders: the machine decides,
// not the bitness of the process. Ia64 has its own dpinst folder but shares \64 with Amd64 for the
// filter tool.
INSTANTIATE_TEST_SUITE_P(
    DriverInstall, ToolStarts,
    ::testing::Values(
        ArchCase{.name = "Amd64From32BitProcess",
                 .architecture = 9,
                 .wow64 = sim::Wow64::Yes,
                 .winusbSub = "amd64",
                 .filterSub = "\\64"},
        ArchCase{.name = "Amd64Native",
                 .architecture = 9,
                 .wow64 = sim::Wow64::No,
                 .winusbSub = "amd64",
                 .filterSub = "\\64"},
        ArchCase{
            .name = "X86", .architecture = 0, .wow64 = sim::Wow64::Absent, .winusbSub = "x86", .filterSub = "\\32"},
        ArchCase{.name = "Ia64", .architecture = 6, .wow64 = sim::Wow64::Yes, .winusbSub = "ia64", .filterSub = "\\64"},
        ArchCase{.name = "OtherArchitecture",
                 .architecture = 12,
                 .wow64 = sim::Wow64::Yes,
                 .winusbSub = nullptr,
                 .filterSub = ""}),
    hf2test::CaseName());

TEST(DriverInstall, UnknownArchitectureStartsNoDpinstAndFails) {
    Installation inst;
    auto r = RunInInstallation(
        inst,
        [] {
            EXPECT_EQ(InstallWinusbDriver(), DRIVER_WINUSB_FAILED);
            // A failed start would still be recorded, so an empty list shows the function gave up
            // before trying one.
            EXPECT_TRUE(sim::Current().tools.calls.empty());
        },
        [](sim::Machine& m) { m.host.architecture = 5; });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "No dpinst for processor architecture 5\n")) << r.log;
    EXPECT_TRUE(Contains(r.log, "Winusb driver installation Failed,exitStatus : 0x11\n")) << r.log;
}

TEST(DriverInstall, WithoutAdminRightsNothingStarts) {
    Installation inst;
    auto r = RunInInstallation(
        inst,
        [] {
            EXPECT_EQ(InstallWinusbDriver(), DRIVER_NO_ADMIN);
            EXPECT_EQ(UninstallWinusbDriver(), DRIVER_NO_ADMIN);
            EXPECT_EQ(InstallVsmClassFilter(), DRIVER_NO_ADMIN);
            EXPECT_EQ(UninstallHubClassFilter(), DRIVER_NO_ADMIN);
            EXPECT_TRUE(sim::Current().tools.calls.empty());
        },
        [](sim::Machine& m) { m.host.admin = false; });
    HF2_EXPECT_CHILD_PASSES(r.child);
    // The heading is logged even though the call is refused, so the log shows what was asked for.
    for (const char* line : {"Installing winusb driver\n", "UnInstalling winusb driver\n",
                             "Installing vsm as class filter\n", "UnInstalling vsm as class filter\n"})
        EXPECT_TRUE(Contains(r.log, line)) << line;
    // A refusal ends without a verdict line. The heading does not match this text, since it reads
    // "Installing winusb driver".
    EXPECT_FALSE(Contains(r.log, "Winusb driver installation")) << r.log;
}

// The two removers that need no administrator check still run their tools.
TEST(DriverInstall, BatchAndPerDeviceRemovalRunWithoutAdminRights) {
    Installation inst;
    auto r = RunInInstallation(
        inst,
        [] {
            EXPECT_EQ(RunRegisterVsmFilter(), DRIVER_OK);
            EXPECT_EQ(UninstallVsmFilter(), DRIVER_OK);
            // One start for each of the two functions.
            EXPECT_EQ(sim::Current().tools.calls.size(), 2u);
        },
        [](sim::Machine& m) { m.host.admin = false; });
    HF2_EXPECT_CHILD_PASSES(r.child);
}

}  // namespace
