#pragma once
#include <cstdint>
#include <string>

// Where the driver packages and their tools lie: under "Drivers" in the parent of the working
// directory, as users' installations are laid out.

// The machine's processor architecture (not this 32-bit process's), so a 32-bit program on 64-bit
// Windows takes the 64-bit tools.
uint16_t NativeArchitecture();
// "x86", "amd64" or "ia64" for the WinUSB package's subfolders; nullptr for another architecture.
const char* WinusbArchFolder(uint16_t architecture);

// The working directory cut before its last '\' or '/'; the whole text when it has neither.
std::string ParentOfWorkingDirectory();
std::string DriversFolder();        // <parent>\Drivers
std::string WinusbPackageFolder();  // <parent>\Drivers\HFC_WINUSB_Driver
// dpinst's folder for removing: the package's architecture subfolder; the Drivers folder itself
// for another architecture.
std::string DpinstRemovalFolder();
std::string VsmFilterFolder();  // <parent>\Drivers\VsmFilter
// The class filter tools: VsmFilterFolder, then "\32" or "\64" (nothing for another architecture).
std::string VsmFilterToolFolder();
std::string ClassFilterToolPath();         // <tool folder>\ClassFilterTool.exe
std::string DeviceRestartToolPath();       // <tool folder>\devcon.exe
std::string RegisterVsmFilterBatchPath();  // <parent>\Drivers\VsmFilter\register_vsm_filter.bat
// <Windows directory>\System32\drivers\VoveZodOveded.sys
std::string ClassFilterDriverFilePath();
