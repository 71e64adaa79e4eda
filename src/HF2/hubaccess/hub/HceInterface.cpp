/*
 * Finds and opens the hub controller's device interface, and tells a usable handle from an unset
 * one.
 */
#include "src/HF2/hubaccess/hub/HceInterface.h"

#include "src/HF2/hubaccess/base/Settings.h"

const GUID kHceInterfaceGuid = {0x7E2A5C91, 0xD640, 0x4F3B, {0x8C, 0x17, 0xA9, 0xE3, 0xB6, 0xD0, 0x5F, 0x24}};

std::string ReadAlternativeHceSuffix() {
    char text[256] = {};
    const std::string ini = GetSettingsFilePath();
    // The default suffix applies when the file or key is absent.
    GetPrivateProfileStringA("DEVICE_GUID", "DeviceInterfaceGUID", "#{C3E16B05-9F2A-4d87-B4E0-5A9D27C1F863}", text,
                             sizeof text, ini.c_str());
    return text;
}

HANDLE OpenHceFile(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// CreateFileA reports failure as -1 while zeroed records hold 0, so both count as unset.
bool IsSetHandle(const void* h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
