/*
 * Declares the USB descriptors and the WinUSB calls on a device. WinUsb_Initialize turns an open
 * device file into an interface handle, which the queries for settings, pipes and descriptors and
 * the control transfers then take. Free the interface handle before closing the device file.
 */
#pragma once
#include "platform/win32/win32_types.h"

// USB descriptor and WinUSB types.
using WINUSB_INTERFACE_HANDLE = void*;
using PWINUSB_INTERFACE_HANDLE = WINUSB_INTERFACE_HANDLE*;

#pragma pack(push, 1)
struct USB_DEVICE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    // Binary-coded decimal: 0x0210 is USB 2.1.
    USHORT bcdUSB;
    UCHAR bDeviceClass;
    UCHAR bDeviceSubClass;
    UCHAR bDeviceProtocol;
    UCHAR bMaxPacketSize0;
    USHORT idVendor;
    USHORT idProduct;
    USHORT bcdDevice;
    UCHAR iManufacturer;
    UCHAR iProduct;
    UCHAR iSerialNumber;
    UCHAR bNumConfigurations;
};
struct USB_INTERFACE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bInterfaceNumber;
    UCHAR bAlternateSetting;
    UCHAR bNumEndpoints;
    UCHAR bInterfaceClass;
    UCHAR bInterfaceSubClass;
    UCHAR bInterfaceProtocol;
    UCHAR iInterface;
};
#pragma pack(pop)
using PUSB_INTERFACE_DESCRIPTOR = USB_INTERFACE_DESCRIPTOR*;

// In the order of the low two bits of an endpoint's bmAttributes, so bulk is 2.
enum USBD_PIPE_TYPE { UsbdPipeTypeControl, UsbdPipeTypeIsochronous, UsbdPipeTypeBulk, UsbdPipeTypeInterrupt };

struct WINUSB_PIPE_INFORMATION {
    USBD_PIPE_TYPE PipeType;
    // The endpoint address: bit 7 set means towards the host, so 0x81 is endpoint 1 in and 0x01
    // endpoint 1 out.
    UCHAR PipeId;
    USHORT MaximumPacketSize;
    UCHAR Interval;
};
using PWINUSB_PIPE_INFORMATION = WINUSB_PIPE_INFORMATION*;

#pragma pack(push, 1)
// The 8 bytes of a USB setup stage. Bit 7 of RequestType gives the direction of the data, and
// Length its size, which must not exceed the buffer given to WinUsb_ControlTransfer.
struct WINUSB_SETUP_PACKET {
    UCHAR RequestType;
    UCHAR Request;
    USHORT Value;
    USHORT Index;
    USHORT Length;
};
#pragma pack(pop)

// WinUSB on a device interface file opened with FILE_FLAG_OVERLAPPED. Handles are freed with
// WinUsb_Free; the device file is closed with CloseHandle.
BOOL WinUsb_Initialize(HANDLE deviceHandle, PWINUSB_INTERFACE_HANDLE interfaceHandle);
BOOL WinUsb_Free(WINUSB_INTERFACE_HANDLE interfaceHandle);
// associatedIndex does not count the interface already held: 0 means the one after it. Each handle
// obtained here needs its own WinUsb_Free.
BOOL WinUsb_GetAssociatedInterface(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR associatedIndex,
                                   PWINUSB_INTERFACE_HANDLE associatedHandle);
// ERROR_NO_MORE_ITEMS past the last alternate setting.
BOOL WinUsb_QueryInterfaceSettings(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR alternateIndex,
                                   PUSB_INTERFACE_DESCRIPTOR descriptor);
// pipeIndex runs from 0 to bNumEndpoints - 1 of the chosen setting.
BOOL WinUsb_QueryPipe(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR alternateSetting, UCHAR pipeIndex,
                      PWINUSB_PIPE_INFORMATION pipeInformation);
BOOL WinUsb_GetDescriptor(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR descriptorType, UCHAR index, USHORT languageId,
                          PUCHAR buffer, ULONG bufferLength, PULONG lengthTransferred);
// A failure may carry any error, 0 included.
BOOL WinUsb_ControlTransfer(WINUSB_INTERFACE_HANDLE interfaceHandle, WINUSB_SETUP_PACKET setupPacket, PUCHAR buffer,
                            ULONG bufferLength, PULONG lengthTransferred, LPOVERLAPPED overlapped);

// Host to network order of a 16-bit value (the machine is little-endian).
inline USHORT htons(USHORT v) { return static_cast<USHORT>((v << 8) | (v >> 8)); }
