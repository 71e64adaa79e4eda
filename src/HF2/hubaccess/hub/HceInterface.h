#pragma once
#include <string>

#include "platform/win32/win32.h"

// The device interface of the hub controller's WinUSB function.
extern const GUID kHceInterfaceGuid;
constexpr const char* kHceInterfaceSuffix = "#{7e2a5c91-d640-4f3b-8c17-a9e3b6d05f24}";

// The alternative path suffix: DEVICE_GUID / DeviceInterfaceGUID of the settings file.
std::string ReadAlternativeHceSuffix();

// Opens a hub controller's device interface file for overlapped read/write; INVALID_HANDLE_VALUE
// with the error set when it cannot be opened.
HANDLE OpenHceFile(const std::string& path);

// A handle that stands for something: neither 0 nor -1.
bool IsSetHandle(const void* h);
