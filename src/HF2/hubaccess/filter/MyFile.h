#pragma once
// The open device of a filter-driver access object.
#include <string>

#include "platform/win32/win32.h"

class MyFile {
public:
    explicit MyFile(std::string path) : path_(std::move(path)) {}
    ~MyFile() { Close(); }
    MyFile(const MyFile&) = delete;
    MyFile& operator=(const MyFile&) = delete;

    // 0, or -1 when the device cannot be opened (the system error is left for the caller).
    int Open();
    // One control transfer: the 8 setup bytes in, the data stage of length bytes out. On failure the
    // system error is logged and left in GetLastError.
    BOOL DeviceIoControl(const uint8_t* setup, uint8_t* data, uint16_t length, DWORD* returned);
    void Close();

    const std::string& Path() const { return path_; }

private:
    std::string path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};
