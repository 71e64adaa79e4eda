#include "sim/bench/FaultNames.h"

#include <algorithm>
#include <iterator>

namespace sim {

namespace {

// Calls named alone, as the stand-ins check them.
constexpr std::string_view kCalls[] = {
    "AdjustTokenPrivileges",
    "AllocateAndInitializeSid",
    "CM_Get_Child",
    "CM_Get_DevNode_Registry_PropertyA",
    "CM_Get_Device_IDA",
    "CM_Get_Device_ID_Size",
    "CM_Get_Parent",
    "CM_Get_Sibling",
    "CM_Locate_DevNodeA",
    "CheckTokenMembership",
    "CloseHandle",
    "CreateEventA",
    "CreateFileA",
    "CreateThread",
    "DeleteFileA",
    "DeviceIoControl",
    "ExitWindowsEx",
    "GetConsoleScreenBufferInfo",
    "GetCurrentDirectoryA",
    "GetExitCodeProcess",
    "GetFileAttributesA",
    "GetFileSize",
    "GetModuleHandleA",
    "GetPrivateProfileIntA",
    "GetPrivateProfileStringA",
    "GetStdHandle",
    "GetWindowsDirectoryA",
    "IOCTL_GET_HCD_DRIVERKEY_NAME",
    "IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION",
    "IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME",
    "IOCTL_USB_GET_NODE_CONNECTION_INFORMATION",
    "IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX",
    "IOCTL_USB_GET_NODE_CONNECTION_NAME",
    "IOCTL_USB_GET_NODE_INFORMATION",
    "IOCTL_USB_GET_ROOT_HUB_NAME",
    "IoGetDeviceProperty",
    "IsWow64Process",
    "LookupPrivilegeValueA",
    "MmGetSystemAddressForMdlSafe",
    "NdisAllocateIoWorkItem",
    "NdisAllocateMdl",
    "NdisAllocateNetBufferAndNetBufferList",
    "NdisAllocateNetBufferListPool",
    "NdisAllocateTimerObject",
    "NdisMRegisterMiniportDriver",
    "NdisOpenConfigurationEx",
    "NdisRegisterDeviceEx",
    "OpenProcessToken",
    "ReadFile",
    "RegOpenKeyExA",
    "RegQueryValueExA",
    "SetConsoleTextAttribute",
    "SetFileAttributesA",
    "SetupDiDestroyDeviceInfoList",
    "SetupDiEnumDeviceInfo",
    "SetupDiEnumDeviceInterfaces",
    "SetupDiGetClassDevsA",
    "SetupDiGetDeviceInstanceIdA",
    "SetupDiGetDeviceInterfaceDetailA",
    "SetupDiGetDeviceRegistryPropertyA",
    "ShellExecuteExA",
    "WaitForSingleObject",
    "WdfDeviceMiniportCreate",
    "WdfDriverCreate",
    "WdfIoTargetSendInternalIoctlOthersSynchronously",
    "WdfMemoryCreate",
    "WdfRequestCreate",
    "WdfRequestSend",
    "WdfUsbTargetDeviceCreate",
    "WdfUsbTargetDeviceRetrieveInformation",
    "WdfUsbTargetDeviceSelectConfig",
    "WdfUsbTargetPipeAbortSynchronously",
    "WdfUsbTargetPipeFormatRequestForRead",
    "WdfUsbTargetPipeFormatRequestForUrb",
    "WdfUsbTargetPipeFormatRequestForWrite",
    "WideCharToMultiByte",
    "WinUsb_ControlTransfer",
    "WinUsb_GetAssociatedInterface",
    "WinUsb_GetDescriptor",
    "WinUsb_Initialize",
    "WinUsb_QueryInterfaceSettings",
    "WinUsb_QueryPipe",
    "Wow64DisableWow64FsRedirection",
    "Wow64RevertWow64FsRedirection",
    "WriteFile",
};

// Calls named alone, as the kernel and the C run-time check them.
constexpr std::string_view kMachineCalls[] = {"allocation", "fopen", "usb:hold-out"};

// The Ethernet controller model's calls, each also for one adapter ("<call>@<id>").
constexpr std::string_view kQenCalls[] = {"qen:bulk-in",
                                          "qen:bulk-out",
                                          "qen:busy:dataport",
                                          "qen:busy:eeprom",
                                          "qen:busy:lite-reset",
                                          "qen:busy:mii",
                                          "qen:busy:otp",
                                          "qen:busy:phy-indirect",
                                          "qen:busy:phy-reset",
                                          "qen:busy:phy-soft-reset",
                                          "qen:ctl",
                                          "qen:eeprom-write",
                                          "qen:int-in",
                                          "qen:pipe-reset",
                                          "qen:port-reset"};

// The hub model's calls named alone, each also for one hub.
constexpr std::string_view kHubCalls[] = {"vsm:cmd", "vsm:ioctl", "vsm:status"};

// Calls a name follows ("GetProcAddress:<function>"): any name does.
constexpr std::string_view kNamedCalls[] = {
    "GetProcAddress:", "NdisAllocateMemoryWithTagPriority:", "NdisReadConfiguration:"};

constexpr std::string_view kActions[] = {"",          "after", "busy",  "corrupt", "gone",
                                         "leave-bus", "stall", "throw", "timeout", "zero"};

template <size_t N>
bool In(const std::string_view (&names)[N], std::string_view s) {
    return std::find(std::begin(names), std::end(names), s) != std::end(names);
}

// Exactly n hexadecimal digits of one case, as the call's own name is written.
bool HexDigits(std::string_view s, size_t n, bool upper) {
    if (s.size() != n) return false;
    return std::all_of(s.begin(), s.end(), [upper](char c) {
        return (c >= '0' && c <= '9') || (upper ? c >= 'A' && c <= 'F' : c >= 'a' && c <= 'f');
    });
}

bool After(std::string_view s, std::string_view prefix, std::string_view& rest) {
    if (s.substr(0, prefix.size()) != prefix) return false;
    rest = s.substr(prefix.size());
    return true;
}

// A device model's call, which a rule may aim at one device.
bool IsModelCall(std::string_view call) {
    std::string_view rest;
    if (In(kQenCalls, call) || In(kHubCalls, call)) return true;
    if (After(call, "qen:ctl:", rest) || After(call, "ctl:", rest) || After(call, "vsm:spi:", rest))
        return HexDigits(rest, 2, false);
    if (After(call, "vsm:cmd:", rest)) return HexDigits(rest, 4, false);
    return false;
}

// A call a rule may aim at one device ("<call>@<device>"): the opening of a device's path and the
// I/O controls, by the device's instance ID or name; the models' calls, by the model's id.
bool IsAimable(std::string_view call) {
    std::string_view rest;
    if (call == "CreateFileA" || (call.substr(0, 6) == "IOCTL_" && In(kCalls, call))) return true;
    if (After(call, "0x", rest)) return HexDigits(rest, 8, true);  // an I/O control without a name
    return IsModelCall(call);
}

}  // namespace

bool IsFaultCall(std::string_view call) {
    if (const size_t at = call.find('@'); at != std::string_view::npos)
        return at + 1 < call.size() && IsAimable(call.substr(0, at));
    if (In(kCalls, call) || In(kMachineCalls, call) || IsAimable(call)) return true;
    std::string_view rest;
    if (After(call, "NdisMSetMiniportAttributes:0x", rest)) return HexDigits(rest, 2, true);
    for (std::string_view named : kNamedCalls)
        if (After(call, named, rest)) return !rest.empty();
    return false;
}

bool IsFaultAction(std::string_view action) { return In(kActions, action); }

}  // namespace sim
