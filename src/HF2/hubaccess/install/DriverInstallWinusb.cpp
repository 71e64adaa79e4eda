// The WinUSB driver package of the hub controller function, installed and removed by its dpinst.
#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/HostChecks.h"
#include "src/HF2/hubaccess/install/DriverInstall.h"
#include "src/HF2/hubaccess/install/DriverInstallRun.h"
#include "src/HF2/hubaccess/install/ToolPaths.h"

namespace {
constexpr uint32_t kDpinstRebootNeeded = 0x40000000u;
constexpr uint32_t kDpinstFailed = 0x80000000u;

int MapInstallStatus(uint32_t status) {
    if (status & kDpinstRebootNeeded) return DRIVER_REBOOT_NEEDED;
    if (status & kDpinstFailed) return DRIVER_WINUSB_FAILED;
    return DRIVER_OK;
}

int LogInstallResult(int result) {
    WriteLog(1, "Winusb driver installation %s,exitStatus : 0x%x", result == DRIVER_OK ? "Success" : "Failed",
             static_cast<unsigned>(result));
    return result;
}
}  // namespace

int InstallWinusbDriver() {
    WriteLog(1, "Installing winusb driver");
    if (!HasAdminPrivilege()) return DRIVER_NO_ADMIN;
    const uint16_t architecture = NativeArchitecture();
    const char* arch = WinusbArchFolder(architecture);
    if (!arch) {
        // The package has no dpinst for this machine; the folder itself is not a program to open.
        WriteLog(1, "No dpinst for processor architecture %u", static_cast<unsigned>(architecture));
        return LogInstallResult(DRIVER_WINUSB_FAILED);
    }
    const std::string package = WinusbPackageFolder();
    const std::string dpinst = package + "\\" + arch + "\\dpinst.exe";
    const std::string parameters = "/PATH \"" + package + "\" /F /SW /SA";
    const DriverToolRun run = RunDriverTool(dpinst, parameters.c_str(), nullptr, SW_SHOW, DRIVER_WINUSB_FAILED);
    LogToolNotStarted(dpinst, run);
    // Without dpinst's own status there is nothing to map: the preset 17 would read as success.
    return LogInstallResult(run.exitObtained ? MapInstallStatus(run.exitCode) : DRIVER_WINUSB_FAILED);
}

int UninstallWinusbDriver() {
    WriteLog(1, "UnInstalling winusb driver");
    if (!HasAdminPrivilege()) return DRIVER_NO_ADMIN;
    const std::string folder = DpinstRemovalFolder();
    const std::string dpinst = folder + "\\dpinst.exe";
    const std::string parameters = "/U \"" + DriversFolder() + "\\HFC_WINUSB_Driver\\HubUsbPackage.INF\"  /D /SW";
    const DriverToolRun run = RunDriverTool(dpinst, parameters.c_str(), folder.c_str(), SW_SHOW, kDpinstFailed);
    LogToolNotStarted(dpinst, run);
    // A restart request alone is a removal that worked.
    if (!run.exitObtained || (run.exitCode & kDpinstFailed)) {
        WriteLog(1, "Winusb driver uninstallation Failed,exitStatus : 0x%x", run.exitCode);
        return DRIVER_WINUSB_FAILED;
    }
    return DRIVER_OK;
}
