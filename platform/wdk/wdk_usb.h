/*
 * Carries a USB device from its framework device object to working pipes: create the target
 * device, select a configuration, then fetch each pipe from the interface that the selection
 * reports. Records that begin with Size are cleared and stamped by their INIT helpers before a
 * call sees them, and optional settings are added after that. Control transfers combine a setup
 * packet, a memory descriptor for the data and send options that can bound the wait. The abort and
 * reset calls serve recovery once a pipe or the port stops working.
 */
#pragma once
// KMDF 1.9 USB in miniport mode: the miniport device, the USB target device, its configuration and
// pipes, synchronous control transfers, pipe and port resets, and the port status query.
#include "platform/wdk/wdk_types.h"
#include "platform/wdk/wdk_wdf.h"

inline constexpr NTSTATUS STATUS_IO_TIMEOUT = static_cast<NTSTATUS>(0xC00000B5);
inline constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = static_cast<NTSTATUS>(0xC000009D);
inline constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = static_cast<NTSTATUS>(0xC000000E);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_STATE = static_cast<NTSTATUS>(0xC0000184);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = static_cast<NTSTATUS>(0xC0000010);
inline constexpr NTSTATUS STATUS_DEVICE_DATA_ERROR = static_cast<NTSTATUS>(0xC000009C);

// Each handle points to its own struct that is declared but not defined, so the compiler rejects a
// pipe passed where an interface is wanted, and a handle can't be dereferenced.
struct WDFOBJECT__;
using WDFOBJECT = WDFOBJECT__*;
struct WDFUSBINTERFACE__;
using WDFUSBINTERFACE = WDFUSBINTERFACE__*;
struct WDFUSBPIPE__;
using WDFUSBPIPE = WDFUSBPIPE__*;
struct WDFIOTARGET__;
using WDFIOTARGET = WDFIOTARGET__*;
struct WDFREQUEST__;
using WDFREQUEST = WDFREQUEST__*;

inline constexpr ULONG USB_DEVICE_DESCRIPTOR_TYPE = 0x01;

#pragma pack(push, 1)
// Mirrors the descriptor as the device sends it, 18 bytes with little-endian 16-bit fields;
// packing rules out padding that would shift or lengthen it.
struct USB_DEVICE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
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
#pragma pack(pop)
using PUSB_DEVICE_DESCRIPTOR = USB_DEVICE_DESCRIPTOR*;

struct USBD_VERSION_INFORMATION {
    ULONG USBDI_Version;
    ULONG Supported_USB_Version;
};

// The traits are single bits combined in one word, so test them with a mask: a self-powered device
// at high speed reads 0x5.
inline constexpr ULONG WDF_USB_DEVICE_TRAIT_SELF_POWERED = 0x1;
inline constexpr ULONG WDF_USB_DEVICE_TRAIT_REMOTE_WAKE_CAPABLE = 0x2;
inline constexpr ULONG WDF_USB_DEVICE_TRAIT_AT_HIGH_SPEED = 0x4;

struct WDF_USB_DEVICE_INFORMATION {
    ULONG Size;
    USBD_VERSION_INFORMATION UsbdVersionInformation;
    ULONG HcdPortCapabilities;
    ULONG Traits;
};
using PWDF_USB_DEVICE_INFORMATION = WDF_USB_DEVICE_INFORMATION*;
// Clearing comes first because it would wipe Size as well; run this before each query so that no
// field keeps a value from an earlier one.
inline void WDF_USB_DEVICE_INFORMATION_INIT(PWDF_USB_DEVICE_INFORMATION Info) {
    *Info = WDF_USB_DEVICE_INFORMATION{};
    Info->Size = sizeof(WDF_USB_DEVICE_INFORMATION);
}

enum WdfUsbTargetDeviceSelectConfigType {
    WdfUsbTargetDeviceSelectConfigTypeInvalid = 0,
    WdfUsbTargetDeviceSelectConfigTypeDeconfig = 1,
    WdfUsbTargetDeviceSelectConfigTypeSingleInterface = 2,
};

// Type is the caller's choice; SingleInterface is the answer, filled in by a successful select and
// meaningful only for the single-interface type.
struct WDF_USB_DEVICE_SELECT_CONFIG_PARAMS {
    ULONG Size;
    WdfUsbTargetDeviceSelectConfigType Type;
    struct {
        // Bounds the PipeIndex given to WdfUsbInterfaceGetConfiguredPipe: with 3 pipes the valid
        // indexes are 0 to 2.
        UCHAR NumberConfiguredPipes;
        WDFUSBINTERFACE ConfiguredUsbInterface;
    } SingleInterface;
};
using PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS = WDF_USB_DEVICE_SELECT_CONFIG_PARAMS*;
// Pipe count and interface handle start as zero and null, so a failed select does not leave stack
// garbage that looks like a handle.
inline void WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_SINGLE_INTERFACE(PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS Params) {
    *Params = WDF_USB_DEVICE_SELECT_CONFIG_PARAMS{};
    Params->Size = sizeof(WDF_USB_DEVICE_SELECT_CONFIG_PARAMS);
    Params->Type = WdfUsbTargetDeviceSelectConfigTypeSingleInterface;
}
// Deconfiguring chooses no interface, so SingleInterface simply stays zero.
inline void WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_DECONFIG(PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS Params) {
    *Params = WDF_USB_DEVICE_SELECT_CONFIG_PARAMS{};
    Params->Size = sizeof(WDF_USB_DEVICE_SELECT_CONFIG_PARAMS);
    Params->Type = WdfUsbTargetDeviceSelectConfigTypeDeconfig;
}

enum WDF_USB_PIPE_TYPE {
    WdfUsbPipeTypeInvalid = 0,
    WdfUsbPipeTypeControl,
    WdfUsbPipeTypeIsochronous,
    WdfUsbPipeTypeBulk,
    WdfUsbPipeTypeInterrupt,
};

struct WDF_USB_PIPE_INFORMATION {
    ULONG Size;
    ULONG MaximumPacketSize;
    // Bit 7 holds the direction and the low four bits the endpoint number, so 0x81 and 0x01 are
    // two different endpoints.
    UCHAR EndpointAddress;
    UCHAR Interval;
    UCHAR SettingIndex;
    WDF_USB_PIPE_TYPE PipeType;
    ULONG MaximumTransferSize;
};
using PWDF_USB_PIPE_INFORMATION = WDF_USB_PIPE_INFORMATION*;
inline void WDF_USB_PIPE_INFORMATION_INIT(PWDF_USB_PIPE_INFORMATION Info) {
    *Info = WDF_USB_PIPE_INFORMATION{};
    Info->Size = sizeof(WDF_USB_PIPE_INFORMATION);
}

// Keeps bit 7 alone: 0x81 & 0x80 is 0x80, so the endpoint sends to the host, while 0x02 & 0x80 is
// 0.
inline bool WDF_USB_PIPE_DIRECTION_IN(UCHAR EndpointAddress) { return (EndpointAddress & 0x80) != 0; }
// The exact complement of the test above, so an address is always one or the other. It looks at
// the address only; the pipe's type has to be checked separately.
inline bool WDF_USB_PIPE_DIRECTION_OUT(UCHAR EndpointAddress) { return (EndpointAddress & 0x80) == 0; }

// Based on ULONG so the values combine directly in the Flags word of the send options.
enum WDF_REQUEST_SEND_OPTIONS_FLAGS : ULONG {
    WDF_REQUEST_SEND_OPTION_TIMEOUT = 0x00000001,
    WDF_REQUEST_SEND_OPTION_SYNCHRONOUS = 0x00000002,
};

struct WDF_REQUEST_SEND_OPTIONS {
    ULONG Size;
    ULONG Flags;
    LONGLONG Timeout;  // 100 ns units, negative for a time relative to now
};
using PWDF_REQUEST_SEND_OPTIONS = WDF_REQUEST_SEND_OPTIONS*;
// Resets Timeout to 0 along with everything else, so it must run before
// WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT; in the other order the time-out would be lost.
inline void WDF_REQUEST_SEND_OPTIONS_INIT(PWDF_REQUEST_SEND_OPTIONS Options, ULONG Flags) {
    *Options = WDF_REQUEST_SEND_OPTIONS{};
    Options->Size = sizeof(WDF_REQUEST_SEND_OPTIONS);
    Options->Flags = Flags;
}
// One second is 10,000,000 units of 100 ns, so 5 gives -50,000,000. The cast to a signed type
// comes before the minus; negating the unsigned product would wrap instead.
inline LONGLONG WDF_REL_TIMEOUT_IN_SEC(ULONGLONG Seconds) { return -static_cast<LONGLONG>(Seconds * 10000000); }
inline void WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(PWDF_REQUEST_SEND_OPTIONS Options, LONGLONG Timeout) {
    // Adds the flag without dropping those already chosen: synchronous (0x2) becomes 0x3. The
    // framework ignores Timeout unless this bit is set.
    Options->Flags |= WDF_REQUEST_SEND_OPTION_TIMEOUT;
    Options->Timeout = Timeout;
}

enum WDF_MEMORY_DESCRIPTOR_TYPE {
    WdfMemoryDescriptorTypeInvalid = 0,
    WdfMemoryDescriptorTypeBuffer,
    WdfMemoryDescriptorTypeMdl,
    WdfMemoryDescriptorTypeHandle,
};

// Type says which form of memory is described and so which part of the union may be read; it has
// to be set together with that part.
struct WDF_MEMORY_DESCRIPTOR {
    WDF_MEMORY_DESCRIPTOR_TYPE Type;
    union {
        struct {
            PVOID Buffer;
            ULONG Length;
        } BufferType;
    } u;
};
using PWDF_MEMORY_DESCRIPTOR = WDF_MEMORY_DESCRIPTOR*;
// Stores the pointer without copying the data, so the buffer must outlive the call that uses the
// descriptor. BufferLength is in bytes.
inline void WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(PWDF_MEMORY_DESCRIPTOR Descriptor, PVOID Buffer, ULONG BufferLength) {
    *Descriptor = WDF_MEMORY_DESCRIPTOR{};
    Descriptor->Type = WdfMemoryDescriptorTypeBuffer;
    Descriptor->u.BufferType.Buffer = Buffer;
    Descriptor->u.BufferType.Length = BufferLength;
}

#pragma pack(push, 1)
// The 8 setup bytes that open a control transfer, seen either as named fields or raw through
// Generic. Packing keeps the 16-bit fields at offsets 2, 4 and 6, as they go over the bus.
union WDF_USB_CONTROL_SETUP_PACKET {
    struct {
        union {
            // Bit fields fill from the lowest bit: recipient in bits 0-1, type in 5-6, direction
            // in 7. A vendor read from the device gives 0x80 + 0x40 = 0xC0, and the matching write
            // 0x40.
            struct {
                UCHAR Recipient : 2;
                UCHAR Reserved : 3;
                UCHAR Type : 2;
                UCHAR Dir : 1;
            } Request;
            UCHAR Byte;
        } bm;
        UCHAR bRequest;
        // The low byte comes first, as USB sends it: Value 0x1234 has LowByte 0x34 and HiByte
        // 0x12.
        union {
            struct {
                UCHAR LowByte;
                UCHAR HiByte;
            } Bytes;
            USHORT Value;
        } wValue;
        union {
            struct {
                UCHAR LowByte;
                UCHAR HiByte;
            } Bytes;
            USHORT Value;
        } wIndex;
        USHORT wLength;
    } Packet;
    UCHAR Generic[8];
};
#pragma pack(pop)
// Stops the build if a packing or bit-field change would alter the size of the setup stage.
static_assert(sizeof(WDF_USB_CONTROL_SETUP_PACKET) == 8);
using PWDF_USB_CONTROL_SETUP_PACKET = WDF_USB_CONTROL_SETUP_PACKET*;

enum WDF_USB_BMREQUEST_DIRECTION { BmRequestHostToDevice = 0, BmRequestDeviceToHost = 1 };
enum WDF_USB_BMREQUEST_TYPE { BmRequestStandard = 0, BmRequestClass = 1, BmRequestVendor = 2 };
enum WDF_USB_BMREQUEST_RECIPIENT {
    BmRequestToDevice = 0,
    BmRequestToInterface = 1,
    BmRequestToEndpoint = 2,
    BmRequestToOther = 3
};

// Builds a vendor request from cleared bytes, so the reserved bits are 0. wLength also stays 0
// here; the length of the data stage comes from the memory descriptor passed with the packet.
inline void WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(PWDF_USB_CONTROL_SETUP_PACKET Packet,
                                                     WDF_USB_BMREQUEST_DIRECTION Direction,
                                                     WDF_USB_BMREQUEST_RECIPIENT Recipient, UCHAR Request, USHORT Value,
                                                     USHORT Index) {
    *Packet = WDF_USB_CONTROL_SETUP_PACKET{};
    Packet->Packet.bm.Request.Dir = static_cast<UCHAR>(Direction);
    Packet->Packet.bm.Request.Type = BmRequestVendor;
    Packet->Packet.bm.Request.Recipient = static_cast<UCHAR>(Recipient);
    Packet->Packet.bRequest = Request;
    Packet->Packet.wValue.Value = Value;
    Packet->Packet.wIndex.Value = Index;
}

// The internal USB I/O control for the upstream port's status word.
inline constexpr ULONG IOCTL_INTERNAL_USB_GET_PORT_STATUS = 0x00220013;
// Bits of the port status word, to be tested by mask: a port with a device attached but not
// enabled reads 0x2, so the two conditions need separate checks.
inline constexpr ULONG USBD_PORT_ENABLED = 0x1;
inline constexpr ULONG USBD_PORT_CONNECTED = 0x2;

extern "C" {
// The framework device of a miniport adapter, over the device objects NDIS gives out.
NTSTATUS WdfDeviceMiniportCreate(WDFDRIVER Driver, PWDF_OBJECT_ATTRIBUTES Attributes, PDEVICE_OBJECT DeviceObject,
                                 PDEVICE_OBJECT AttachedDeviceObject, PDEVICE_OBJECT Pdo, WDFDEVICE* Device);
// Deletes a framework object and every object it is the parent of.
VOID WdfObjectDelete(WDFOBJECT Object);
WDFIOTARGET WdfDeviceGetIoTarget(WDFDEVICE Device);
// InputBuffer1 receives the port status word.
NTSTATUS WdfIoTargetSendInternalIoctlOthersSynchronously(WDFIOTARGET IoTarget, WDFREQUEST Request, ULONG IoctlCode,
                                                         PWDF_MEMORY_DESCRIPTOR OtherArg1,
                                                         PWDF_MEMORY_DESCRIPTOR OtherArg2,
                                                         PWDF_MEMORY_DESCRIPTOR OtherArg4,
                                                         PWDF_REQUEST_SEND_OPTIONS RequestOptions,
                                                         PULONG_PTR BytesReturned);

NTSTATUS WdfUsbTargetDeviceCreate(WDFDEVICE Device, PWDF_OBJECT_ATTRIBUTES Attributes, WDFUSBDEVICE* UsbDevice);
// Pipes exist only after this succeeds, and selecting another configuration invalidates pipe
// handles obtained earlier.
NTSTATUS WdfUsbTargetDeviceSelectConfig(WDFUSBDEVICE UsbDevice, PWDF_OBJECT_ATTRIBUTES PipeAttributes,
                                        PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS Params);
NTSTATUS WdfUsbTargetDeviceRetrieveInformation(WDFUSBDEVICE UsbDevice, PWDF_USB_DEVICE_INFORMATION Information);
VOID WdfUsbTargetDeviceGetDeviceDescriptor(WDFUSBDEVICE UsbDevice, PUSB_DEVICE_DESCRIPTOR UsbDeviceDescriptor);
// PipeIndex counts from 0. A PipeInfo that is passed must have been through
// WDF_USB_PIPE_INFORMATION_INIT, since the framework checks its Size.
WDFUSBPIPE WdfUsbInterfaceGetConfiguredPipe(WDFUSBINTERFACE UsbInterface, UCHAR PipeIndex,
                                            PWDF_USB_PIPE_INFORMATION PipeInfo);
BOOLEAN WdfUsbTargetPipeIsInEndpoint(WDFUSBPIPE Pipe);
BOOLEAN WdfUsbTargetPipeIsOutEndpoint(WDFUSBPIPE Pipe);
// Lifts the framework's rule that a read buffer be a multiple of the pipe's maximum packet size;
// without this call, a read of 1000 bytes on a 512-byte pipe is refused.
VOID WdfUsbTargetPipeSetNoMaximumPacketSizeCheck(WDFUSBPIPE Pipe);
WDFIOTARGET WdfUsbTargetPipeGetIoTarget(WDFUSBPIPE Pipe);
// Request may be WDF_NO_HANDLE; a time-out in the options ends a transfer the device does not
// answer with STATUS_IO_TIMEOUT.
NTSTATUS WdfUsbTargetDeviceSendControlTransferSynchronously(WDFUSBDEVICE UsbDevice, WDFREQUEST Request,
                                                            PWDF_REQUEST_SEND_OPTIONS RequestOptions,
                                                            PWDF_USB_CONTROL_SETUP_PACKET SetupPacket,
                                                            PWDF_MEMORY_DESCRIPTOR MemoryDescriptor,
                                                            PULONG BytesTransferred);
// Cancels the transfers outstanding on the pipe. Like the other synchronous calls here it waits,
// so it belongs at passive level.
NTSTATUS WdfUsbTargetPipeAbortSynchronously(WDFUSBPIPE Pipe, WDFREQUEST Request,
                                            PWDF_REQUEST_SEND_OPTIONS RequestOptions);
// Clears a stalled endpoint so transfers can run again; stop the pipe's traffic before calling it.
NTSTATUS WdfUsbTargetPipeResetSynchronously(WDFUSBPIPE Pipe, WDFREQUEST Request,
                                            PWDF_REQUEST_SEND_OPTIONS RequestOptions);
// Acts on the whole device rather than one pipe, so traffic on all its pipes should be stopped
// first. It takes no send options, so the caller can't set a time-out.
NTSTATUS WdfUsbTargetDeviceResetPortSynchronously(WDFUSBDEVICE UsbDevice);
}
