#include "src/HF2/hubaccess/base/ToolRun.h"

#include "platform/win32/win32.h"

DriverToolRun RunDriverTool(const std::string& program, const char* parameters, const char* directory, int show,
                            uint32_t presetExitCode) {
    DriverToolRun run;
    run.exitCode = presetExitCode;
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    // Without NO_UI a tool that cannot start stops the run at an error box that waits for a click:
    // a production line has nobody to click, and the failure is a result code all the same.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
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
