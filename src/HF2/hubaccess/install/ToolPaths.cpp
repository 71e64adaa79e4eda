/*
 * Builds the paths of the driver packages and tools by appending fixed names to the parent of the
 * working directory, and picks subfolders by the machine's native architecture. Nothing is cached
 * or checked for existence, so a changed working directory moves every path except that of the
 * installed driver file, which hangs off the Windows directory.
 */
#include "src/HF2/hubaccess/install/ToolPaths.h"

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/DbgLog.h"

namespace {
const char* FilterArchFolder(uint16_t architecture) {
    switch (architecture) {
        case PROCESSOR_ARCHITECTURE_INTEL:
            return "\\32";
        case PROCESSOR_ARCHITECTURE_AMD64:
        case PROCESSOR_ARCHITECTURE_IA64:
            return "\\64";
        default:
            // The empty text leaves the tool folder equal to VsmFilterFolder.
            return "";
    }
}
}  // namespace

uint16_t NativeArchitecture() {
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture;
}

const char* WinusbArchFolder(uint16_t architecture) {
    switch (architecture) {
        case PROCESSOR_ARCHITECTURE_INTEL:
            return "x86";
        case PROCESSOR_ARCHITECTURE_AMD64:
            return "amd64";
        case PROCESSOR_ARCHITECTURE_IA64:
            return "ia64";
        default:
            return nullptr;
    }
}

std::string ParentOfWorkingDirectory() {
    const std::string cwd = GetWorkingDirectory();
    const auto cut = cwd.find_last_of("\\/");
    // The separator goes too: C:\App\bin gives C:\App, and the callers add their own backslash.
    return cut == std::string::npos ? cwd : cwd.substr(0, cut);
}

std::string DriversFolder() { return ParentOfWorkingDirectory() + "\\Drivers"; }

std::string WinusbPackageFolder() { return DriversFolder() + "\\HFC_WINUSB_Driver"; }

std::string DpinstRemovalFolder() {
    const char* arch = WinusbArchFolder(NativeArchitecture());
    // The null for an unlisted architecture must be caught before it is appended to a string.
    return arch ? DriversFolder() + "\\HFC_WINUSB_Driver\\" + arch : DriversFolder();
}

std::string VsmFilterFolder() { return DriversFolder() + "\\VsmFilter"; }

std::string VsmFilterToolFolder() { return VsmFilterFolder() + FilterArchFolder(NativeArchitecture()); }

std::string ClassFilterToolPath() { return VsmFilterToolFolder() + "\\ClassFilterTool.exe"; }

std::string DeviceRestartToolPath() { return VsmFilterToolFolder() + "\\devcon.exe"; }

std::string RegisterVsmFilterBatchPath() { return VsmFilterFolder() + "\\register_vsm_filter.bat"; }

std::string ClassFilterDriverFilePath() {
    char dir[MAX_PATH] = {};
    const UINT n = GetWindowsDirectoryA(dir, sizeof dir);
    // GetWindowsDirectoryA returns 0 on failure and the needed size when the buffer is too small;
    // in both cases dir holds no usable path, so the usual location is taken.
    const std::string windows = (n == 0 || n >= sizeof dir) ? "C:\\Windows" : std::string(dir, n);
    return windows + "\\System32\\drivers\\VoveZodOveded.sys";
}
