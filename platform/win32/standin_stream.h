#pragma once
#include "platform/win32/standin.h"

namespace standin {

// An object that ReadFile and WriteFile work on: a disk file, a system file, a device.
struct Stream : Object {
    virtual BOOL Read(void* buf, DWORD n, DWORD* done, OVERLAPPED* ov) = 0;
    virtual BOOL Write(const void* buf, DWORD n, DWORD* done, OVERLAPPED* ov) = 0;
    virtual bool Size(uint64_t& size) {
        size = 0;
        return false;
    }
};

// Opens "\\.\NAME" and "\\?\..." paths on the machine's devices; null with the error set when
// there is no such device.
std::shared_ptr<Stream> OpenDevicePath(const std::string& path, DWORD access, DWORD flags);

DWORD ErrorFromErrno(int e);

}  // namespace standin
