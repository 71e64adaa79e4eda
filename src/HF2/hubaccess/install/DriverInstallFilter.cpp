// The hub class filter for every hub: ClassFilterTool and its batch file; and the removal that
// ends a hub command which installed the filter for one device.
#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/HostChecks.h"
#include "src/HF2/hubaccess/install/DriverInstall.h"
#include "src/HF2/hubaccess/install/DriverInstallRun.h"
#include "src/HF2/hubaccess/install/ToolPaths.h"

// Runs in two stages: the tool installs the filter, then the batch file registers it. The batch
// file is reached only when the tool ended with exit code 0.
int InstallVsmClassFilter() {
    WriteLog(1, "Installing vsm as class filter");
    if (!HasAdminPrivilege()) return DRIVER_NO_ADMIN;
    const std::string folder = VsmFilterToolFolder();
    const DriverToolRun run = RunDriverTool(ClassFilterToolPath(), "-i", folder.c_str(), SW_HIDE, DRIVER_FILTER_FAILED);
    if (!run.started) WriteLog(1, "Error Install vsm %d\n", static_cast<int>(run.startError));
    // A tool that did not start carries the preset DRIVER_FILTER_FAILED as its exit code, so this
    // test catches that case as well. The tool's own code is not passed on: an exit code of 3
    // still gives 6.
    if (run.exitCode != 0) {
        WriteLog(1, "Vsm class filter installation failed : %x", static_cast<unsigned>(DRIVER_FILTER_FAILED));
        return DRIVER_FILTER_FAILED;
    }
    const int result = RunRegisterVsmFilter();
    if (result == DRIVER_OK)
        WriteLog(1, "Vsm filter as hub class filter Installed successfully");
    else
        WriteLog(1, "Vsm class filter installation status : %x", static_cast<unsigned>(result));
    return result;
}

// The batch file lies in the VsmFilter folder but is started with the parent of the working
// directory as its current folder, so relative paths inside it resolve from there.
int RunRegisterVsmFilter() {
    const std::string parent = ParentOfWorkingDirectory();
    const DriverToolRun run =
        RunDriverTool(RegisterVsmFilterBatchPath(), nullptr, parent.c_str(), SW_HIDE, DRIVER_FILTER_FAILED);
    if (!run.started) {
        WriteLog(1, "Error Install vsm %d\n", static_cast<int>(run.startError));
        return DRIVER_FILTER_FAILED;
    }
    // A batch file that failed has not registered the filter.
    if (run.exitCode != 0) {
        WriteLog(1, "Vsm filter registration failed,exit code : %x", run.exitCode);
        return DRIVER_FILTER_FAILED;
    }
    return DRIVER_OK;
}

int UninstallVsmFilter() {
    WriteLog(4, "Uninstalling VSM Filter driver ");
    const std::string tool = ClassFilterToolPath();
    const DriverToolRun run = RunDriverTool(tool, "-r", nullptr, SW_HIDE, DRIVER_FILTER_FAILED);
    // Does not end the function: the preset nonzero exit code of a tool that never started leads
    // into the failure branch below, which adds its own log line.
    LogToolNotStarted(tool, run);
    if (run.exitCode != 0) {
        WriteLog(1, "VSM Filter uninstallation failed : %x", run.exitCode);
        return DRIVER_FILTER_FAILED;
    }
    WriteLog(4, "VSM Filter uninstalled");
    return DRIVER_OK;
}
