// The I/O manager's side of a request: the IRP, its system buffer and the copy back.
#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/wdk/standin.h"

using wdkstandin::K;

namespace {
// What the stand-in knows of each IRP while it is out with the driver.
struct IrpState {
    IRP irp{};
    IO_STACK_LOCATION stack{};
    int completions = 0;
};
bool IsError(NTSTATUS status) { return (static_cast<ULONG>(status) >> 30) == 3; }
}  // namespace

VOID IoCompleteRequest(PIRP Irp, CCHAR) {
    K().Point();
    auto* state = reinterpret_cast<IrpState*>(Irp);
    if (++state->completions > 1) K().Violate("double-complete", "IoCompleteRequest on a request already completed");
}

namespace wdkstandin {

namespace {
constexpr uint8_t kStalePoolByte = 0xCC;
}  // namespace

NTSTATUS SendIoRequest(PDEVICE_OBJECT device, PDRIVER_DISPATCH dispatch, const IoRequest& r, ULONG* returned) {
    NTSTATUS status = STATUS_SUCCESS;
    K().RunControlRequest("control request", [&] { status = DispatchIoRequest(device, dispatch, r, returned); });
    return status;
}

NTSTATUS DispatchIoRequest(PDEVICE_OBJECT device, PDRIVER_DISPATCH dispatch, const IoRequest& r, ULONG* returned) {
    *returned = 0;
    if (!dispatch) return STATUS_INVALID_DEVICE_REQUEST;
    const bool control = r.major == IRP_MJ_DEVICE_CONTROL;
    const ULONG method = r.code & 3;
    if (control && method != METHOD_BUFFERED) {
        K().Violate("unmodelled", "a device-control request that is not buffered");
        return STATUS_NOT_IMPLEMENTED;
    }
    const ULONG inLength = control ? r.inLength : 0;
    const ULONG outLength = control ? r.outLength : 0;
    // The system buffer: the input at its start, the rest what the pool held before, shown as a
    // pattern: answer bytes the driver never wrote come back as it, not as harmless zeros.
    // Only what the input does not cover is filled.
    const ULONG systemLength = std::max(inLength, outLength);
    const std::unique_ptr<uint8_t[]> system(systemLength ? new uint8_t[systemLength] : nullptr);
    const ULONG given = inLength && r.in ? inLength : 0;
    if (given) std::memcpy(system.get(), r.in, given);
    if (systemLength > given) std::memset(system.get() + given, kStalePoolByte, systemLength - given);

    IrpState state;
    state.irp.Type = 6;
    state.irp.Size = sizeof(IRP);
    state.irp.RequestorMode = UserMode;
    state.irp.AssociatedIrp.SystemBuffer = system.get();
    state.irp.Tail.Overlay.CurrentStackLocation = &state.stack;
    state.stack.MajorFunction = r.major;
    state.stack.DeviceObject = device;
    if (r.major == IRP_MJ_CREATE) state.stack.Parameters.Create.DesiredAccess = r.desiredAccess;
    if (control) {
        state.stack.Parameters.DeviceIoControl.IoControlCode = r.code;
        state.stack.Parameters.DeviceIoControl.InputBufferLength = inLength;
        state.stack.Parameters.DeviceIoControl.OutputBufferLength = outLength;
    }
    static_assert(offsetof(IrpState, irp) == 0, "IoCompleteRequest finds the state from the IRP");

    NTSTATUS status = dispatch(device, &state.irp);
    if (status == STATUS_PENDING) {
        K().Violate("unmodelled", "a control request left pending");
        return STATUS_UNSUCCESSFUL;
    }
    if (state.completions == 0) K().Violate("not-completed", "the dispatch routine returned without completing");
    if (status != state.irp.IoStatus.Status)
        K().Violate("status-mismatch", "the dispatch routine returned another status than it completed with");
    status = state.irp.IoStatus.Status;
    if (IsError(status) || !control) return status;
    const ULONG_PTR information = state.irp.IoStatus.Information;
    if (information > outLength) {
        K().Violate("answer-overrun", "the driver reported " + std::to_string(information) +
                                          " bytes for an output of " + std::to_string(outLength));
    }
    const ULONG copied = static_cast<ULONG>(std::min<ULONG_PTR>(information, outLength));
    if (copied && r.out) std::memcpy(r.out, system.get(), copied);
    *returned = copied;
    return status;
}

}  // namespace wdkstandin
