// The control device's dispatch routine: the request's shape, the version, the adapter, and the
// reference that keeps the adapter alive while its command runs.
#include "ethernet/qen1200/windows/ndis6/control/ControlDevice.h"

namespace {
constexpr ULONG kHighestVersion = LAN_IOCTL_VERSION;    // 2.1
constexpr ULONG kAnyIndexFailure = CONTROL_MIN_ANSWER;  // status and one byte

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Under the registration lock: the adapter the request names, checked and referenced, or null.
AdapterContext* TakeAdapter(ULONG version, ULONG index) {
    AcquireRegistrationLock();
    AdapterContext* a = (version >> 16) == 2 ? g_ControlTable.slots[index] : g_ControlTable.defaultAdapter;
    if (a && TestFlags(a, FLAG_HALTING | FLAG_DEVICE_GONE)) a = nullptr;
    if (a) AddOutstandingWork(a);
    ReleaseRegistrationLock();
    return a;
}
}  // namespace

NTSTATUS ControlDeviceDispatch(PDEVICE_OBJECT, PIRP irp) {
    const PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MajorFunction != IRP_MJ_DEVICE_CONTROL) return Complete(irp, STATUS_SUCCESS, 0);

    auto* block = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    const ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    if (code != IOCTL_LAN_COMMAND || !block) return Complete(irp, STATUS_UNSUCCESSFUL, 0);
    // Nothing of the block is read before it is known to hold the header and room for an answer.
    if (inLength < LAN_IOCTL_HEADER_SIZE || outLength < CONTROL_MIN_ANSWER)
        return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
    // Past the input the system buffer holds whatever it held before: cleared, so that an answer
    // carries only the caller's bytes and the driver's.
    if (outLength > inLength) NdisZeroMemory(block + inLength, outLength - inLength);

    const ULONG version = BlockGet32(block, BLOCK_VERSION);
    if (version > kHighestVersion) {
        BlockPut32(block, BLOCK_STATUS, LAN_STATUS_VERSION_MISMATCH);
        BlockPut32(block, BLOCK_VERSION, kHighestVersion);
        return Complete(irp, STATUS_UNSUCCESSFUL, kAnyIndexFailure);
    }
    const ULONG index = BlockGet32(block, BLOCK_STATUS);
    if ((version >> 16) == 2) {
        if (BlockGet32(block, BLOCK_COMMAND) == LAN_CMD_ADAPTER_BITMAP) {
            if (outLength < BLOCK_DATA + sizeof g_ControlTable.occupancy) {
                BlockPut32(block, BLOCK_STATUS, LAN_STATUS_FAILED);
                return Complete(irp, STATUS_UNSUCCESSFUL, kAnyIndexFailure);
            }
            for (ULONG w = 0; w < LAN_MAX_ADAPTERS / 32; ++w)
                BlockPut32(block, BLOCK_DATA + 4 * w, g_ControlTable.occupancy[w]);
            BlockPut32(block, BLOCK_STATUS, LAN_STATUS_SUCCESS);
            return Complete(irp, STATUS_SUCCESS, BLOCK_DATA + sizeof g_ControlTable.occupancy);
        }
        if (index >= LAN_MAX_ADAPTERS || !g_ControlTable.slots[index]) {
            BlockPut32(block, BLOCK_STATUS, LAN_STATUS_BAD_ADAPTER_INDEX);
            return Complete(irp, STATUS_UNSUCCESSFUL, kAnyIndexFailure);
        }
    }
    AdapterContext* a = TakeAdapter(version, index < LAN_MAX_ADAPTERS ? index : 0);
    if (!a) return Complete(irp, STATUS_UNSUCCESSFUL, 0);

    ULONG answer = 0;
    const NTSTATUS status = HandleControlCommand(a, block, inLength, outLength, &answer);
    ReleaseOutstandingWork(a);
    return Complete(irp, status, answer);
}
