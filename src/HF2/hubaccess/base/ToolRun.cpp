#include "src/HF2/hubaccess/base/ToolRun.h"

#include "platform/win32/win32.h"

DriverToolRun RunDriverTool(const std::string& program, const char* parameters, const char* directory, int show,
                            uint32_t presetExitCode) {
    DriverToolRun run;
    run.exitCode = presetExitCode;
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = nullptr;
    info.lpVerb = "open";
    info.lpFile = program.c_str();
    info.lpParameters = parameters;
    info.lpDirectory = directory;
    info.nShow = show;
    if (!ShellExecuteExA(&info)) {
        run.startError = GetLastError();
        return run;
    }
    run.started = true;
    if (!info.hProcess) return run;  // started without a process to wait for: no exit code
    // An exit code read after a failed wait could be the running tool's "still active".
    DWORD code = 0;
    if (WaitForSingleObject(info.hProcess, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(info.hProcess, &code)) {
        run.exitObtained = true;
        run.exitCode = code;
    }
    CloseHandle(info.hProcess);
    return run;
}
