// External programs: each is a behaviour of the machine's tool table, run to its end at once.
#include "platform/win32/standin.h"
#include "platform/win32/standin_thread.h"

namespace {
struct Process : standin::Object {
    DWORD exitCode = 0;
};
// Whether the folder of a program that cannot start is there: the system says which of the two is
// missing. The Windows folders are taken as there, and a bare name is looked for along the path.
bool ToolFolderThere(const std::string& program) {
    const auto cut = program.find_last_of("\\/");
    if (cut == std::string::npos || standin::M().IsSystemPath(program)) return true;
    return standin::M().tools.FolderExists(program.substr(0, cut));
}
}  // namespace

BOOL ShellExecuteExA(LPSHELLEXECUTEINFOA info) {
    if (!info || !info->lpFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->hProcess = nullptr;
    if (standin::FailsNow("ShellExecuteExA")) return FALSE;
    sim::ToolCall call;
    call.verb = info->lpVerb ? info->lpVerb : "";
    call.program = info->lpFile;
    call.parameters = info->lpParameters ? info->lpParameters : "";
    call.directory = info->lpDirectory ? info->lpDirectory : "";
    call.show = info->nShow;
    call.mask = info->fMask;
    auto code = standin::M().tools.Run(standin::M(), call);
    if (!code) {
        info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(2));  // file not found
        // Unless told otherwise, the system shows an error box and returns only once it is clicked
        // away: on a line with nobody to click, the run stops there.
        if (!(info->fMask & SEE_MASK_FLAG_NO_UI)) {
            standin::M().tools.calls.back().errorBox = true;
            standin::M().transcript.Add("error box: " + call.program + " cannot be started");
        }
        SetLastError(ToolFolderThere(call.program) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(42));
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS) {
        auto p = std::make_shared<Process>();
        p->exitCode = *code;
        info->hProcess = standin::NewHandle(p);
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD ms) {
    if (auto w = standin::LookupAs<standin::Waitable>(object)) return w->Wait(ms);
    if (!standin::Lookup(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (standin::FailsNow("WaitForSingleObject")) return WAIT_FAILED;
    return WAIT_OBJECT_0;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    auto p = standin::LookupAs<Process>(process);
    if (!p || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (standin::FailsNow("GetExitCodeProcess")) return FALSE;
    *exitCode = p->exitCode;
    return TRUE;
}
