// The WinUSB package: dpinst's answers, the results, the log lines and the driver store after the run.
#include <gtest/gtest.h>

#include <optional>

#include "src/HF2/hubaccess/install/DriverInstall.h"
#include "tests/hubaccess/DriverInstallProbe.h"

using namespace hf2test;

namespace {

struct DpinstCase {
    const char* name;
    std::optional<uint32_t> exitCode;  // dpinst's answer; none: the simulated dpinst does the work
    bool missing = false;              // dpinst cannot be started
    const char* removeFile = nullptr;  // a file of the installation that is not there
    const char* failCall = nullptr;    // a platform call that fails
    bool installedBefore = false;
    int result = 0;
    bool installedAfter = false;
    std::string logPart;
};
void PrintTo(const DpinstCase& c, std::ostream* os) { *os << c.name; }

void Arrange(const DpinstCase& c, sim::Machine& m) {
    if (c.exitCode) m.tools.overrides["dpinst.exe"].exitCode = *c.exitCode;
    if (c.missing) m.tools.overrides["dpinst.exe"].missing = true;
    if (c.failCall) m.faults.Add(sim::FailCall(c.failCall));
    if (c.installedBefore) m.drivers.packages.insert(sim::kWinusbPackageInf);
}

DriverRun RunCase(const DpinstCase& c, int (*operation)()) {
    Installation inst;
    if (c.removeFile) inst.Remove(c.removeFile);
    return RunInInstallation(
        inst,
        [&] {
            EXPECT_EQ(operation(), c.result);
            EXPECT_EQ(sim::Current().drivers.packages.count(sim::kWinusbPackageInf) != 0, c.installedAfter);
        },
        [&](sim::Machine& m) { Arrange(c, m); });
}

const std::string kWinusbOk = "- Winusb driver installation Success,exitStatus : 0x0\n";
const std::string kReboot = "- Winusb driver installation Failed,exitStatus : 0x7\n";
const std::string kWinusbFailed = "- Winusb driver installation Failed,exitStatus : 0x11\n";

class WinusbInstall : public ::testing::TestWithParam<DpinstCase> {};

TEST_P(WinusbInstall, MapsDpinstStatus) {
    const DpinstCase& c = GetParam();
    auto r = RunCase(c, InstallWinusbDriver);
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "- Installing winusb driver\n")) << r.log;
    EXPECT_TRUE(Contains(r.log, c.logPart)) << r.log;
    EXPECT_EQ(static_cast<bool>(Contains(r.log, kWinusbFailed)), c.result == 17) << r.log;
}

INSTANTIATE_TEST_SUITE_P(
    DriverInstall, WinusbInstall,
    ::testing::Values(
        DpinstCase{"ToolInstallsThePackage", {}, false, nullptr, nullptr, false, 0, true, kWinusbOk},
        DpinstCase{"CountsWithoutFlagBitsAreSuccess", 0x101, false, nullptr, nullptr, false, 0, false, kWinusbOk},
        DpinstCase{"RestartBit", 0x40000000, false, nullptr, nullptr, false, 7, false, kReboot},
        DpinstCase{"RestartBitWinsOverFailureBit", 0xC0000001, false, nullptr, nullptr, false, 7, false, kReboot},
        DpinstCase{"FailureBit", 0x80010000, false, nullptr, nullptr, false, 17, false, kWinusbFailed},
        DpinstCase{"CannotStart", {}, true, nullptr, nullptr, false, 17, false, "dpinst.exe,error 2\n"},
        DpinstCase{"NotInTheInstallation",
                   {},
                   false,
                   "Drivers/HFC_WINUSB_Driver/amd64/dpinst.exe",
                   nullptr,
                   false,
                   17,
                   false,
                   kWinusbFailed},
        DpinstCase{"PackageFolderWithoutInf",
                   {},
                   false,
                   "Drivers/HFC_WINUSB_Driver/HubUsbPackage.INF",
                   nullptr,
                   false,
                   17,
                   false,
                   kWinusbFailed},
        // The preset 17 has neither flag bit: had it been mapped, a lost status would read as success.
        DpinstCase{"ExitCodeNotObtained", 0, false, nullptr, "GetExitCodeProcess", false, 17, false, kWinusbFailed},
        DpinstCase{"WaitFailed", 0, false, nullptr, "WaitForSingleObject", false, 17, false, kWinusbFailed}),
    [](const auto& info) { return std::string(info.param.name); });

class WinusbUninstall : public ::testing::TestWithParam<DpinstCase> {};

TEST_P(WinusbUninstall, FailsOnlyWhenDpinstFailed) {
    const DpinstCase& c = GetParam();
    auto r = RunCase(c, UninstallWinusbDriver);
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "- UnInstalling winusb driver\n")) << r.log;
    EXPECT_TRUE(Contains(r.log, c.logPart)) << r.log;
    if (c.result == 0) {
        EXPECT_FALSE(Contains(r.log, "uninstallation Failed")) << r.log;
    }
}

const std::string kRemoveFailed = "- Winusb driver uninstallation Failed,exitStatus : 0x";

INSTANTIATE_TEST_SUITE_P(
    DriverInstall, WinusbUninstall,
    ::testing::Values(DpinstCase{"ToolRemovesThePackage", {}, false, nullptr, nullptr, true, 0, false, ""},
                      DpinstCase{"PackageNotInstalled", {}, false, nullptr, nullptr, false, 0, false, ""},
                      DpinstCase{"RestartBitAloneIsRemoved", 0x40000001, false, nullptr, nullptr, true, 0, true, ""},
                      DpinstCase{"FailureBit", 0x80010000, false, nullptr, nullptr, true, 17, true,
                                 kRemoveFailed + "80010000\n"},
                      DpinstCase{"InfNotThere",
                                 {},
                                 false,
                                 "Drivers/HFC_WINUSB_Driver/HubUsbPackage.INF",
                                 nullptr,
                                 true,
                                 17,
                                 true,
                                 kRemoveFailed + "80010000\n"},
                      DpinstCase{"CannotStart", {}, true, nullptr, nullptr, true, 17, true, "dpinst.exe,error 2\n"},
                      DpinstCase{"ExitCodeNotObtained", 0, false, nullptr, "GetExitCodeProcess", true, 17, true,
                                 kRemoveFailed + "80000000\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
