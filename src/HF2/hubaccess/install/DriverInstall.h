#pragma once

// Installing and removing the WinUSB driver package and the hub class filter with their tools.
// Results (the front end returns them as exit codes):
constexpr int DRIVER_OK = 0;
constexpr int DRIVER_FILTER_FAILED = 6;   // a class filter step failed
constexpr int DRIVER_REBOOT_NEEDED = 7;   // the WinUSB package is installed; a restart is needed
constexpr int DRIVER_WINUSB_FAILED = 17;  // dpinst failed or could not be started
constexpr int DRIVER_NO_ADMIN = 20;       // nothing was started

// 0, 7, 17 or 20.
int InstallWinusbDriver();
// 0, 17 or 20.
int UninstallWinusbDriver();
// The class filter for every hub: ClassFilterTool "-i", then the batch file. 0, 6 or 20.
int InstallVsmClassFilter();
// The batch file that registers the filter as the hub class filter. 0 or 6.
int RunRegisterVsmFilter();
// Takes the filter off the USB class, deletes its service and its driver file. 0, 6 or 20.
int UninstallHubClassFilter();
// ClassFilterTool "-r", which also removes the per-device installs. 0 or 6; callers may ignore it.
int UninstallVsmFilter();
