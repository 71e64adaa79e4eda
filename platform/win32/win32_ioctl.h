/*
 * Builds 32-bit device control codes from their parts and declares the call that sends one to a
 * device.
 */
#pragma once
#include "platform/win32/win32_types.h"

// Device I/O controls: the object behind the handle answers them.
#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002
// Device type 0x22, function 258, both other fields 0: 0x220000 | 0x408 = 0x220408.
#define CTL_CODE(deviceType, function, method, access) \
    ((static_cast<DWORD>(deviceType) << 16) | ((access) << 14) | ((function) << 2) | (method))

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer, DWORD outSize,
                     LPDWORD bytesReturned, LPOVERLAPPED overlapped);
