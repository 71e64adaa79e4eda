// The layouts and values the program shares with the system: the size and member offsets of each
// fixed-layout structure it hands to a system call or reads back from one, and each constant,
// enumerator and interface class it uses. Built against the stand-in and against the system's own
// headers, the two tables must read the same (the Windows pass of scripts/test compares them).
#ifdef _WIN32
#include <initguid.h>
#endif
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "platform/win32/win32.h"

namespace {

void Row(const char* name, unsigned long long value) { std::printf("%s %llu\n", name, value); }

// Widens a constant to the row's type. A pointer goes through uintptr_t, since static_cast cannot
// turn it into a number. A signed value is sign-extended, so a constant's signedness shows as
// well: -1 as an int prints 18446744073709551615, while the same 32 bits as an unsigned type print
// 4294967295.
template <typename T>
unsigned long long Value(T v) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<uintptr_t>(v);
    else
        return static_cast<unsigned long long>(v);
}

// Prints the first three members as numbers and Data4 as bytes in memory order, without the usual
// dash after its second byte. The cast of Data1 lets one format serve whether the header declares
// it as unsigned int or unsigned long.
void Guid(const char* name, const GUID& g) {
    std::printf("%s %08lx-%04x-%04x-", name, static_cast<unsigned long>(g.Data1), g.Data2, g.Data3);
    for (int i = 0; i < 8; ++i) std::printf("%02x", g.Data4[i]);
    std::printf("\n");
}

// A type as the calling convention sees it: an integer's signedness and size, an enumeration's or
// structure's size, what a pointer points to, a function's result and parameters.
template <typename R, typename... A>
std::string FunctionShape(R (*)(A...));

// Describes a type by recursion: a const prefix, then a star for each pointer level, down to void,
// a function, an enumeration, an integer or anything else. const void* reads "*const void" and a
// DWORD* reads "*uint4", whichever 32-bit unsigned type stands behind DWORD. The last branch takes
// a union as a struct too, and it needs a complete type, because sizeof of a merely declared one
// does not compile.
template <typename T>
std::string Shape() {
    using U = std::remove_cv_t<T>;
    const std::string c = std::is_const_v<T> ? "const " : "";
    if constexpr (std::is_void_v<U>)
        return c + "void";
    else if constexpr (std::is_pointer_v<U>)
        return c + "*" + Shape<std::remove_pointer_t<U>>();
    else if constexpr (std::is_function_v<U>)
        return FunctionShape(static_cast<U*>(nullptr));
    else if constexpr (std::is_enum_v<U>)
        return c + "enum" + std::to_string(sizeof(U));
    else if constexpr (std::is_integral_v<U>)
        return c + (std::is_signed_v<U> ? "int" : "uint") + std::to_string(sizeof(U));
    else
        return c + "struct" + std::to_string(sizeof(U));
}

// Calls Shape for the result and each parameter, and Shape calls back here for a function type,
// which is why the template is declared ahead of Shape. Each parameter is followed by a comma: a
// function taking a void* and returning a 4-byte signed integer reads "int4(*void,)", one without
// parameters "int4()".
template <typename R, typename... A>
std::string FunctionShape(R (*)(A...)) {
    // The fold over the comma operator runs left to right, so the parameters come out in
    // declaration order.
    std::string s = Shape<R>() + "(";
    ((s += Shape<A>() + ","), ...);
    return s + ")";
}

// The pointer serves only to deduce F; it arrives null and is never followed. The leading word
// keeps these rows apart from the numeric ones.
template <typename F>
void Function(const char* name, F* function) {
    std::printf("function %s %s\n", name, FunctionShape(function).c_str());
}

}  // namespace

// An integer type: its size and whether it is signed.
#define TYPE(T) Row("sizeof " #T, sizeof(T)), Row("signed " #T, std::is_signed_v<T>)
#define SIZE(T) Row("sizeof " #T, sizeof(T))
// m may be a path such as SetupPacket.wValue; the offset then counts from the start of the outer
// structure T.
#define FIELD(T, m) Row("offsetof " #T "." #m, offsetof(T, m))
// #c keeps the spelling as written, while the argument to Value is macro-expanded, so the row
// pairs a constant's name with its number.
#define VALUE(c) Row(#c, Value(c))
// The type alone: nothing of the platform is called or linked.
#define FUNCTION(f) Function(#f, static_cast<std::add_pointer_t<decltype(f)>>(nullptr))

// Prints the rows in a fixed order and always returns 0: nothing is judged here, a difference
// shows only when two outputs are compared. A name that either set of headers lacks stops the
// build instead. Pointer sizes and paddings enter many rows, so the two builds must share a
// pointer width.
int main() {
    TYPE(BYTE);
    TYPE(UCHAR);
    TYPE(CHAR);
    TYPE(WORD);
    TYPE(USHORT);
    TYPE(SHORT);
    TYPE(DWORD);
    TYPE(UINT);
    TYPE(ULONG);
    // Windows keeps long at 4 bytes even in 64-bit programs, while 64-bit Linux makes it 8, so a
    // LONG declared as plain long would show the difference here.
    TYPE(LONG);
    TYPE(INT);
    // BOOL is a 4-byte signed int and BOOLEAN a single unsigned byte; using one for the other
    // would shift the members behind it.
    TYPE(BOOL);
    TYPE(BOOLEAN);
    TYPE(ULONGLONG);
    TYPE(LONGLONG);
    TYPE(ULONG_PTR);
    TYPE(DWORD_PTR);
    TYPE(SIZE_T);
    TYPE(HRESULT);
    TYPE(LSTATUS);
    // A Windows wide character has 2 bytes, while Linux's wchar_t has 4.
    TYPE(WCHAR);
    TYPE(REGSAM);
    TYPE(DEVINST);
    TYPE(CONFIGRET);
    SIZE(HANDLE);
    SIZE(FARPROC);
    SIZE(COORD);
    FIELD(COORD, X);
    FIELD(COORD, Y);
    SIZE(SMALL_RECT);
    FIELD(SMALL_RECT, Left);
    FIELD(SMALL_RECT, Top);
    FIELD(SMALL_RECT, Right);
    FIELD(SMALL_RECT, Bottom);
    // Built from 16-bit members only, so nothing is padded: 4 + 4 + 2 puts srWindow at 10, its 8
    // bytes put dwMaximumWindowSize at 18, and the size is 22.
    SIZE(CONSOLE_SCREEN_BUFFER_INFO);
    FIELD(CONSOLE_SCREEN_BUFFER_INFO, dwSize);
    FIELD(CONSOLE_SCREEN_BUFFER_INFO, dwCursorPosition);
    FIELD(CONSOLE_SCREEN_BUFFER_INFO, wAttributes);
    FIELD(CONSOLE_SCREEN_BUFFER_INFO, srWindow);
    FIELD(CONSOLE_SCREEN_BUFFER_INFO, dwMaximumWindowSize);
    SIZE(SYSTEM_INFO);
    FIELD(SYSTEM_INFO, wProcessorArchitecture);
    FIELD(SYSTEM_INFO, wReserved);
    FIELD(SYSTEM_INFO, dwPageSize);
    FIELD(SYSTEM_INFO, lpMinimumApplicationAddress);
    FIELD(SYSTEM_INFO, lpMaximumApplicationAddress);
    FIELD(SYSTEM_INFO, dwActiveProcessorMask);
    FIELD(SYSTEM_INFO, dwNumberOfProcessors);
    FIELD(SYSTEM_INFO, dwProcessorType);
    FIELD(SYSTEM_INFO, dwAllocationGranularity);
    FIELD(SYSTEM_INFO, wProcessorLevel);
    FIELD(SYSTEM_INFO, wProcessorRevision);
    // The caller states this size in cbSize. In a 64-bit build 4 bytes of padding follow nShow at
    // 48, which puts hInstApp at 56, and the size is 112.
    SIZE(SHELLEXECUTEINFOA);
    FIELD(SHELLEXECUTEINFOA, cbSize);
    FIELD(SHELLEXECUTEINFOA, fMask);
    FIELD(SHELLEXECUTEINFOA, hwnd);
    FIELD(SHELLEXECUTEINFOA, lpVerb);
    FIELD(SHELLEXECUTEINFOA, lpFile);
    FIELD(SHELLEXECUTEINFOA, lpParameters);
    FIELD(SHELLEXECUTEINFOA, lpDirectory);
    FIELD(SHELLEXECUTEINFOA, nShow);
    FIELD(SHELLEXECUTEINFOA, hInstApp);
    FIELD(SHELLEXECUTEINFOA, lpIDList);
    FIELD(SHELLEXECUTEINFOA, lpClass);
    FIELD(SHELLEXECUTEINFOA, hkeyClass);
    FIELD(SHELLEXECUTEINFOA, dwHotKey);
    FIELD(SHELLEXECUTEINFOA, hIcon);
    FIELD(SHELLEXECUTEINFOA, hProcess);
    SIZE(SID_IDENTIFIER_AUTHORITY);
    FIELD(SID_IDENTIFIER_AUTHORITY, Value);
    SIZE(LUID);
    FIELD(LUID, LowPart);
    FIELD(LUID, HighPart);
    SIZE(LUID_AND_ATTRIBUTES);
    FIELD(LUID_AND_ATTRIBUTES, Luid);
    FIELD(LUID_AND_ATTRIBUTES, Attributes);
    SIZE(TOKEN_PRIVILEGES);
    FIELD(TOKEN_PRIVILEGES, PrivilegeCount);
    FIELD(TOKEN_PRIVILEGES, Privileges);
    // cbSize must hold the structure's size before a SetupAPI call. In a 64-bit build, Reserved is
    // pointer-wide and stands at 24 behind 4 + 16 + 4 bytes, for a size of 32.
    SIZE(SP_DEVINFO_DATA);
    FIELD(SP_DEVINFO_DATA, cbSize);
    FIELD(SP_DEVINFO_DATA, ClassGuid);
    FIELD(SP_DEVINFO_DATA, DevInst);
    FIELD(SP_DEVINFO_DATA, Reserved);
    SIZE(SP_DEVICE_INTERFACE_DATA);
    FIELD(SP_DEVICE_INTERFACE_DATA, cbSize);
    FIELD(SP_DEVICE_INTERFACE_DATA, InterfaceClassGuid);
    FIELD(SP_DEVICE_INTERFACE_DATA, Flags);
    FIELD(SP_DEVICE_INTERFACE_DATA, Reserved);
    // DevicePath starts at 4 and is declared with one character, though the path runs on past the
    // structure. The 64-bit size is 8, padding included, and cbSize takes that fixed size, not the
    // length of the whole buffer.
    SIZE(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    FIELD(SP_DEVICE_INTERFACE_DETAIL_DATA_A, cbSize);
    FIELD(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    // PD_PowerStateMapping has one 4-byte entry for each system power state, PowerSystemMaximum of
    // them: 24 + 7 * 4 puts PD_DeepestSystemWake at 52.
    SIZE(CM_POWER_DATA);
    FIELD(CM_POWER_DATA, PD_Size);
    FIELD(CM_POWER_DATA, PD_MostRecentPowerState);
    FIELD(CM_POWER_DATA, PD_Capabilities);
    FIELD(CM_POWER_DATA, PD_D1Latency);
    FIELD(CM_POWER_DATA, PD_D2Latency);
    FIELD(CM_POWER_DATA, PD_D3Latency);
    FIELD(CM_POWER_DATA, PD_PowerStateMapping);
    FIELD(CM_POWER_DATA, PD_DeepestSystemWake);
    SIZE(SYSTEMTIME);
    FIELD(SYSTEMTIME, wYear);
    FIELD(SYSTEMTIME, wMonth);
    FIELD(SYSTEMTIME, wDayOfWeek);
    FIELD(SYSTEMTIME, wDay);
    FIELD(SYSTEMTIME, wHour);
    FIELD(SYSTEMTIME, wMinute);
    FIELD(SYSTEMTIME, wSecond);
    FIELD(SYSTEMTIME, wMilliseconds);
    // A union: both u.LowPart and QuadPart are at 0 and u.HighPart is at 4, which matches the
    // low-half-first order of a 64-bit integer on a little-endian machine.
    SIZE(LARGE_INTEGER);
    FIELD(LARGE_INTEGER, u.LowPart);
    FIELD(LARGE_INTEGER, u.HighPart);
    FIELD(LARGE_INTEGER, QuadPart);
    SIZE(GUID);
    FIELD(GUID, Data1);
    FIELD(GUID, Data2);
    FIELD(GUID, Data3);
    FIELD(GUID, Data4);
    SIZE(OVERLAPPED);
    FIELD(OVERLAPPED, Internal);
    FIELD(OVERLAPPED, InternalHigh);
    FIELD(OVERLAPPED, Offset);
    FIELD(OVERLAPPED, OffsetHigh);
    FIELD(OVERLAPPED, hEvent);
    SIZE(SECURITY_ATTRIBUTES);
    FIELD(SECURITY_ATTRIBUTES, nLength);
    FIELD(SECURITY_ATTRIBUTES, lpSecurityDescriptor);
    FIELD(SECURITY_ATTRIBUTES, bInheritHandle);
    SIZE(USB_HCD_DRIVERKEY_NAME);
    FIELD(USB_HCD_DRIVERKEY_NAME, ActualLength);
    FIELD(USB_HCD_DRIVERKEY_NAME, DriverKeyName);
    SIZE(USB_ROOT_HUB_NAME);
    FIELD(USB_ROOT_HUB_NAME, ActualLength);
    FIELD(USB_ROOT_HUB_NAME, RootHubName);
    // The USB request structures are packed to single bytes: 4 + 4 bytes and one 2-byte character
    // make 10, where natural alignment would give 12.
    SIZE(USB_NODE_CONNECTION_NAME);
    FIELD(USB_NODE_CONNECTION_NAME, ConnectionIndex);
    FIELD(USB_NODE_CONNECTION_NAME, ActualLength);
    FIELD(USB_NODE_CONNECTION_NAME, NodeName);
    SIZE(USB_NODE_CONNECTION_DRIVERKEY_NAME);
    FIELD(USB_NODE_CONNECTION_DRIVERKEY_NAME, ConnectionIndex);
    FIELD(USB_NODE_CONNECTION_DRIVERKEY_NAME, ActualLength);
    FIELD(USB_NODE_CONNECTION_DRIVERKEY_NAME, DriverKeyName);
    // Packing puts the 16-bit wHubCharacteristics at the odd offset 3. The 64-byte mask starts at
    // 7, so the size is 71 and HubIsBusPowered below is at 71 too.
    SIZE(USB_HUB_DESCRIPTOR);
    FIELD(USB_HUB_DESCRIPTOR, bDescriptorLength);
    FIELD(USB_HUB_DESCRIPTOR, bDescriptorType);
    FIELD(USB_HUB_DESCRIPTOR, bNumberOfPorts);
    FIELD(USB_HUB_DESCRIPTOR, wHubCharacteristics);
    FIELD(USB_HUB_DESCRIPTOR, bPowerOnToPowerGood);
    FIELD(USB_HUB_DESCRIPTOR, bHubControlCurrent);
    FIELD(USB_HUB_DESCRIPTOR, bRemoveAndPowerMask);
    SIZE(USB_HUB_INFORMATION);
    FIELD(USB_HUB_INFORMATION, HubDescriptor);
    FIELD(USB_HUB_INFORMATION, HubIsBusPowered);
    SIZE(USB_MI_PARENT_INFORMATION);
    FIELD(USB_MI_PARENT_INFORMATION, NumberOfInterfaces);
    // Both members of u start at 4, behind NodeType; which one holds data depends on NodeType.
    SIZE(USB_NODE_INFORMATION);
    FIELD(USB_NODE_INFORMATION, NodeType);
    FIELD(USB_NODE_INFORMATION, u.HubInformation);
    FIELD(USB_NODE_INFORMATION, u.MiParentInformation);
    SIZE(USB_DESCRIPTOR_REQUEST);
    FIELD(USB_DESCRIPTOR_REQUEST, ConnectionIndex);
    FIELD(USB_DESCRIPTOR_REQUEST, SetupPacket);
    FIELD(USB_DESCRIPTOR_REQUEST, SetupPacket.bmRequest);
    FIELD(USB_DESCRIPTOR_REQUEST, SetupPacket.bRequest);
    FIELD(USB_DESCRIPTOR_REQUEST, SetupPacket.wValue);
    FIELD(USB_DESCRIPTOR_REQUEST, SetupPacket.wIndex);
    FIELD(USB_DESCRIPTOR_REQUEST, SetupPacket.wLength);
    // 7 bytes as on the bus; with natural alignment it would be 8, and ScheduleOffset in
    // USB_PIPE_INFO would move from 7 to 8.
    SIZE(USB_ENDPOINT_DESCRIPTOR);
    FIELD(USB_ENDPOINT_DESCRIPTOR, bLength);
    FIELD(USB_ENDPOINT_DESCRIPTOR, bDescriptorType);
    FIELD(USB_ENDPOINT_DESCRIPTOR, bEndpointAddress);
    FIELD(USB_ENDPOINT_DESCRIPTOR, bmAttributes);
    FIELD(USB_ENDPOINT_DESCRIPTOR, wMaxPacketSize);
    FIELD(USB_ENDPOINT_DESCRIPTOR, bInterval);
    SIZE(USB_PIPE_INFO);
    FIELD(USB_PIPE_INFO, EndpointDescriptor);
    FIELD(USB_PIPE_INFO, ScheduleOffset);
    // 4 bytes of ConnectionIndex and the 18-byte device descriptor put CurrentConfigurationValue
    // at 22; DeviceAddress, 16 bits wide, falls on 25.
    SIZE(USB_NODE_CONNECTION_INFORMATION);
    FIELD(USB_NODE_CONNECTION_INFORMATION, ConnectionIndex);
    FIELD(USB_NODE_CONNECTION_INFORMATION, DeviceDescriptor);
    FIELD(USB_NODE_CONNECTION_INFORMATION, CurrentConfigurationValue);
    FIELD(USB_NODE_CONNECTION_INFORMATION, DeviceIsHub);
    FIELD(USB_NODE_CONNECTION_INFORMATION, DeviceAddress);
    FIELD(USB_NODE_CONNECTION_INFORMATION, NumberOfOpenPipes);
    FIELD(USB_NODE_CONNECTION_INFORMATION, ConnectionStatus);
    SIZE(USB_NODE_CONNECTION_INFORMATION_EX);
    FIELD(USB_NODE_CONNECTION_INFORMATION_EX, ConnectionIndex);
    FIELD(USB_NODE_CONNECTION_INFORMATION_EX, DeviceDescriptor);
    FIELD(USB_NODE_CONNECTION_INFORMATION_EX, CurrentConfigurationValue);
    FIELD(USB_NODE_CONNECTION_INFORMATION_EX, Speed);
    FIELD(USB_NODE_CONNECTION_INFORMATION_EX, DeviceIsHub);
    FIELD(USB_NODE_CONNECTION_INFORMATION_EX, DeviceAddress);
    FIELD(USB_NODE_CONNECTION_INFORMATION_EX, NumberOfOpenPipes);
    FIELD(USB_NODE_CONNECTION_INFORMATION_EX, ConnectionStatus);
    SIZE(USB_DEVICE_DESCRIPTOR);
    FIELD(USB_DEVICE_DESCRIPTOR, bLength);
    FIELD(USB_DEVICE_DESCRIPTOR, bDescriptorType);
    FIELD(USB_DEVICE_DESCRIPTOR, bcdUSB);
    FIELD(USB_DEVICE_DESCRIPTOR, bDeviceClass);
    FIELD(USB_DEVICE_DESCRIPTOR, bDeviceSubClass);
    FIELD(USB_DEVICE_DESCRIPTOR, bDeviceProtocol);
    FIELD(USB_DEVICE_DESCRIPTOR, bMaxPacketSize0);
    FIELD(USB_DEVICE_DESCRIPTOR, idVendor);
    FIELD(USB_DEVICE_DESCRIPTOR, idProduct);
    FIELD(USB_DEVICE_DESCRIPTOR, bcdDevice);
    FIELD(USB_DEVICE_DESCRIPTOR, iManufacturer);
    FIELD(USB_DEVICE_DESCRIPTOR, iProduct);
    FIELD(USB_DEVICE_DESCRIPTOR, iSerialNumber);
    FIELD(USB_DEVICE_DESCRIPTOR, bNumConfigurations);
    SIZE(USB_INTERFACE_DESCRIPTOR);
    FIELD(USB_INTERFACE_DESCRIPTOR, bLength);
    FIELD(USB_INTERFACE_DESCRIPTOR, bDescriptorType);
    FIELD(USB_INTERFACE_DESCRIPTOR, bInterfaceNumber);
    FIELD(USB_INTERFACE_DESCRIPTOR, bAlternateSetting);
    FIELD(USB_INTERFACE_DESCRIPTOR, bNumEndpoints);
    FIELD(USB_INTERFACE_DESCRIPTOR, bInterfaceClass);
    FIELD(USB_INTERFACE_DESCRIPTOR, bInterfaceSubClass);
    FIELD(USB_INTERFACE_DESCRIPTOR, bInterfaceProtocol);
    FIELD(USB_INTERFACE_DESCRIPTOR, iInterface);
    // Unlike the endpoint descriptor, this one is aligned naturally: MaximumPacketSize moves to 6
    // behind the single byte PipeId at 4, and the size is 12.
    SIZE(WINUSB_PIPE_INFORMATION);
    FIELD(WINUSB_PIPE_INFORMATION, PipeType);
    FIELD(WINUSB_PIPE_INFORMATION, PipeId);
    FIELD(WINUSB_PIPE_INFORMATION, MaximumPacketSize);
    FIELD(WINUSB_PIPE_INFORMATION, Interval);
    SIZE(WINUSB_SETUP_PACKET);
    FIELD(WINUSB_SETUP_PACKET, RequestType);
    FIELD(WINUSB_SETUP_PACKET, Request);
    FIELD(WINUSB_SETUP_PACKET, Value);
    FIELD(WINUSB_SETUP_PACKET, Index);
    FIELD(WINUSB_SETUP_PACKET, Length);

    VALUE(CR_SUCCESS);
    VALUE(CR_OUT_OF_MEMORY);
    VALUE(CR_INVALID_POINTER);
    VALUE(CR_INVALID_FLAG);
    VALUE(CR_INVALID_DEVNODE);
    VALUE(CR_NO_SUCH_DEVNODE);
    VALUE(CR_FAILURE);
    VALUE(CR_BUFFER_SMALL);
    VALUE(CR_INVALID_DATA);
    VALUE(CR_NO_SUCH_VALUE);
    VALUE(CM_LOCATE_DEVNODE_NORMAL);
    VALUE(CM_DRP_DEVICEDESC);
    VALUE(CM_DRP_DRIVER);
    VALUE(MAX_DEVICE_ID_LEN);
    // Defined as small negative numbers cast to DWORD: -10 prints 4294967286. Without the cast,
    // Value would sign-extend it to 18446744073709551606.
    VALUE(STD_INPUT_HANDLE);
    VALUE(STD_OUTPUT_HANDLE);
    VALUE(STD_ERROR_HANDLE);
    VALUE(FOREGROUND_BLUE);
    VALUE(FOREGROUND_GREEN);
    VALUE(FOREGROUND_RED);
    VALUE(FOREGROUND_INTENSITY);
    VALUE(ERROR_SUCCESS);
    VALUE(NO_ERROR);
    VALUE(ERROR_INVALID_FUNCTION);
    VALUE(ERROR_FILE_NOT_FOUND);
    VALUE(ERROR_PATH_NOT_FOUND);
    VALUE(ERROR_ACCESS_DENIED);
    VALUE(ERROR_INVALID_HANDLE);
    VALUE(ERROR_NOT_ENOUGH_MEMORY);
    VALUE(ERROR_INVALID_DATA);
    VALUE(ERROR_WRITE_FAULT);
    VALUE(ERROR_READ_FAULT);
    VALUE(ERROR_GEN_FAILURE);
    VALUE(ERROR_SHARING_VIOLATION);
    VALUE(ERROR_HANDLE_EOF);
    VALUE(ERROR_NOT_SUPPORTED);
    VALUE(ERROR_FILE_EXISTS);
    VALUE(ERROR_ALREADY_EXISTS);
    VALUE(ERROR_INVALID_PARAMETER);
    VALUE(ERROR_DISK_FULL);
    VALUE(ERROR_SEM_TIMEOUT);
    VALUE(ERROR_INSUFFICIENT_BUFFER);
    VALUE(ERROR_PROC_NOT_FOUND);
    VALUE(ERROR_BAD_PATHNAME);
    VALUE(ERROR_MORE_DATA);
    VALUE(ERROR_NO_MORE_ITEMS);
    VALUE(ERROR_IO_INCOMPLETE);
    VALUE(ERROR_IO_PENDING);
    VALUE(ERROR_NOACCESS);
    VALUE(ERROR_DEVICE_NOT_CONNECTED);
    VALUE(ERROR_NOT_FOUND);
    VALUE(ERROR_NOT_ALL_ASSIGNED);
    VALUE(ERROR_PRIVILEGE_NOT_HELD);
    VALUE(ERROR_TIMEOUT);
    VALUE(ERROR_INVALID_USER_BUFFER);
    VALUE(ERROR_NO_SUCH_DEVINST);
    VALUE(GENERIC_READ);
    VALUE(GENERIC_WRITE);
    VALUE(FILE_SHARE_READ);
    VALUE(FILE_SHARE_WRITE);
    VALUE(CREATE_NEW);
    VALUE(CREATE_ALWAYS);
    VALUE(OPEN_EXISTING);
    VALUE(OPEN_ALWAYS);
    VALUE(TRUNCATE_EXISTING);
    VALUE(FILE_ATTRIBUTE_READONLY);
    VALUE(FILE_ATTRIBUTE_DIRECTORY);
    VALUE(FILE_ATTRIBUTE_NORMAL);
    VALUE(FILE_FLAG_OVERLAPPED);
    VALUE(INVALID_FILE_ATTRIBUTES);
    VALUE(INVALID_FILE_SIZE);
    VALUE(METHOD_BUFFERED);
    VALUE(METHOD_IN_DIRECT);
    VALUE(METHOD_OUT_DIRECT);
    VALUE(METHOD_NEITHER);
    VALUE(FILE_ANY_ACCESS);
    VALUE(FILE_READ_ACCESS);
    VALUE(FILE_WRITE_ACCESS);
    VALUE(PROCESSOR_ARCHITECTURE_INTEL);
    VALUE(PROCESSOR_ARCHITECTURE_IA64);
    VALUE(PROCESSOR_ARCHITECTURE_AMD64);
    VALUE(SEE_MASK_NOCLOSEPROCESS);
    VALUE(SEE_MASK_FLAG_NO_UI);
    VALUE(SW_HIDE);
    VALUE(SW_SHOWNORMAL);
    VALUE(SW_SHOW);
    VALUE(WAIT_OBJECT_0);
    VALUE(WAIT_TIMEOUT);
    VALUE(WAIT_FAILED);
    // Reported as the exit code of a process that has not ended, so a process that really ends
    // with 259 looks alive.
    VALUE(STILL_ACTIVE);
    VALUE(KEY_QUERY_VALUE);
    VALUE(KEY_SET_VALUE);
    VALUE(KEY_READ);
    VALUE(KEY_WOW64_64KEY);
    VALUE(KEY_WOW64_32KEY);
    VALUE(REG_NONE);
    VALUE(REG_SZ);
    VALUE(REG_BINARY);
    VALUE(REG_DWORD);
    VALUE(REG_MULTI_SZ);
    VALUE(SECURITY_BUILTIN_DOMAIN_RID);
    VALUE(DOMAIN_ALIAS_RID_ADMINS);
    VALUE(TOKEN_QUERY);
    VALUE(TOKEN_ADJUST_PRIVILEGES);
    VALUE(SE_PRIVILEGE_ENABLED);
    VALUE(EWX_REBOOT);
    VALUE(EWX_FORCE);
    VALUE(SHTDN_REASON_MAJOR_SOFTWARE);
    VALUE(SHTDN_REASON_MINOR_INSTALLATION);
    VALUE(DIGCF_DEFAULT);
    VALUE(DIGCF_PRESENT);
    VALUE(DIGCF_ALLCLASSES);
    VALUE(DIGCF_PROFILE);
    VALUE(DIGCF_DEVICEINTERFACE);
    VALUE(SPINT_ACTIVE);
    VALUE(SPINT_DEFAULT);
    VALUE(SPINT_REMOVED);
    VALUE(SPDRP_DEVICEDESC);
    VALUE(SPDRP_HARDWAREID);
    VALUE(SPDRP_DRIVER);
    VALUE(SPDRP_DEVICE_POWER_DATA);
    VALUE(PDCAP_D0_SUPPORTED);
    VALUE(PDCAP_D3_SUPPORTED);
    VALUE(PDCAP_WAKE_FROM_D0_SUPPORTED);
    VALUE(PDCAP_WAKE_FROM_D3_SUPPORTED);
    VALUE(CP_ACP);
    VALUE(INFINITE);
    VALUE(MAX_PATH);
    VALUE(FILE_DEVICE_USB);
    VALUE(HCD_GET_ROOT_HUB_NAME);
    VALUE(HCD_GET_DRIVERKEY_NAME);
    VALUE(USB_GET_NODE_INFORMATION);
    VALUE(USB_GET_NODE_CONNECTION_INFORMATION);
    VALUE(USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION);
    VALUE(USB_GET_NODE_CONNECTION_NAME);
    VALUE(USB_GET_NODE_CONNECTION_DRIVERKEY_NAME);
    VALUE(USB_GET_NODE_CONNECTION_INFORMATION_EX);
    // Each code packs device type << 16, access << 14, function << 2 and method. For the root hub
    // name, 0x22, 0, 258 and 0 give 2228224 + 1032 = 2229256. IOCTL_USB_GET_NODE_INFORMATION has
    // the same function number and so the same value; the device that receives the request tells
    // them apart.
    VALUE(IOCTL_GET_HCD_DRIVERKEY_NAME);
    VALUE(IOCTL_USB_GET_ROOT_HUB_NAME);
    VALUE(IOCTL_USB_GET_NODE_INFORMATION);
    VALUE(IOCTL_USB_GET_NODE_CONNECTION_INFORMATION);
    VALUE(IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION);
    VALUE(IOCTL_USB_GET_NODE_CONNECTION_NAME);
    VALUE(IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME);
    VALUE(IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX);
    VALUE(USB_DEVICE_DESCRIPTOR_TYPE);
    VALUE(USB_CONFIGURATION_DESCRIPTOR_TYPE);
    VALUE(USB_REQUEST_GET_DESCRIPTOR);
    VALUE(USB_DEVICE_CLASS_HUB);
    VALUE(TRUE);
    VALUE(FALSE);
    // Handles are pointers and take Value's uintptr_t branch. In a 64-bit build the registry root
    // is sign-extended from 0x80000002 and prints 18446744071562067970.
    VALUE(HKEY_LOCAL_MACHINE);
    VALUE(INVALID_HANDLE_VALUE);
    std::printf("SE_SHUTDOWN_NAME %s\n", SE_SHUTDOWN_NAME);
    // SECURITY_NT_AUTHORITY is a braced initialiser and no expression, so it needs a variable
    // before its six bytes can be printed.
    const SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    for (int i = 0; i < 6; ++i) std::printf("SECURITY_NT_AUTHORITY[%d] %u\n", i, nt.Value[i]);

    VALUE(UsbHub);
    VALUE(UsbMIParent);
    VALUE(NoDeviceConnected);
    VALUE(DeviceConnected);
    // Enumerators not listed still count: several failure states lie between DeviceConnected, 1,
    // and this one, 8.
    VALUE(DeviceInLegacyHub);
    VALUE(UsbLowSpeed);
    VALUE(UsbFullSpeed);
    VALUE(UsbHighSpeed);
    VALUE(UsbSuperSpeed);
    VALUE(UsbdPipeTypeControl);
    VALUE(UsbdPipeTypeBulk);
    VALUE(UsbdPipeTypeInterrupt);
    VALUE(PowerDeviceUnspecified);
    VALUE(PowerDeviceD0);
    VALUE(PowerDeviceD3);
    VALUE(PowerDeviceMaximum);
    VALUE(PowerSystemWorking);
    VALUE(PowerSystemMaximum);

    FUNCTION(AdjustTokenPrivileges);
    FUNCTION(AllocateAndInitializeSid);
    FUNCTION(CM_Get_Child);
    FUNCTION(CM_Get_DevNode_Registry_PropertyA);
    FUNCTION(CM_Get_Device_IDA);
    FUNCTION(CM_Get_Device_ID_Size);
    FUNCTION(CM_Get_Parent);
    FUNCTION(CM_Get_Sibling);
    FUNCTION(CM_Locate_DevNodeA);
    FUNCTION(CheckTokenMembership);
    FUNCTION(CloseHandle);
    FUNCTION(CreateEventA);
    FUNCTION(CreateFileA);
    // The thread routine is a function pointer inside a parameter list, so the recursion nests: it
    // appears as "*uint4(*void,)".
    FUNCTION(CreateThread);
    FUNCTION(DeleteFileA);
    FUNCTION(DeviceIoControl);
    FUNCTION(ExitWindowsEx);
    FUNCTION(FreeSid);
    FUNCTION(GetConsoleScreenBufferInfo);
    FUNCTION(GetCurrentDirectoryA);
    FUNCTION(GetCurrentProcess);
    FUNCTION(GetExitCodeProcess);
    FUNCTION(GetFileAttributesA);
    FUNCTION(GetFileSize);
    FUNCTION(GetLastError);
    FUNCTION(GetLocalTime);
    FUNCTION(GetModuleHandleA);
    FUNCTION(GetNativeSystemInfo);
    FUNCTION(GetPrivateProfileIntA);
    FUNCTION(GetPrivateProfileStringA);
    FUNCTION(GetProcAddress);
    FUNCTION(GetStdHandle);
    FUNCTION(GetTickCount);
    FUNCTION(GetWindowsDirectoryA);
    FUNCTION(LookupPrivilegeValueA);
    FUNCTION(OpenProcessToken);
    FUNCTION(QueryPerformanceCounter);
    FUNCTION(QueryPerformanceFrequency);
    FUNCTION(ReadFile);
    FUNCTION(RegCloseKey);
    FUNCTION(RegOpenKeyExA);
    FUNCTION(RegQueryValueExA);
    FUNCTION(ResetEvent);
    FUNCTION(SetConsoleTextAttribute);
    FUNCTION(SetEvent);
    FUNCTION(SetFileAttributesA);
    FUNCTION(SetLastError);
    FUNCTION(SetupDiDestroyDeviceInfoList);
    FUNCTION(SetupDiEnumDeviceInfo);
    FUNCTION(SetupDiEnumDeviceInterfaces);
    FUNCTION(SetupDiGetClassDevsA);
    FUNCTION(SetupDiGetDeviceInstanceIdA);
    FUNCTION(SetupDiGetDeviceInterfaceDetailA);
    FUNCTION(SetupDiGetDeviceRegistryPropertyA);
    FUNCTION(ShellExecuteExA);
    FUNCTION(Sleep);
    FUNCTION(WaitForSingleObject);
    FUNCTION(WideCharToMultiByte);
    FUNCTION(WinUsb_ControlTransfer);
    FUNCTION(WinUsb_Free);
    FUNCTION(WinUsb_GetAssociatedInterface);
    FUNCTION(WinUsb_GetDescriptor);
    FUNCTION(WinUsb_Initialize);
    FUNCTION(WinUsb_QueryInterfaceSettings);
    FUNCTION(WinUsb_QueryPipe);
    FUNCTION(WriteFile);
    FUNCTION(_getch);
    FUNCTION(_kbhit);
    // fopen_s left out: its FILE is each C library's own.
    FUNCTION(htons);

    // Unlike the function rows, these read real objects, which must be defined somewhere in the
    // program. On Windows <initguid.h>, included before the platform's headers, makes them be
    // defined in this translation unit.
    Guid("GUID_DEVINTERFACE_USB_HOST_CONTROLLER", GUID_DEVINTERFACE_USB_HOST_CONTROLLER);
    Guid("GUID_DEVINTERFACE_USB_HUB", GUID_DEVINTERFACE_USB_HUB);
    return 0;
}
