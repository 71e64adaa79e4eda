// The class filter installed for one hub's product ID, and the device restart that puts it on the
// hub's stack.
#include "src/HF2/hubaccess/install/DeviceRestart.h"

#include <algorithm>
#include <cstdio>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/HostChecks.h"
#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/install/DriverInstallRun.h"
#include "src/HF2/hubaccess/install/ToolPaths.h"

namespace {
constexpr uint32_t kMinRestartWaitMs = 3000;
constexpr uint32_t kRestartNotStarted = 5;
}  // namespace

bool IsQuotableInstanceId(const std::string& instanceId) {
    if (instanceId.empty()) return false;
    return std::none_of(instanceId.begin(), instanceId.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == '"' || u < 0x20 || u == 0x7F;
    });
}

uint32_t RestartDevice(const char* instanceId) {
    const std::string id = instanceId ? instanceId : "";
    // The ID comes from the device; inside the quotes it must not be able to end them or the line.
    if (!IsQuotableInstanceId(id)) {
        WriteLog(1,
                 "Device restart refused: the device instance ID is empty or holds a double quote or a control "
                 "character");
        return kRestartNotStarted;
    }
    WriteLog(4, "Restarting the device for the deviceId \"@%s\"", id.c_str());
    const std::string folder = VsmFilterToolFolder();
    const std::string parameters = "restart \"@" + id + "\"";
    const DriverToolRun run =
        RunDriverTool(DeviceRestartToolPath(), parameters.c_str(), folder.c_str(), SW_HIDE, kRestartNotStarted);
    if (!run.started) {
        WriteLog(1, "Error Install vsm %d\n", static_cast<int>(run.startError));
        return kRestartNotStarted;
    }
    return run.exitCode;
}

int InstallFilterForPid(HubRecord& r) {
    if (!HasAdminPrivilege()) return kFilterNoAdmin;
    WriteLog(1, "Installing Filter driver for the PID:0x%04x", r.wProductId);
    char parameters[32];
    std::snprintf(parameters, sizeof parameters, "-i -a PID_%04x", r.wProductId);
    const std::string folder = VsmFilterToolFolder();
    const DriverToolRun run =
        RunDriverTool(ClassFilterToolPath(), parameters, folder.c_str(), SW_HIDE, kFilterToolFailed);
    if (!run.started) WriteLog(1, "Error Install vsm %d\n", static_cast<int>(run.startError));
    if (run.exitCode != 0) {
        WriteLog(1, "Filter install failed 0x%x\n", run.exitCode);
        return kFilterToolFailed;
    }
    // From here on the filter is on the system for this device: the end of the command removes it,
    // whatever happens next.
    r.bFilterInstalled = 1;
    const uint32_t restarted = RestartDevice(r.szInstanceId);
    if (restarted != 0) {
        WriteLog(1, "Device restart failed %d\n", static_cast<int>(restarted));
        return kFilterRestartFailed;
    }
    Sleep(std::max(g_HubOpenTimeout / 2, kMinRestartWaitMs));
    return 0;
}
