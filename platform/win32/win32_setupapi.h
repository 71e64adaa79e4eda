/*
 * Declares the listing of devices and of their interfaces. A caller opens a set, steps an index
 * from 0 until the enumeration fails, and uses each record it gets to ask for a path, a property
 * or an instance id. The set must stay open for as long as its records are used, and is destroyed
 * last.
 */
#pragma once
#include "platform/win32/win32_types.h"

// Device information sets of the setup functions.
using HDEVINFO = void*;

#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
// Makes the GUID count as an interface class; without it, it is taken as a setup class.
#define DIGCF_DEVICEINTERFACE 0x00000010

#define SPINT_ACTIVE 0x00000001
#define SPINT_DEFAULT 0x00000002
#define SPINT_REMOVED 0x00000004

#define SPDRP_DEVICEDESC 0x00000000
#define SPDRP_HARDWAREID 0x00000001
#define SPDRP_DRIVER 0x00000009
#define SPDRP_DEVICE_POWER_DATA 0x0000001E

struct SP_DEVINFO_DATA {
    // The caller sets this to sizeof the structure before the record is passed in; the same goes
    // for SP_DEVICE_INTERFACE_DATA.
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

struct SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
};
using PSP_DEVICE_INTERFACE_DATA = SP_DEVICE_INTERFACE_DATA*;

// The path runs on past the end of the structure; cbSize is sizeof the structure.
struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
    // With the packing used here sizeof is 8 (4 + 1 + 3 of padding), though DevicePath already
    // starts at byte 4.
    DWORD cbSize;
    CHAR DevicePath[1];
};
using PSP_DEVICE_INTERFACE_DETAIL_DATA_A = SP_DEVICE_INTERFACE_DETAIL_DATA_A*;

enum DEVICE_POWER_STATE : int {
    PowerDeviceUnspecified,
    PowerDeviceD0,
    PowerDeviceD1,
    PowerDeviceD2,
    PowerDeviceD3,
    PowerDeviceMaximum,
};
enum SYSTEM_POWER_STATE : int {
    PowerSystemUnspecified,
    PowerSystemWorking,
    PowerSystemSleeping1,
    PowerSystemSleeping2,
    PowerSystemSleeping3,
    PowerSystemHibernate,
    PowerSystemShutdown,
    PowerSystemMaximum,
};
// Bits of PD_Capabilities: 0x89, for example, means D0 and D3 are supported and the device can
// wake the system from D3.
#define PDCAP_D0_SUPPORTED 0x00000001
#define PDCAP_D3_SUPPORTED 0x00000008
#define PDCAP_WAKE_FROM_D0_SUPPORTED 0x00000010
#define PDCAP_WAKE_FROM_D3_SUPPORTED 0x00000080

// The value of SPDRP_DEVICE_POWER_DATA.
struct CM_POWER_DATA {
    ULONG PD_Size;
    DEVICE_POWER_STATE PD_MostRecentPowerState;
    ULONG PD_Capabilities;
    ULONG PD_D1Latency;
    ULONG PD_D2Latency;
    ULONG PD_D3Latency;
    // Indexed by SYSTEM_POWER_STATE, so 7 entries with slot 0 for the unspecified state; each
    // holds the device state that goes with that system state.
    DEVICE_POWER_STATE PD_PowerStateMapping[PowerSystemMaximum];
    SYSTEM_POWER_STATE PD_DeepestSystemWake;
};

// A missing class GUID with DIGCF_ALLCLASSES lists every present device. Only present devices are
// ever listed.
HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR enumerator, HWND parent, DWORD flags);
// ERROR_NO_MORE_ITEMS past the last member.
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD memberIndex, PSP_DEVINFO_DATA deviceInfo);
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo, const GUID* interfaceClass,
                                 DWORD memberIndex, PSP_DEVICE_INTERFACE_DATA interfaceData);
// Without a buffer large enough: ERROR_INSUFFICIENT_BUFFER and the size needed in *requiredSize.
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize, LPDWORD requiredSize,
                                      PSP_DEVINFO_DATA deviceInfo);
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo, DWORD property, LPDWORD regType,
                                       LPBYTE buffer, DWORD bufferSize, LPDWORD requiredSize);
BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo, LPSTR buffer, DWORD bufferSize,
                                 LPDWORD requiredSize);
// Frees the set and the records' backing data; call it on the failure paths too.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);
