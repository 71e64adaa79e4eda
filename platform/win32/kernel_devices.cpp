// Devices that a driver on the machine's simulated kernel registered for user mode ("\\.\NAME"):
// opens and I/O controls travel to the driver as I/O requests.
#include "platform/win32/standin_stream.h"
#include "sim/kernel/Kernel.h"
#include "sim/kernel/ProcessKernel.h"

namespace standin {

namespace {

// The few kernel statuses a driver's device answers, as the system maps them.
DWORD ErrorFromStatus(uint32_t status) {
    switch (status) {
        case 0xC0000022:  // access denied
            return ERROR_ACCESS_DENIED;
        case 0xC000000E:  // no such device
        case 0xC0000034:  // object name not found
            return ERROR_FILE_NOT_FOUND;
        case 0xC0000008:  // invalid handle
            return ERROR_INVALID_HANDLE;
        case 0xC000000D:  // invalid parameter
            return ERROR_INVALID_PARAMETER;
        case 0xC0000010:  // invalid device request
        case 0xC0000002:  // not implemented
            return ERROR_INVALID_FUNCTION;
        case 0xC0000023:  // buffer too small
            return ERROR_INSUFFICIENT_BUFFER;
        case 0x80000005:  // buffer overflow
            return ERROR_MORE_DATA;
        case 0xC00000BB:  // not supported
            return ERROR_NOT_SUPPORTED;
        case 0xC000009A:  // insufficient resources
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return ERROR_GEN_FAILURE;  // STATUS_UNSUCCESSFUL and the rest
    }
}

bool Succeeded(uint32_t status) { return static_cast<int32_t>(status) >= 0; }

struct KernelDeviceHandle : Device {
    std::string name;
    uint64_t serial = 0;
    uint64_t file = 0;

    ~KernelDeviceHandle() override {
        // After the kernel has gone (the end of the process) there is no one left to tell.
        if (!sim::kernel::HasCurrent()) return;
        if (auto d = sim::kernel::Current().devices.Get(serial)) d->Close(file);
    }

    BOOL Ioctl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
        *returned = 0;
        auto d = sim::kernel::HasCurrent() ? sim::kernel::Current().devices.Get(serial) : nullptr;
        if (!d) {
            SetLastError(ERROR_FILE_NOT_FOUND);  // the device has gone
            return FALSE;
        }
        uint32_t got = 0;
        const uint32_t status = d->DeviceControl(file, code, in, inSize, out, outSize, &got);
        *returned = got;
        if (!Succeeded(status)) SetLastError(ErrorFromStatus(status));
        return Succeeded(status) ? TRUE : FALSE;
    }

    std::string_view FaultTarget() const override { return name; }
};

}  // namespace

std::shared_ptr<Stream> OpenKernelDevice(const std::string& path, DWORD access) {
    const std::string name = path.substr(4);
    sim::kernel::Kernel* k = path.rfind("\\\\.\\", 0) == 0 && name.find('\\') == std::string::npos
                                 ? sim::kernel::KernelForDevices()
                                 : nullptr;
    const uint64_t serial = k ? k->devices.Find(name) : 0;
    auto d = serial ? k->devices.Get(serial) : nullptr;
    if (!d) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (!M().faults.CountIfUnarmed() && FailsNow("CreateFileA@" + name)) return nullptr;
    uint64_t file = 0;
    const uint32_t status = d->Create(access, &file);
    if (!Succeeded(status)) {
        SetLastError(ErrorFromStatus(status));
        return nullptr;
    }
    auto h = std::make_shared<KernelDeviceHandle>();
    h->path = path;
    h->name = name;
    h->serial = serial;
    h->file = file;
    return h;
}

}  // namespace standin
