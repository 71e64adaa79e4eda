#pragma once
#include <string_view>

#include "platform/win32/standin.h"

namespace standin {

// An object that ReadFile and WriteFile work on: a disk file, a system file, a device.
struct Stream : Object {
    virtual BOOL Read(void* buf, DWORD n, DWORD* done, OVERLAPPED* ov) = 0;
    virtual BOOL Write(const void* buf, DWORD n, DWORD* done, OVERLAPPED* ov) = 0;
    // Takes the last n bytes read back, as if they had not been read (a read cut short by a fault).
    virtual bool Rewind(DWORD) { return false; }
    virtual bool Size(uint64_t& size) {
        size = 0;
        return false;
    }
};

// A device opened by path. It answers the I/O controls sent to its handle; reads and writes are
// refused unless a kind of device says otherwise.
struct Device : Stream {
    std::string path;  // as it was opened

    Device* AsDevice() override { return this; }

    BOOL Read(void*, DWORD, DWORD* done, OVERLAPPED*) override {
        if (done) *done = 0;
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    BOOL Write(const void*, DWORD, DWORD* done, OVERLAPPED*) override {
        if (done) *done = 0;
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    // Sets *returned and answers TRUE, or sets the error and answers FALSE.
    virtual BOOL Ioctl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
        (void)code, (void)in, (void)inSize, (void)out, (void)outSize;
        *returned = 0;
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    // How the I/O control is named in the transcript and in fault rules. A code no kind of device
    // names is written into scratch as "0x%08X".
    virtual std::string_view IoctlName(DWORD code, char (&scratch)[16]) const;
    // What a fault rule may name after "@" to aim at this one device; empty for none. It stays good
    // until the device or the machine's topology changes.
    virtual std::string_view FaultTarget() const { return {}; }
};

// Opens "\\.\NAME" and "\\?\..." paths on the machine's devices; null with the error set when
// there is no such device.
std::shared_ptr<Stream> OpenDevicePath(const std::string& path, DWORD access, DWORD flags);

// "\\.\NAME" of a device a driver on the simulated kernel registered (the kernel of the process is
// started for it when needed); null with the error set when there is none or the open is refused.
std::shared_ptr<Stream> OpenKernelDevice(const std::string& path, DWORD access);

DWORD ErrorFromErrno(int e);

}  // namespace standin
