// DeviceIoControl: the device behind the handle answers; every request goes into the transcript.
#include <algorithm>
#include <cstdio>

#include "platform/win32/standin_stream.h"

namespace standin {

namespace {
std::string Hex(const void* data, DWORD n) {
    static const char* digits = "0123456789abcdef";
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p || n == 0) return "-";
    std::string s(size_t{n} * 2, '0');
    for (DWORD i = 0; i < n; ++i) {
        s[2 * i] = digits[p[i] >> 4];
        s[2 * i + 1] = digits[p[i] & 15];
    }
    return s;
}
}  // namespace

std::string Device::IoctlName(DWORD code) const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", code);
    return buf;
}

}  // namespace standin

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer, DWORD outSize,
                     LPDWORD bytesReturned, LPOVERLAPPED) {
    DWORD ignored = 0;
    DWORD& returned = bytesReturned ? *bytesReturned : ignored;
    returned = 0;
    auto obj = standin::Lookup(device);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto dev = std::dynamic_pointer_cast<standin::Device>(obj);
    if (!dev) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    const std::string name = dev->IoctlName(code);
    const std::string line = "ioctl " + name + " " + dev->path + " in=" + standin::Hex(inBuffer, inSize);
    // The input is read before the answer is written: callers often pass one buffer for both.
    // Rules may name every request, one kind of request, or one kind sent to one device.
    const std::string target = dev->FaultTarget();
    const auto any = standin::Fault("DeviceIoControl");
    const auto kind = standin::Fault(name);
    const auto aimed = target.empty() ? std::nullopt : standin::Fault(name + "@" + target);
    const std::optional<sim::FaultHit> fault = any ? any : kind ? kind : aimed;
    if (fault && fault->fails()) {
        standin::M().transcript.Add(line + " -> error " + std::to_string(fault->error));
        SetLastError(fault->error);
        return FALSE;
    }
    DWORD got = 0;
    const BOOL ok = dev->Ioctl(code, inBuffer, inSize, outBuffer, outSize, &got);
    if (!ok) {
        const DWORD error = GetLastError();
        standin::M().transcript.Add(line + " -> error " + std::to_string(error));
        SetLastError(error);
        return FALSE;
    }
    if (fault) got = std::min<DWORD>(got, static_cast<DWORD>(fault->shortBy));
    returned = got;
    standin::M().transcript.Add(line + " -> ok out=" + standin::Hex(outBuffer, got));
    return TRUE;
}
