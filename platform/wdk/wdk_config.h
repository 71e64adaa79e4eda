/*
 * Declares what a driver needs to read its settings at start: a handle to the adapter's keywords,
 * typed parameter values, and registry keys opened by path. Both routes follow the same order of
 * open, read and close, and names go in as counted strings that point at the caller's text. The
 * inline helpers only fill structures; they allocate nothing and cannot fail. The device objects
 * that NDIS hands out are also fetched through here.
 */
#pragma once
// Configuration reading: the adapter's keywords through NDIS, the device properties NDIS hands
// out, and the registry by path through the kernel's key functions.
#include "platform/wdk/wdk_ndis.h"
#include "platform/wdk/wdk_types.h"

// This one has warning severity and the three after it error severity. All are negative as
// NTSTATUS, so a success test fails for a truncated result too.
inline constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = static_cast<NTSTATUS>(0x80000005);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = static_cast<NTSTATUS>(0xC0000034);
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = static_cast<NTSTATUS>(0xC0000023);
inline constexpr NTSTATUS STATUS_INVALID_HANDLE = static_cast<NTSTATUS>(0xC0000008);

using NDIS_STRING = UNICODE_STRING;
using PNDIS_STRING = NDIS_STRING*;

inline constexpr UCHAR NDIS_OBJECT_TYPE_CONFIGURATION_OBJECT = 0xA9;
inline constexpr UCHAR NDIS_CONFIGURATION_OBJECT_REVISION_1 = 1;

struct NDIS_CONFIGURATION_OBJECT {
    NDIS_OBJECT_HEADER Header;
    NDIS_HANDLE NdisHandle;
    ULONG Flags;
};
using PNDIS_CONFIGURATION_OBJECT = NDIS_CONFIGURATION_OBJECT*;
// Derived from the structure, so the size a caller puts in the header keeps pace with its fields.
inline constexpr USHORT NDIS_SIZEOF_CONFIGURATION_OBJECT_REVISION_1 = sizeof(NDIS_CONFIGURATION_OBJECT);

enum NDIS_PARAMETER_TYPE {
    NdisParameterInteger = 0,
    NdisParameterHexInteger,
    NdisParameterString,
    NdisParameterMultiString,
    NdisParameterBinary,
};

struct BINARY_DATA {
    // Counts bytes, and the 16-bit type limits a binary value to 65535 of them.
    USHORT Length;
    PVOID Buffer;
};

struct NDIS_CONFIGURATION_PARAMETER {
    // Tells which union member is valid: IntegerData for both integer types, StringData for the
    // string and multi-string types, BinaryData for binary. Check it before reading the data.
    NDIS_PARAMETER_TYPE ParameterType;
    union {
        ULONG IntegerData;
        NDIS_STRING StringData;
        BINARY_DATA BinaryData;
    } ParameterData;
};
using PNDIS_CONFIGURATION_PARAMETER = NDIS_CONFIGURATION_PARAMETER*;

inline void NdisInitUnicodeString(PNDIS_STRING Destination, PCWSTR Source) {
    size_t n = 0;
    if (Source)
        while (Source[n]) ++n;
    // The text is not copied: the string points at Source, which must outlive it and must not be
    // written through Buffer. With two-byte characters, "MTU" gives Length 6 and MaximumLength 8,
    // because only the latter counts the terminator.
    Destination->Buffer = const_cast<PWSTR>(Source);
    Destination->Length = static_cast<USHORT>(n * sizeof(WCHAR));
    Destination->MaximumLength = static_cast<USHORT>((n + 1) * sizeof(WCHAR));
}
inline void RtlInitUnicodeString(PUNICODE_STRING Destination, PCWSTR Source) {
    NdisInitUnicodeString(Destination, Source);
}

// Registry access by path.
using HANDLE = PVOID;
using PHANDLE = HANDLE*;
using ACCESS_MASK = ULONG;
inline constexpr ACCESS_MASK KEY_READ = 0x20019;
inline constexpr ULONG OBJ_CASE_INSENSITIVE = 0x00000040;
inline constexpr ULONG OBJ_KERNEL_HANDLE = 0x00000200;

struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;

// Keeps the pointer to the name, not a copy, so the name and its text must still exist when the
// key is opened. All six fields are written, so the structure needs no clearing beforehand.
inline void InitializeObjectAttributes(POBJECT_ATTRIBUTES p, PUNICODE_STRING n, ULONG a, HANDLE r, PVOID s) {
    p->Length = sizeof(OBJECT_ATTRIBUTES);
    p->RootDirectory = r;
    p->ObjectName = n;
    p->Attributes = a;
    p->SecurityDescriptor = s;
    p->SecurityQualityOfService = nullptr;
}

enum KEY_VALUE_INFORMATION_CLASS { KeyValueBasicInformation = 0, KeyValueFullInformation, KeyValuePartialInformation };

struct KEY_VALUE_PARTIAL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataLength;
    // The data runs on past this one byte for DataLength bytes. It starts at offset 12, so a
    // REG_DWORD needs a buffer of 16 bytes.
    UCHAR Data[1];
};
using PKEY_VALUE_PARTIAL_INFORMATION = KEY_VALUE_PARTIAL_INFORMATION*;
inline constexpr ULONG REG_SZ = 1;
inline constexpr ULONG REG_DWORD = 4;

extern "C" {
// A handle opened here is to be given back with NdisCloseConfiguration, after any parameters still
// needed have been copied.
NDIS_STATUS NdisOpenConfigurationEx(PNDIS_CONFIGURATION_OBJECT ConfigObject, PNDIS_HANDLE ConfigurationHandle);
VOID NdisCloseConfiguration(NDIS_HANDLE ConfigurationHandle);
// The parameter stays valid until the configuration is closed.
VOID NdisReadConfiguration(PNDIS_STATUS Status, PNDIS_CONFIGURATION_PARAMETER* ParameterValue,
                           NDIS_HANDLE ConfigurationHandle, PNDIS_STRING Keyword, NDIS_PARAMETER_TYPE ParameterType);
// The NetworkAddress keyword as bytes: twelve hexadecimal digits give six.
VOID NdisReadNetworkAddress(PNDIS_STATUS Status, PVOID* NetworkAddress, PUINT NetworkAddressLength,
                            NDIS_HANDLE ConfigurationHandle);

// The physical, functional and next device objects are the three that WdfDeviceMiniportCreate
// compares with the adapter's own, so they should be passed on unchanged.
VOID NdisMGetDeviceProperty(NDIS_HANDLE MiniportAdapterHandle, PDEVICE_OBJECT* PhysicalDeviceObject,
                            PDEVICE_OBJECT* FunctionalDeviceObject, PDEVICE_OBJECT* NextDeviceObject,
                            PVOID AllocatedResources, PVOID AllocatedResourcesTranslated);

NTSTATUS ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes);
NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                         KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass, PVOID KeyValueInformation, ULONG Length,
                         PULONG ResultLength);
// Closes a key that ZwOpenKey opened; each successful open needs one, also on the error paths
// after it.
NTSTATUS ZwClose(HANDLE Handle);
}
