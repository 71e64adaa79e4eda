// The USB target device, its single-interface configuration and the three pipes.
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "ethernet/qen1200/windows/ndis6/usb/UsbTransport.h"

namespace {

constexpr ULONG kPipes = 3;
constexpr ULONG kPipeResetAttempts = 3;
// With three attempts, a pipe that keeps failing costs about 30 ms of sleep, as the pause also
// follows the last attempt.
constexpr ULONG kPipeResetBackoffUs = 10000;
constexpr USHORT kSuperSpeedBcd = 0x0300;

enum UsbSetupStep : ULONG {
    STEP_TARGET = 1,
    STEP_SELECT = 2,
    STEP_PIPE_COUNT = 3,
    STEP_BULK_IN_TAKEN = 4,
    STEP_BULK_OUT_TAKEN = 5,
    STEP_INTERRUPT_TAKEN = 6,
    STEP_PIPE_TYPE = 7,
};

NTSTATUS Fail(AdapterContext* a, ULONG step, NTSTATUS status) {
    WriteEventLog(a->adapterHandle, EVENT_USB_SETUP_FAILED, step);
    return status;
}

// Files one pipe under its slot; 0 or the step code of the refusal.
ULONG SortPipe(AdapterContext* a, WDFUSBPIPE pipe, const WDF_USB_PIPE_INFORMATION& info) {
    WDFUSBPIPE* slot = nullptr;
    ULONG taken = 0;
    if (info.PipeType == WdfUsbPipeTypeBulk) {
        // Otherwise the framework rejects reads whose length is not a multiple of the endpoint's
        // maximum packet size.
        WdfUsbTargetPipeSetNoMaximumPacketSizeCheck(pipe);
        if (WDF_USB_PIPE_DIRECTION_IN(info.EndpointAddress)) {
            slot = &a->bulkInPipe;
            taken = STEP_BULK_IN_TAKEN;
        } else {
            slot = &a->bulkOutPipe;
            taken = STEP_BULK_OUT_TAKEN;
        }
    } else if (info.PipeType == WdfUsbPipeTypeInterrupt) {
        slot = &a->interruptPipe;
        taken = STEP_INTERRUPT_TAKEN;
    } else {
        return STEP_PIPE_TYPE;
    }
    // A second pipe of the same kind is refused. The slots must therefore be null before
    // InitializeUsbTarget runs, or its first pipe would already count as a duplicate.
    if (*slot) return taken;
    *slot = pipe;
    return 0;
}

}  // namespace

NTSTATUS InitializeUsbTarget(AdapterContext* a) {
    NTSTATUS status = WdfUsbTargetDeviceCreate(a->wdfDevice, WDF_NO_OBJECT_ATTRIBUTES, &a->usbDevice);
    if (!NT_SUCCESS(status)) {
        a->usbDevice = nullptr;
        return Fail(a, STEP_TARGET, status);
    }
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_SINGLE_INTERFACE(&params);
    status = WdfUsbTargetDeviceSelectConfig(a->usbDevice, WDF_NO_OBJECT_ATTRIBUTES, &params);
    if (!NT_SUCCESS(status)) return Fail(a, STEP_SELECT, status);
    a->usbInterface = params.SingleInterface.ConfiguredUsbInterface;
    a->configuredPipes = params.SingleInterface.NumberConfiguredPipes;
    // Exactly three pipes, together with the duplicate check in SortPipe, means that all three
    // slots are filled once the loop ends. The I/O target lookups after it rely on that and test
    // no pipe for null.
    if (a->configuredPipes != kPipes) return Fail(a, STEP_PIPE_COUNT, STATUS_INVALID_DEVICE_STATE);

    for (UCHAR i = 0; i < kPipes; ++i) {
        WDF_USB_PIPE_INFORMATION info;
        WDF_USB_PIPE_INFORMATION_INIT(&info);
        WDFUSBPIPE pipe = WdfUsbInterfaceGetConfiguredPipe(a->usbInterface, i, &info);
        const ULONG step = pipe ? SortPipe(a, pipe, info) : ULONG{STEP_PIPE_TYPE};
        if (step) return Fail(a, step, STATUS_INVALID_DEVICE_STATE);
    }
    a->bulkInTarget = WdfUsbTargetPipeGetIoTarget(a->bulkInPipe);
    a->bulkOutTarget = WdfUsbTargetPipeGetIoTarget(a->bulkOutPipe);
    a->interruptTarget = WdfUsbTargetPipeGetIoTarget(a->interruptPipe);

    WDF_USB_DEVICE_INFORMATION_INIT(&a->usbInformation);
    status = WdfUsbTargetDeviceRetrieveInformation(a->usbDevice, &a->usbInformation);
    // The initialiser zeroed the structure, so if the retrieval failed no trait is set: no remote
    // wake, and full speed unless the descriptor raises it. That status is still what the function
    // returns.
    a->remoteWakeCapable = (a->usbInformation.Traits & WDF_USB_DEVICE_TRAIT_REMOTE_WAKE_CAPABLE) ? 1 : 0;
    a->usbSpeed = (a->usbInformation.Traits & WDF_USB_DEVICE_TRAIT_AT_HIGH_SPEED) ? USB_SPEED_HIGH : USB_SPEED_FULL;
    USB_DEVICE_DESCRIPTOR descriptor;
    WdfUsbTargetDeviceGetDeviceDescriptor(a->usbDevice, &descriptor);
    // The traits read above tell only high speed from full, so the descriptor's USB version
    // decides here and overrides them: 0x0210 keeps the earlier value, 0x0300 and 0x0320 become
    // super speed.
    if (descriptor.bcdUSB >= kSuperSpeedBcd) a->usbSpeed = USB_SPEED_SUPER;
    return status;
}

NTSTATUS ResetUsbPipe(AdapterContext* a, WDFUSBPIPE pipe) {
    if (TestFlags(a, FLAG_DEVICE_GONE)) return STATUS_DEVICE_NOT_CONNECTED;
    // Transfers still pending on the pipe have to be cancelled before it can be reset. This call
    // and the sleep below block, so the caller must run at PASSIVE_LEVEL.
    WdfUsbTargetPipeAbortSynchronously(pipe, WDF_NO_HANDLE, nullptr);
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    for (ULONG attempt = 0; attempt < kPipeResetAttempts; ++attempt) {
        status = WdfUsbTargetPipeResetSynchronously(pipe, WDF_NO_HANDLE, nullptr);
        if (NT_SUCCESS(status)) break;
        NdisMSleep(kPipeResetBackoffUs);
    }
    return status;
}

NTSTATUS GetUsbPortStatus(AdapterContext* a, ULONG* portStatus) {
    *portStatus = 0;
    if (TestFlags(a, FLAG_DEVICE_GONE)) return STATUS_DEVICE_NOT_CONNECTED;
    WDF_MEMORY_DESCRIPTOR memory;
    WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&memory, portStatus, sizeof *portStatus);
    const NTSTATUS status = WdfIoTargetSendInternalIoctlOthersSynchronously(
        WdfDeviceGetIoTarget(a->wdfDevice), WDF_NO_HANDLE, IOCTL_INTERNAL_USB_GET_PORT_STATUS, &memory, nullptr,
        nullptr, nullptr, nullptr);
    if (!NT_SUCCESS(status)) return status;
    // The query can succeed for a port that has lost its device, so the connected bit decides the
    // result. The caller still gets the raw status bits in that case.
    return (*portStatus & USBD_PORT_CONNECTED) ? STATUS_SUCCESS : STATUS_DEVICE_NOT_CONNECTED;
}
