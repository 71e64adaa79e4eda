// The WinUSB package: dpinst's answers, the results, the log lines and the driver store after the run.
#include <gtest/gtest.h>

#include <optional>

#include "src/HF2/hubaccess/install/DriverInstall.h"
#include "tests/hubaccess/DriverInstallProbe.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Runs InstallWinusbDriver and UninstallWinusbDriver in a prepared installation and checks the
// returned result, the log and whether the package is in the driver store. A case describes the
// disturbance and the expected outcome: RunCase removes a file if asked, Arrange prepares the
// machine, and the operation is then checked while that machine is current. The log is compared
// afterwards in the test body. Both operations share this case type but have separate tables,
// because they judge the same dpinst status differently.
struct DpinstCase {
    const char* name;
    std::optional<uint32_t> exitCode;  // dpinst's answer; none: the simulated dpinst does the work
    // Unlike removeFile, this leaves the file on disk and makes only the start fail.
    bool missing = false;              // dpinst cannot be started
    const char* removeFile = nullptr;  // a file of the installation that is not there
    const char* failCall = nullptr;    // a platform call that fails
    bool installedBefore = false;
    // What the operation returns: 0 for success, 7 when a restart is needed, 17 for failure.
    int result = 0;
    // With a preset exit code the simulated dpinst does no work, so the store stays as it was
    // before, whatever the result says.
    bool installedAfter = false;
    std::string logPart;
};
void PrintTo(const DpinstCase& c, std::ostream* os) { *os << c.name; }

// Turns the case into overrides, faults and store contents. The override is keyed by the bare file
// name, so it takes effect only while dpinst.exe exists in the installation.
void Arrange(const DpinstCase& c, sim::Machine& m) {
    // Tests whether a code is given, not whether it is nonzero: a preset 0 is a real answer and
    // keeps the simulated dpinst from running. Indexing creates the entry, so it must happen only
    // under this condition.
    if (c.exitCode) m.tools.overrides["dpinst.exe"].exitCode = *c.exitCode;
    if (c.missing) m.tools.overrides["dpinst.exe"].missing = true;
    if (c.failCall) m.faults.Add(sim::FailCall(c.failCall));
    if (c.installedBefore) m.drivers.packages.insert(sim::kWinusbPackageInf);
}

// Takes the operation as a function pointer, so that install and uninstall go through the same
// steps.
DriverRun RunCase(const DpinstCase& c, int (*operation)()) {
    Installation inst;
    // The file must be gone before the operation starts, because the tool and the INF are looked
    // up on disk during the run.
    if (c.removeFile) inst.Remove(c.removeFile);
    // The expectations in the first function count in the run itself. Callers have to pass r.child
    // to HF2_EXPECT_CHILD_PASSES, otherwise a failure in there could go unnoticed.
    return RunInInstallation(
        inst,
        [&] {
            EXPECT_EQ(operation(), c.result);
            // The store is read here, inside the run, because the machine that the operation
            // worked on is the current one only there.
            EXPECT_EQ(sim::Current().drivers.packages.count(sim::kWinusbPackageInf) != 0, c.installedAfter);
        },
        [&](sim::Machine& m) { Arrange(c, m); });
}

// The install log shows the mapped result in hexadecimal, not dpinst's own status. The line break
// at the end is part of the match, so a longer number that begins with the same digit does not
// pass.
const std::string kWinusbOk = "- Winusb driver installation Success,exitStatus : 0x0\n";
const std::string kReboot = "- Winusb driver installation Failed,exitStatus : 0x7\n";
// 0x11 is the result 17.
const std::string kWinusbFailed = "- Winusb driver installation Failed,exitStatus : 0x11\n";

class WinusbInstall : public ::testing::TestWithParam<DpinstCase> {};

// The expected log part differs by case, but the opening line is required in all of them, even
// when dpinst cannot be started.
TEST_P(WinusbInstall, MapsDpinstStatus) {
    const DpinstCase& c = GetParam();
    auto r = RunCase(c, InstallWinusbDriver);
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "- Installing winusb driver\n")) << r.log;
    EXPECT_TRUE(Contains(r.log, c.logPart)) << r.log;
    // Works in both directions: the failure line must appear when the result is 17 and must be
    // absent otherwise. This also covers CannotStart, whose own log part is the start error, and
    // keeps a needed restart from being logged as 0x11.
    EXPECT_EQ(static_cast<bool>(Contains(r.log, kWinusbFailed)), c.result == 17) << r.log;
}

// The status is judged by its two top bits, restart first. 0x101 has neither and gives 0;
// 0x40000000 gives 7; 0xC0000001 has both and still gives 7; 0x80010000 has only the failure bit
// and gives 17. Cases without a preset code let the simulated dpinst look at the files, so
// removing the INF makes it fail by itself. In the last two cases dpinst would answer 0, which is
// success, so the expected 17 can only come from the failed platform call.
INSTANTIATE_TEST_SUITE_P(
    DriverInstall, WinusbInstall,
    ::testing::Values(DpinstCase{.name = "ToolInstallsThePackage",
                                 .exitCode = {},
                                 .missing = false,
                                 .removeFile = nullptr,
                                 .failCall = nullptr,
                                 .installedBefore = false,
                                 .result = 0,
                                 .installedAfter = true,
                                 .logPart = kWinusbOk},
                      DpinstCase{.name = "CountsWithoutFlagBitsAreSuccess",
                                 .exitCode = 0x101,
                                 .missing = false,
                                 .removeFile = nullptr,
                                 .failCall = nullptr,
                                 .installedBefore = false,
                                 .result = 0,
                                 .installedAfter = false,
                                 .logPart = kWinusbOk},
                      DpinstCase{.name = "RestartBit",
                                 .exitCode = 0x40000000,
                                 .missing = false,
                                 .removeFile = nullptr,
                                 .failCall = nullptr,
                                 .installedBefore = false,
                                 .result = 7,
                                 .installedAfter = false,
                                 .logPart = kReboot},
                      DpinstCase{.name = "RestartBitWinsOverFailureBit",
                                 .exitCode = 0xC0000001,
                                 .missing = false,
                                 .removeFile = nullptr,
                                 .failCall = nullptr,
                                 .installedBefore = false,
                                 .result = 7,
                                 .installedAfter = false,
                                 .logPart = kReboot},
                      DpinstCase{.name = "FailureBit",
                                 .exitCode = 0x80010000,
                                 .missing = false,
                                 .removeFile = nullptr,
                                 .failCall = nullptr,
                                 .installedBefore = false,
                                 .result = 17,
                                 .installedAfter = false,
                                 .logPart = kWinusbFailed},
                      DpinstCase{.name = "CannotStart",
                                 .exitCode = {},
                                 .missing = true,
                                 .removeFile = nullptr,
                                 .failCall = nullptr,
                                 .installedBefore = false,
                                 .result = 17,
                                 .installedAfter = false,
                                 .logPart = "dpinst.exe,error 2\n"},
                      DpinstCase{.name = "NotInTheInstallation",
                                 .exitCode = {},
                                 .missing = false,
                                 .removeFile = "Drivers/HFC_WINUSB_Driver/amd64/dpinst.exe",
                                 .failCall = nullptr,
                                 .installedBefore = false,
                                 .result = 17,
                                 .installedAfter = false,
                                 .logPart = kWinusbFailed},
                      DpinstCase{.name = "PackageFolderWithoutInf",
                                 .exitCode = {},
                                 .missing = false,
                                 .removeFile = "Drivers/HFC_WINUSB_Driver/HubUsbPackage.INF",
                                 .failCall = nullptr,
                                 .installedBefore = false,
                                 .result = 17,
                                 .installedAfter = false,
                                 .logPart = kWinusbFailed},
                      // The preset 17 has neither flag bit: had it been mapped, a lost status would read as success.
                      DpinstCase{.name = "ExitCodeNotObtained",
                                 .exitCode = 0,
                                 .missing = false,
                                 .removeFile = nullptr,
                                 .failCall = "GetExitCodeProcess",
                                 .installedBefore = false,
                                 .result = 17,
                                 .installedAfter = false,
                                 .logPart = kWinusbFailed},
                      DpinstCase{.name = "WaitFailed",
                                 .exitCode = 0,
                                 .missing = false,
                                 .removeFile = nullptr,
                                 .failCall = "WaitForSingleObject",
                                 .installedBefore = false,
                                 .result = 17,
                                 .installedAfter = false,
                                 .logPart = kWinusbFailed}),
    hf2test::CaseName());

// Uses the same case type and RunCase, but most cases start with the package installed, so that a
// failed removal is visible in the store.
class WinusbUninstall : public ::testing::TestWithParam<DpinstCase> {};

// Uninstall has just two outcomes in these cases, 0 and 17; a needed restart is not reported as a
// result of its own.
TEST_P(WinusbUninstall, FailsOnlyWhenDpinstFailed) {
    const DpinstCase& c = GetParam();
    auto r = RunCase(c, UninstallWinusbDriver);
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "- UnInstalling winusb driver\n")) << r.log;
    EXPECT_TRUE(Contains(r.log, c.logPart)) << r.log;
    // Successful cases have no log line of their own to look for, so they are checked by the
    // absence of the failure line. Failing cases name their expected text in logPart.
    if (c.result == 0) {
        EXPECT_FALSE(Contains(r.log, "uninstallation Failed")) << r.log;
    }
}

// Only the beginning of the line: each case appends the status digits. Unlike the install log,
// this one shows dpinst's raw status and not the mapped 17.
const std::string kRemoveFailed = "- Winusb driver uninstallation Failed,exitStatus : 0x";

// Only the failure bit counts. 0x40000001 asks for a restart and gives 0 here, where install would
// return 7; the package remains in the store in that case because the preset code replaces the
// tool's work. Removing a package that is not installed also succeeds. Removal needs the INF on
// disk: without it dpinst answers 0x80010000, the result is 17 and the package stays. When the
// exit code cannot be read, the log shows 80000000, the failure bit alone, so the preset 0 is not
// taken for success.
INSTANTIATE_TEST_SUITE_P(DriverInstall, WinusbUninstall,
                         ::testing::Values(DpinstCase{.name = "ToolRemovesThePackage",
                                                      .exitCode = {},
                                                      .missing = false,
                                                      .removeFile = nullptr,
                                                      .failCall = nullptr,
                                                      .installedBefore = true,
                                                      .result = 0,
                                                      .installedAfter = false,
                                                      .logPart = ""},
                                           DpinstCase{.name = "PackageNotInstalled",
                                                      .exitCode = {},
                                                      .missing = false,
                                                      .removeFile = nullptr,
                                                      .failCall = nullptr,
                                                      .installedBefore = false,
                                                      .result = 0,
                                                      .installedAfter = false,
                                                      .logPart = ""},
                                           DpinstCase{.name = "RestartBitAloneIsRemoved",
                                                      .exitCode = 0x40000001,
                                                      .missing = false,
                                                      .removeFile = nullptr,
                                                      .failCall = nullptr,
                                                      .installedBefore = true,
                                                      .result = 0,
                                                      .installedAfter = true,
                                                      .logPart = ""},
                                           DpinstCase{.name = "FailureBit",
                                                      .exitCode = 0x80010000,
                                                      .missing = false,
                                                      .removeFile = nullptr,
                                                      .failCall = nullptr,
                                                      .installedBefore = true,
                                                      .result = 17,
                                                      .installedAfter = true,
                                                      .logPart = kRemoveFailed + "80010000\n"},
                                           DpinstCase{.name = "InfNotThere",
                                                      .exitCode = {},
                                                      .missing = false,
                                                      .removeFile = "Drivers/HFC_WINUSB_Driver/HubUsbPackage.INF",
                                                      .failCall = nullptr,
                                                      .installedBefore = true,
                                                      .result = 17,
                                                      .installedAfter = true,
                                                      .logPart = kRemoveFailed + "80010000\n"},
                                           DpinstCase{.name = "CannotStart",
                                                      .exitCode = {},
                                                      .missing = true,
                                                      .removeFile = nullptr,
                                                      .failCall = nullptr,
                                                      .installedBefore = true,
                                                      .result = 17,
                                                      .installedAfter = true,
                                                      .logPart = "dpinst.exe,error 2\n"},
                                           DpinstCase{.name = "ExitCodeNotObtained",
                                                      .exitCode = 0,
                                                      .missing = false,
                                                      .removeFile = nullptr,
                                                      .failCall = "GetExitCodeProcess",
                                                      .installedBefore = true,
                                                      .result = 17,
                                                      .installedAfter = true,
                                                      .logPart = kRemoveFailed + "80000000\n"}),
                         hf2test::CaseName());

}  // namespace
