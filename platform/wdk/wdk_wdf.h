/*
 * Sets up and tears down the framework's driver object. The driver fills a configuration, creates
 * the object from it, can fetch the handle later through WdfGetDriver, and in miniport mode hands
 * it back at unload.
 */
#pragma once
// KMDF 1.9 in miniport mode: the framework driver object.
#include "platform/wdk/wdk_types.h"

struct WDFDRIVER__;
using WDFDRIVER = WDFDRIVER__*;
struct WDFDEVICE__;
using WDFDEVICE = WDFDEVICE__*;
struct WDFUSBDEVICE__;
using WDFUSBDEVICE = WDFUSBDEVICE__*;
struct WDFDEVICE_INIT;
using PWDFDEVICE_INIT = WDFDEVICE_INIT*;
// Declared but not defined here: the calls below need only a pointer to it.
struct WDF_OBJECT_ATTRIBUTES;
using PWDF_OBJECT_ATTRIBUTES = WDF_OBJECT_ATTRIBUTES*;

#define WDF_NO_OBJECT_ATTRIBUTES nullptr
#define WDF_NO_HANDLE nullptr

using EVT_WDF_DRIVER_DEVICE_ADD = NTSTATUS(WDFDRIVER Driver, PWDFDEVICE_INIT DeviceInit);
using PFN_WDF_DRIVER_DEVICE_ADD = EVT_WDF_DRIVER_DEVICE_ADD*;
using EVT_WDF_DRIVER_UNLOAD = VOID(WDFDRIVER Driver);
using PFN_WDF_DRIVER_UNLOAD = EVT_WDF_DRIVER_UNLOAD*;

// Single bits to be combined; the second keeps the framework from taking over the driver's
// dispatch table, which a miniport leaves to NDIS.
enum WDF_DRIVER_INIT_FLAGS : ULONG {
    WdfDriverInitNonPnpDriver = 0x00000001,
    WdfDriverInitNoDispatchOverride = 0x00000002,
};

struct WDF_DRIVER_CONFIG {
    ULONG Size;
    PFN_WDF_DRIVER_DEVICE_ADD EvtDriverDeviceAdd;
    PFN_WDF_DRIVER_UNLOAD EvtDriverUnload;
    ULONG DriverInitFlags;
    ULONG DriverPoolTag;
};
using PWDF_DRIVER_CONFIG = WDF_DRIVER_CONFIG*;

// Flags, pool tag and unload callback come out zero, so set them after this call, not before.
inline void WDF_DRIVER_CONFIG_INIT(PWDF_DRIVER_CONFIG Config, PFN_WDF_DRIVER_DEVICE_ADD EvtDriverDeviceAdd) {
    *Config = WDF_DRIVER_CONFIG{};
    Config->Size = sizeof(WDF_DRIVER_CONFIG);
    Config->EvtDriverDeviceAdd = EvtDriverDeviceAdd;
}

extern "C" {
NTSTATUS WdfDriverCreate(PDRIVER_OBJECT DriverObject, PCUNICODE_STRING RegistryPath,
                         PWDF_OBJECT_ATTRIBUTES DriverAttributes, PWDF_DRIVER_CONFIG DriverConfig, WDFDRIVER* Driver);
WDFDRIVER WdfGetDriver();
// NDIS owns the unload entry of a miniport, so the driver must call this itself for the framework
// to clean up.
VOID WdfDriverMiniportUnload(WDFDRIVER Driver);
}
