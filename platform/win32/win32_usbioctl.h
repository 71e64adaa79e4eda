/*
 * Describes the requests by which a program walks the USB tree from a host controller down through
 * its hubs to the device on each port. The controller gives the root hub's name; a hub gives its
 * port count, then for each port the connection data, the driver key, the name of a hub attached
 * there, and descriptors. The structures are the input and output buffers of these requests, so
 * their byte layout is fixed.
 */
#pragma once
#include "platform/win32/win32_ioctl.h"
#include "platform/win32/win32_types.h"
#include "platform/win32/win32_winusb.h"

// The USB host controller and hub driver's I/O controls, and the device interface classes they serve.
inline constexpr GUID GUID_DEVINTERFACE_USB_HOST_CONTROLLER = {
    0x3ABF6F2D, 0x71C4, 0x462A, {0x8A, 0x92, 0x1E, 0x68, 0x61, 0xE6, 0xAF, 0x27}};
inline constexpr GUID GUID_DEVINTERFACE_USB_HUB = {
    0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};

#define FILE_DEVICE_USB 0x00000022
#define HCD_GET_ROOT_HUB_NAME 258
#define HCD_GET_DRIVERKEY_NAME 265
#define USB_GET_NODE_INFORMATION 258
#define USB_GET_NODE_CONNECTION_INFORMATION 259
#define USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION 260
#define USB_GET_NODE_CONNECTION_NAME 261
#define USB_GET_NODE_CONNECTION_DRIVERKEY_NAME 264
#define USB_GET_NODE_CONNECTION_INFORMATION_EX 274

#define IOCTL_GET_HCD_DRIVERKEY_NAME CTL_CODE(FILE_DEVICE_USB, HCD_GET_DRIVERKEY_NAME, METHOD_BUFFERED, FILE_ANY_ACCESS)
// Function 258, as in IOCTL_USB_GET_NODE_INFORMATION: both codes come to 0x220408. Only the handle
// decides the meaning, a controller for this one and a hub for the other.
#define IOCTL_USB_GET_ROOT_HUB_NAME CTL_CODE(FILE_DEVICE_USB, HCD_GET_ROOT_HUB_NAME, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_USB_GET_NODE_INFORMATION \
    CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_INFORMATION, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_USB_GET_NODE_CONNECTION_INFORMATION \
    CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_CONNECTION_INFORMATION, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION \
    CTL_CODE(FILE_DEVICE_USB, USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_USB_GET_NODE_CONNECTION_NAME \
    CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_CONNECTION_NAME, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME \
    CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, METHOD_BUFFERED, FILE_ANY_ACCESS)
// Also gives the speed, where the older request only tells low speed from the rest.
#define IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX \
    CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_CONNECTION_INFORMATION_EX, METHOD_BUFFERED, FILE_ANY_ACCESS)

#define USB_DEVICE_DESCRIPTOR_TYPE 0x01
#define USB_CONFIGURATION_DESCRIPTOR_TYPE 0x02
#define USB_REQUEST_GET_DESCRIPTOR 0x06
#define USB_DEVICE_CLASS_HUB 0x09

enum USB_HUB_NODE : int { UsbHub, UsbMIParent };
enum USB_CONNECTION_STATUS : int {
    NoDeviceConnected,
    DeviceConnected,
    DeviceFailedEnumeration,
    DeviceGeneralFailure,
    DeviceCausedOvercurrent,
    DeviceNotEnoughPower,
    DeviceNotEnoughBandwidth,
    DeviceHubNestedTooDeeply,
    DeviceInLegacyHub,
};
enum USB_DEVICE_SPEED : int { UsbLowSpeed, UsbFullSpeed, UsbHighSpeed, UsbSuperSpeed };

// Byte-packed, as the hub driver lays them out. A name runs on past the end of its structure, and
// the reported ActualLength counts the structure up to the name plus the name with its NUL.
#pragma pack(push, 1)
struct USB_HCD_DRIVERKEY_NAME {
    // For the name "AB" this is 4 + 3 * 2 = 10 bytes. Callers ask once with the bare structure to
    // learn the length, then again with a buffer of that size.
    ULONG ActualLength;
    WCHAR DriverKeyName[1];
};
struct USB_ROOT_HUB_NAME {
    ULONG ActualLength;
    WCHAR RootHubName[1];
};
struct USB_NODE_CONNECTION_NAME {
    // Filled in by the caller: the hub's port, counted from 1.
    ULONG ConnectionIndex;
    ULONG ActualLength;
    WCHAR NodeName[1];
};
struct USB_NODE_CONNECTION_DRIVERKEY_NAME {
    ULONG ConnectionIndex;
    ULONG ActualLength;
    WCHAR DriverKeyName[1];
};
// 71 bytes when packed; wHubCharacteristics lies at odd offset 3, which default alignment would
// move.
struct USB_HUB_DESCRIPTOR {
    UCHAR bDescriptorLength;
    UCHAR bDescriptorType;
    UCHAR bNumberOfPorts;
    USHORT wHubCharacteristics;
    UCHAR bPowerOnToPowerGood;
    UCHAR bHubControlCurrent;
    UCHAR bRemoveAndPowerMask[64];
};
struct USB_HUB_INFORMATION {
    USB_HUB_DESCRIPTOR HubDescriptor;
    BOOLEAN HubIsBusPowered;
};
struct USB_MI_PARENT_INFORMATION {
    ULONG NumberOfInterfaces;
};
struct USB_NODE_INFORMATION {
    // Tells which member of the union is valid: HubInformation for UsbHub, MiParentInformation for
    // UsbMIParent.
    USB_HUB_NODE NodeType;
    union {
        USB_HUB_INFORMATION HubInformation;
        USB_MI_PARENT_INFORMATION MiParentInformation;
    } u;
};
struct USB_SETUP_PACKET_FIELDS {
    UCHAR bmRequest;
    UCHAR bRequest;
    // For a descriptor request the type is in the high byte and the index in the low byte: the
    // first configuration descriptor is 0x0200.
    USHORT wValue;
    USHORT wIndex;
    USHORT wLength;
};
// The data follows the header: allocate sizeof(USB_DESCRIPTOR_REQUEST) + the length asked for.
struct USB_DESCRIPTOR_REQUEST {
    ULONG ConnectionIndex;
    USB_SETUP_PACKET_FIELDS SetupPacket;
};
struct USB_ENDPOINT_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bEndpointAddress;
    UCHAR bmAttributes;
    USHORT wMaxPacketSize;
    UCHAR bInterval;
};
// 7 + 4 = 11 bytes, the step from one record to the next after the connection header.
struct USB_PIPE_INFO {
    USB_ENDPOINT_DESCRIPTOR EndpointDescriptor;
    ULONG ScheduleOffset;
};
// The open pipes follow the header as USB_PIPE_INFO records.
struct USB_NODE_CONNECTION_INFORMATION {
    ULONG ConnectionIndex;
    USB_DEVICE_DESCRIPTOR DeviceDescriptor;
    UCHAR CurrentConfigurationValue;
    // At byte 23, just where the EX form has Speed; the two structures are otherwise laid out
    // alike.
    BOOLEAN LowSpeed;
    BOOLEAN DeviceIsHub;
    USHORT DeviceAddress;
    ULONG NumberOfOpenPipes;
    USB_CONNECTION_STATUS ConnectionStatus;
};
struct USB_NODE_CONNECTION_INFORMATION_EX {
    ULONG ConnectionIndex;
    USB_DEVICE_DESCRIPTOR DeviceDescriptor;
    UCHAR CurrentConfigurationValue;
    UCHAR Speed;  // USB_DEVICE_SPEED
    BOOLEAN DeviceIsHub;
    USHORT DeviceAddress;
    // The header is 35 bytes, so a buffer for n pipes needs 35 + 11 * n.
    ULONG NumberOfOpenPipes;
    USB_CONNECTION_STATUS ConnectionStatus;
};
#pragma pack(pop)

// These sizes hold only under the byte packing: the first would be 12 with default alignment. A
// change that breaks them would shift the fields the driver reads and writes.
static_assert(sizeof(USB_NODE_CONNECTION_DRIVERKEY_NAME) == 10);
static_assert(sizeof(USB_DESCRIPTOR_REQUEST) == 12);
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION_EX) + sizeof(USB_PIPE_INFO) == 46);
