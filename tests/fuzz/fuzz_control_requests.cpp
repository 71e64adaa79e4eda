// Control-device requests as any program could send them to a started adapter: every command
// code, any protocol version and adapter index, any input and output lengths, any block; then
// the halt. What comes back must stay within the output length.
//
// Input: requests, each a byte of kind (bit 0 a buffered control code from 4 bytes that follow,
// else the driver's own; bits 1-2 the version: 2.1, 2.0, 1.2 or the block's own), a little-endian u16
// input and output length, a command byte, then the block (zero past the input's end) in which
// the version and command are set as the kind says.
#include <cstring>
#include <vector>

#include "ethernet/qen1200/windows/ndis6/control/ControlDevice.h"
#include "protocol/qen1200/LanIoctl.h"
#include "tests/driver/HandlerRun.h"
#include "tests/fuzz/DriverFuzz.h"
#include "tests/fuzz/FuzzReach.h"

namespace {

constexpr size_t kMaxRequests = 6;
constexpr ULONG kMaxLength = 2 * LAN_IOCTL_BLOCK_SIZE;

const uint32_t kVersions[] = {LAN_IOCTL_VERSION, LAN_IOCTL_VERSION_2_0, LAN_IOCTL_VERSION_1_2};

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4 && at + i < b.size(); ++i) b[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 32 * 1024) return 0;
    driverfuzz::Input in{data, size};
    drivertest::HandlerRun run;
    // As the driver's entry leaves it: registered with NDIS, so that initialisation can create
    // the control device.
    wdkstandin::Host().miniportRegistered = true;
    g_MiniportDriverHandle = wdkstandin::MiniportDriverHandle();
    if (run.Initialize() != NDIS_STATUS_SUCCESS) driverfuzz::Finding("the adapter did not start: " + run.Report());
    PDEVICE_OBJECT device = nullptr;
    PDRIVER_DISPATCH dispatch = nullptr;
    if (!wdkstandin::FindRegisteredDevice(LAN_IOCTL_KERNEL_DEVICE_NAME, IRP_MJ_DEVICE_CONTROL, &device, &dispatch))
        driverfuzz::Finding("no control device");
    for (size_t i = 0; i < kMaxRequests && in.size > 0; ++i) {
        const uint8_t kind = in.Byte();
        wdkstandin::IoRequest io;
        io.major = IRP_MJ_DEVICE_CONTROL;
        // The I/O manager models buffered requests only, as every one of the driver's is.
        io.code = (kind & 1) ? (in.Le(4) & ~3u) | METHOD_BUFFERED : IOCTL_LAN_COMMAND;
        io.inLength = in.Le(2) % (kMaxLength + 1);
        io.outLength = in.Le(2) % (kMaxLength + 1);
        const uint8_t command = in.Byte() % (LAN_CMD_COUNT + 2);
        // The caller's buffers, exactly as long as it says, on the heap: the I/O manager's copies
        // in and out must stay within them.
        std::vector<uint8_t> input(io.inLength), output(io.outLength, 0xCD);
        const std::string bytes = in.Bytes(io.inLength);
        if (!bytes.empty()) std::memcpy(input.data(), bytes.data(), bytes.size());
        if (((kind >> 1) & 3) < 3) Put32(input, 0, kVersions[(kind >> 1) & 3]);
        Put32(input, 4, command);
        io.in = input.data();
        io.out = output.data();
        ULONG returned = 0;
        wdkstandin::SendIoRequest(device, dispatch, io, &returned);
        if (returned > io.outLength) driverfuzz::Finding("an answer longer than the output buffer");
        hf2fuzz::ReadBackIf(returned > 0);
    }
    run.Halt();
    g_MiniportDriverHandle = nullptr;
    if (!wdkstandin::RegisteredDeviceNames().empty()) driverfuzz::Finding("the control device outlived its adapter");
    driverfuzz::CheckClean(run);
    return 0;
}
