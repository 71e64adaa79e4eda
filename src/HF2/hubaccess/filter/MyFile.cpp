#include "src/HF2/hubaccess/filter/MyFile.h"

#include <utility>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/filter/IVsmAccess.h"

int MyFile::Open() {
    Close();
    handle_ = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    return handle_ == INVALID_HANDLE_VALUE ? -1 : 0;
}

BOOL MyFile::DeviceIoControl(const uint8_t* setup, uint8_t* data, uint16_t length, DWORD* returned) {
    *returned = 0;
    if (handle_ == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const BOOL ok = ::DeviceIoControl(handle_, IOCTL_VSM_CONTROL_TRANSFER, const_cast<uint8_t*>(setup), 8,
                                      length ? data : nullptr, length, returned, nullptr);
    if (!ok) {
        const DWORD error = GetLastError();
        WriteLog(1, "MyFile::DeviceIoControl fail %d\n", static_cast<int>(error));
        SetLastError(error);
    }
    return ok;
}

void MyFile::Close() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    // Given up before the call: should the close fail past its result, the destructor does not try
    // again while that failure is on its way out.
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    CloseHandle(handle);
}
