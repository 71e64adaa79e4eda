// Removal of the hub class filter for every hub: its UpperFilters entry of the USB device class,
// its service and its driver file. All three steps run even when one fails.
#include <cstring>
#include <vector>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/HostChecks.h"
#include "src/HF2/hubaccess/install/DriverInstall.h"
#include "src/HF2/hubaccess/install/DriverInstallRun.h"
#include "src/HF2/hubaccess/install/ToolPaths.h"

namespace {
constexpr const char* kUsbClassKey =
    "System\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
constexpr const char* kFilterService = "vovezodoveded";
constexpr uint32_t kNoExitCode = 0xFFFFFFFFu;  // a tool whose code was not obtained failed its step
// Looked up at run time: older systems lack them.
using DisableRedirectionFn = BOOL(WINAPI*)(PVOID* oldValue);
using RevertRedirectionFn = BOOL(WINAPI*)(PVOID oldValue);

enum class FiltersRead { Missing, Read, Unreadable };

bool SameNameNoCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = (b[i] >= 'A' && b[i] <= 'Z') ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return true;
}

FiltersRead ReadUpperFilters(std::vector<std::string>& filters) {
    HKEY key = nullptr;
    LSTATUS st = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUsbClassKey, 0, KEY_READ | KEY_WOW64_64KEY, &key);
    if (st != ERROR_SUCCESS) st = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUsbClassKey, 0, KEY_READ | KEY_WOW64_32KEY, &key);
    if (st == ERROR_FILE_NOT_FOUND) return FiltersRead::Missing;
    if (st != ERROR_SUCCESS) return FiltersRead::Unreadable;
    DWORD type = 0, size = 0;
    st = RegQueryValueExA(key, "UpperFilters", nullptr, &type, nullptr, &size);
    std::vector<char> data;
    if (st == ERROR_SUCCESS) {
        data.assign(size + 2, '\0');  // room for the two closing NULs a stored value may lack
        st = RegQueryValueExA(key, "UpperFilters", nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size);
    }
    RegCloseKey(key);
    if (st == ERROR_FILE_NOT_FOUND) return FiltersRead::Missing;
    if (st != ERROR_SUCCESS || type != REG_MULTI_SZ) return FiltersRead::Unreadable;
    for (size_t at = 0; at < size && data[at] != '\0';) {
        filters.emplace_back(data.data() + at);
        at += filters.back().size() + 1;
    }
    return FiltersRead::Read;
}

// A name goes between double quotes on an elevated tool's command line, joined by "\0".
bool PassableOnCommandLine(const std::string& name) {
    for (unsigned char c : name)
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
    return true;
}

// The removal's log holds its first line and its verdict only (scripts read it): a failed step
// shows in the verdict.
bool RunRegTool(const std::string& parameters) {
    const std::string reg = SystemToolPath("reg.exe");
    const DriverToolRun run = RunDriverTool(reg, parameters.c_str(), nullptr, SW_HIDE, kNoExitCode);
    return run.exitObtained && run.exitCode == 0;
}

// UpperFilters of the USB class also lists other products' filters: only this filter's entry goes.
// The value is deleted when the entry is all it holds (or it cannot be found), and rewritten
// without the entry otherwise.
bool RemoveFilterEntry() {
    const std::string quotedKey = std::string("\"HKLM\\") + kUsbClassKey + "\"";
    std::vector<std::string> filters;
    const FiltersRead read = ReadUpperFilters(filters);
    if (read == FiltersRead::Unreadable) {
        WriteLog(1, "UpperFilters of the USB class cannot be read; left as it is");
        return false;
    }
    std::vector<std::string> others;
    bool listed = false;
    for (const auto& f : filters) {
        if (SameNameNoCase(f, kFilterService))
            listed = true;
        else
            others.push_back(f);
    }
    if (others.empty()) return RunRegTool("DELETE " + quotedKey + " /v UpperFilters /f");
    if (!listed) return true;  // nothing of this filter to take away
    std::string data;
    for (const auto& f : others) {
        if (!PassableOnCommandLine(f)) {
            WriteLog(1, "UpperFilters of the USB class holds a name that cannot be passed to reg.exe; left as it is");
            return false;
        }
        data += (data.empty() ? "" : "\\0") + f;
    }
    return RunRegTool("ADD " + quotedKey + " /v UpperFilters /t REG_MULTI_SZ /d \"" + data + "\" /f");
}

bool DeleteFilterService() {
    const std::string sc = SystemToolPath("sc.exe");
    const std::string parameters = std::string("delete ") + kFilterService;
    const DriverToolRun run = RunDriverTool(sc, parameters.c_str(), nullptr, SW_HIDE, kNoExitCode);
    return run.exitObtained && run.exitCode == 0;
}

// The system error of the deletion; 0 when the file was deleted.
DWORD DeleteFilterDriverFile() {
    const std::string file = ClassFilterDriverFilePath();
    // A 32-bit process would otherwise reach SysWOW64 instead of the System32 that holds the driver.
    PVOID redirection = nullptr;
    bool redirectionOff = false;
    if (g_IsWow64) {
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        auto disable = kernel ? reinterpret_cast<DisableRedirectionFn>(reinterpret_cast<void (*)()>(
                                    GetProcAddress(kernel, "Wow64DisableWow64FsRedirection")))
                              : nullptr;
        redirectionOff = disable && disable(&redirection);
    }
    const DWORD attributes = GetFileAttributesA(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(file.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    DWORD error = 0;
    if (!DeleteFileA(file.c_str())) {
        error = GetLastError();
        if (error == 0) error = ERROR_GEN_FAILURE;  // a failed deletion never reads as done
    }
    if (redirectionOff) {
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        auto revert = kernel ? reinterpret_cast<RevertRedirectionFn>(reinterpret_cast<void (*)()>(
                                   GetProcAddress(kernel, "Wow64RevertWow64FsRedirection")))
                             : nullptr;
        if (revert) revert(redirection);
    }
    return error;
}
}  // namespace

int UninstallHubClassFilter() {
    WriteLog(1, "UnInstalling vsm as class filter");
    if (!HasAdminPrivilege()) return DRIVER_NO_ADMIN;
    const bool entryRemoved = RemoveFilterEntry();
    const bool serviceDeleted = DeleteFilterService();
    const DWORD fileError = DeleteFilterDriverFile();
    if (entryRemoved && serviceDeleted && fileError == 0) {
        WriteLog(1, "Uninstallation of Hub class filter succeeded");
        return DRIVER_OK;
    }
    WriteLog(1, "Uninstallation of Hub class filter failed");
    return DRIVER_FILTER_FAILED;
}
