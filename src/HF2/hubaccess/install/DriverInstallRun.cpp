/*
 * Logs the system error of a tool that could not be started, otherwise nothing.
 */
#include "src/HF2/hubaccess/install/DriverInstallRun.h"

#include "src/HF2/hubaccess/base/DbgLog.h"

void LogToolNotStarted(const std::string& program, const DriverToolRun& run) {
    if (!run.started) WriteLog(1, "Cannot start %s,error %u", program.c_str(), run.startError);
}
