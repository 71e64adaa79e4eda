/*
 * Finds out what the Windows host offers: administrator rights, a 64-bit system under a 32-bit
 * program, and an active hub class filter. The filter check builds on the other helpers:
 * SystemToolPath gives the full path of sc.exe, RunToolAndWait runs it, and the registry is read
 * only if it exits with 0. DetectWow64 has to run before g_IsWow64 is used, since the flag is 0
 * until then.
 */
#include "src/HF2/hubaccess/base/HostChecks.h"

#include <cstring>
#include <vector>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/ToolRun.h"

uint32_t g_IsWow64 = 0;

namespace {
constexpr const char* kUsbClassKey =
    "System\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
constexpr uint32_t kUpperFiltersBufferSize = 256;
// Looked up at run time: older systems lack it.
using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE process, PBOOL isWow64);
}  // namespace

bool HasAdminPrivilege() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    // The two sub-authorities name the local Administrators group.
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &admins)) {
        WriteLog(4, "Info : Application does not have an admin privilege");
        return false;
    }
    BOOL member = FALSE;
    // The null token stands for the caller's own, so an administrator running without elevation
    // counts as not having the privilege.
    if (!CheckTokenMembership(nullptr, admins, &member)) member = FALSE;
    FreeSid(admins);
    WriteLog(4, member ? "Info : Application has an admin privilege"
                       : "Info : Application does not have an admin privilege");
    return member != FALSE;
}

void DetectWow64() {
    HMODULE kernel = GetModuleHandleA("kernel32");
    auto isWow64 =
        kernel
            ? reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "IsWow64Process")))
            : nullptr;
    if (!isWow64) return;
    BOOL wow = FALSE;
    if (isWow64(GetCurrentProcess(), &wow)) g_IsWow64 = wow ? 1 : 0;
}

std::string SystemToolPath(const char* exeName) {
    char dir[MAX_PATH] = {};
    const UINT n = GetWindowsDirectoryA(dir, sizeof dir);
    // When the buffer is too small, n is the size needed and dir holds no usable path, hence the
    // fixed folder.
    const std::string windows = (n == 0 || n >= sizeof dir) ? "C:\\Windows" : std::string(dir, n);
    return windows + "\\System32\\" + exeName;
}

bool RunToolAndWait(const char* file, const char* parameters, const char* directory, int show, uint32_t* exitCode) {
    const DriverToolRun run = RunDriverTool(file, parameters, directory, show, exitCode ? *exitCode : 0);
    if (!run.started) return false;
    // The preset stays when no exit code was obtained, although the result is still true: true
    // means started, not succeeded.
    if (run.exitObtained && exitCode) *exitCode = run.exitCode;
    return true;
}

bool IsHubClassFilterActive() {
    // The non-zero preset makes a tool that did not start, or gave no exit code, count as an
    // inactive filter.
    uint32_t code = 0xFFFFFFFF;
    const std::string sc = SystemToolPath("sc.exe");
    RunToolAndWait(sc.c_str(), "query vovezodoveded", nullptr, SW_HIDE, &code);
    if (code != 0) {
        WriteLog(4, "Info : Hub class filter is not active,error code %x", code);
        return false;
    }
    HKEY key = nullptr;
    // The 64-bit registry view is tried first, then the 32-bit one.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUsbClassKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS &&
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUsbClassKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) {
        key = nullptr;
    }
    bool active = false;
    if (key) {
        // One byte more than the value may take, so the first name always ends inside the buffer.
        std::vector<char> filters(kUpperFiltersBufferSize + 1, '\0');
        DWORD size = kUpperFiltersBufferSize;
        DWORD type = 0;
        // A value longer than 256 bytes fails here with ERROR_MORE_DATA and leaves active false.
        if (RegQueryValueExA(key, "UpperFilters", nullptr, &type, reinterpret_cast<LPBYTE>(filters.data()), &size) ==
                ERROR_SUCCESS &&
            type == REG_MULTI_SZ) {
            // The comparison stops at the first terminator, so only the first filter in the list
            // is looked at, in either of two spellings.
            active =
                std::strcmp(filters.data(), "vovezodoveded") == 0 || std::strcmp(filters.data(), "VoveZodOveded") == 0;
        }
        RegCloseKey(key);
    }
    WriteLog(4, active ? "Info : Hub class filter is active" : "Info : Hub class filter is not active");
    return active;
}
