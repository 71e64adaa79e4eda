// Register requests with their retries, the vendor block read and the chip check.
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"

namespace {

// Gone ends the retries at once, while Timeout and DataError are tried again; whichever came last
// decides how the failure is recorded.
enum class TransferOutcome { Ok, Timeout, Gone, DataError };

// Makes one attempt and records nothing on the adapter. RegisterRequest adds the retries and the
// bookkeeping; ReadVendorBlock uses the single attempt as it is.
TransferOutcome Transfer(AdapterContext* a, UCHAR request, WDF_USB_BMREQUEST_DIRECTION direction, USHORT index,
                         PVOID buffer, ULONG length) {
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, WDF_REQUEST_SEND_OPTION_TIMEOUT);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, VENDOR_REQUEST_TIMEOUT);
    WDF_USB_CONTROL_SETUP_PACKET setup;
    WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&setup, direction, BmRequestToDevice, request, 0, index);
    WDF_MEMORY_DESCRIPTOR memory;
    WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&memory, buffer, length);
    ULONG moved = 0;
    const NTSTATUS st = WdfUsbTargetDeviceSendControlTransferSynchronously(a->usbDevice, WDF_NO_HANDLE, &options,
                                                                           &setup, &memory, &moved);
    if (st == STATUS_IO_TIMEOUT) return TransferOutcome::Timeout;
    if (st == STATUS_DEVICE_NOT_CONNECTED || st == STATUS_NO_SUCH_DEVICE) return TransferOutcome::Gone;
    // A short transfer is an error even when the status is success: 3 of 4 bytes moved would leave
    // part of the caller's buffer unfilled.
    return NT_SUCCESS(st) && moved == length ? TransferOutcome::Ok : TransferOutcome::DataError;
}

// Up to three attempts; a vanished device ends them and is remembered.
ULONG RegisterRequest(AdapterContext* a, UCHAR request, WDF_USB_BMREQUEST_DIRECTION direction, USHORT address,
                      UCHAR (&bytes)[4], bool* timedOut = nullptr) {
    // Cleared before the early returns, so a request that was never sent does not read as a
    // timeout.
    if (timedOut) *timedOut = false;
    if (!a->usbDevice) {
        MarkHardwareError(a);
        return 1;
    }
    if (TestFlags(a, FLAG_DEVICE_GONE)) return 1;
    TransferOutcome last = TransferOutcome::DataError;
    for (ULONG attempt = 0; attempt < REGISTER_ATTEMPTS; ++attempt) {
        last = Transfer(a, request, direction, address, bytes, sizeof bytes);
        if (last == TransferOutcome::Ok) return 0;
        if (last == TransferOutcome::Gone) {
            SetFlags(a, FLAG_DEVICE_GONE);
            break;
        }
    }
    // Only the last attempt counts: two data errors followed by a timeout report the timeout and
    // mark no hardware error.
    if (last == TransferOutcome::DataError) MarkHardwareError(a);
    if (timedOut) *timedOut = last == TransferOutcome::Timeout;
    return 1;
}

}  // namespace

ULONG ReadRegister(AdapterContext* a, USHORT address, ULONG* value) {
    return ReadRegisterTimed(a, address, value, nullptr);
}

// Leaves 0 in the value on failure. The bytes arrive low byte first: 34 12 00 12 becomes
// 0x12001234.
ULONG ReadRegisterTimed(AdapterContext* a, USHORT address, ULONG* value, bool* timedOut) {
    UCHAR bytes[4] = {};
    *value = 0;
    if (RegisterRequest(a, VendorRequestReadRegister, BmRequestDeviceToHost, address, bytes, timedOut) != 0) return 1;
    *value = ULONG{bytes[0]} | ULONG{bytes[1]} << 8 | ULONG{bytes[2]} << 16 | ULONG{bytes[3]} << 24;
    return 0;
}

ULONG WriteRegister(AdapterContext* a, USHORT address, ULONG value) {
    UCHAR bytes[4] = {static_cast<UCHAR>(value), static_cast<UCHAR>(value >> 8), static_cast<UCHAR>(value >> 16),
                      static_cast<UCHAR>(value >> 24)};
    return RegisterRequest(a, VendorRequestWriteRegister, BmRequestHostToDevice, address, bytes);
}

// One attempt only, and a failure neither marks a hardware error nor sets FLAG_DEVICE_GONE.
// Success means that exactly the requested length arrived.
ULONG ReadVendorBlock(AdapterContext* a, UCHAR request, PVOID buffer, ULONG length) {
    if (TestFlags(a, FLAG_DEVICE_GONE) || !a->usbDevice) return 1;
    return Transfer(a, request, BmRequestDeviceToHost, 0, buffer, length) == TransferOutcome::Ok ? 0 : 1;
}

bool CheckChipId(AdapterContext* a) {
    // In any other power state the check fails without a bus request, and chipIdValue keeps its
    // last value.
    if (a->devicePowerState != 0) return false;
    ULONG value = 0;
    if (ReadRegister(a, REG_CHIP_ID, &value) != 0) return false;
    // The watchdog and the control device check it at once: only a change is stored.
    if (a->chipIdValue != value) a->chipIdValue = value;
    // The upper half names the chip: 0x12070002 gives 0x1207. The lower half is stored in
    // chipIdValue but has no part in the verdict.
    const ULONG chip = value >> 16;
    if (chip == 0x1200 || chip == 0x1207 || chip == 0x120A || chip == 0x1230) return true;
    // IdReg 0 is not set: it names no chip, so a chip ID of 0 never passes.
    return a->IdReg != 0 && chip == a->IdReg;
}
