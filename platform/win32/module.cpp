// Run-time lookup of the 32-bit-on-64-bit functions, and the system's own facts.
#include <cstring>

#include "platform/win32/standin.h"

namespace {
// The handle is made on the first call and the same one is answered afterwards. GetProcAddress
// depends on that, because it accepts a module only if it equals this value.
HMODULE Kernel32() {
    static HMODULE h = static_cast<HMODULE>(standin::NewHandle(std::make_shared<standin::Object>()));
    return h;
}

BOOL IsWow64ProcessImpl(HANDLE, BOOL* isWow64) {
    if (!isWow64) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (standin::FailsNow("IsWow64Process")) return FALSE;
    *isWow64 = standin::M().host.wow64 == sim::Wow64::Yes ? TRUE : FALSE;
    return TRUE;
}

// The old state travels through oldValue as 1 (redirection was on) or 2 (it was already off). Two
// nested calls store 1 and then 2, so reverting in reverse order first keeps redirection off and
// then turns it on again.
BOOL DisableRedirection(PVOID* oldValue) {
    if (standin::FailsNow("Wow64DisableWow64FsRedirection")) return FALSE;
    auto& h = standin::M().host;
    if (oldValue) *oldValue = reinterpret_cast<PVOID>(static_cast<uintptr_t>(h.fsRedirectionDisabled ? 2 : 1));
    h.fsRedirectionDisabled = true;
    return TRUE;
}

BOOL RevertRedirection(PVOID oldValue) {
    if (standin::FailsNow("Wow64RevertWow64FsRedirection")) return FALSE;
    // Any value but 2 turns redirection back on, null included.
    standin::M().host.fsRedirectionDisabled = reinterpret_cast<uintptr_t>(oldValue) == 2;
    return TRUE;
}

template <typename F>
FARPROC AsFarProc(F* function) {
    // The pointer loses its real signature here, so a caller must cast it back to the exact
    // function type before calling it.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

bool IsKernel32(LPCSTR name) {
    if (!name) return false;
    const std::string n = sim::Lower(name);
    return n == "kernel32" || n == "kernel32.dll";
}
}  // namespace

HMODULE GetModuleHandleA(LPCSTR name) {
    if (standin::FailsNow("GetModuleHandleA")) return nullptr;
    if (IsKernel32(name)) return Kernel32();
    SetLastError(126);  // module not found
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (module != Kernel32() || !name) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The function's name is part of the fault's name, so a rule can fail one lookup, such as
    // "GetProcAddress:IsWow64Process", and leave the others working.
    if (standin::FailsNow(std::string("GetProcAddress:") + name)) return nullptr;
    // On an Absent host the three names are not found, which differs from a host where
    // IsWow64Process exists and answers FALSE.
    const bool wow = standin::M().host.wow64 != sim::Wow64::Absent;
    if (wow && std::strcmp(name, "IsWow64Process") == 0) return AsFarProc(&IsWow64ProcessImpl);
    if (wow && std::strcmp(name, "Wow64DisableWow64FsRedirection") == 0) return AsFarProc(&DisableRedirection);
    if (wow && std::strcmp(name, "Wow64RevertWow64FsRedirection") == 0) return AsFarProc(&RevertRedirection);
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

void GetNativeSystemInfo(LPSYSTEM_INFO info) {
    if (!info) return;
    *info = SYSTEM_INFO{};
    info->wProcessorArchitecture = standin::M().host.architecture;
    info->dwPageSize = 4096;
    info->dwNumberOfProcessors = 2;
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    if (standin::FailsNow("GetWindowsDirectoryA")) return 0;
    const std::string& d = standin::M().host.windowsDir;
    // A short buffer gets the size with the NUL, a success the length without it. For "C:\Windows"
    // (10 characters), size 10 copies nothing and answers 11, while size 11 copies 11 bytes and
    // answers 10.
    if (!buffer || size < d.size() + 1) return static_cast<UINT>(d.size() + 1);
    std::memcpy(buffer, d.c_str(), d.size() + 1);
    return static_cast<UINT>(d.size());
}
