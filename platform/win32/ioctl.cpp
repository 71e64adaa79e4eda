// DeviceIoControl: the device behind the handle answers; every request goes into the transcript.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/win32/standin_stream.h"
#include "sim/HexText.h"

namespace standin {

namespace {
// The bytes as lower-case hexadecimal without blanks, "-" for none, appended to the line.
void AppendHex(std::string& line, const void* data, DWORD n) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p || n == 0) {
        line += '-';
        return;
    }
    const size_t at = line.size();
    line.resize(at + size_t{n} * 2);
    sim::PutHexDigits(line.data() + at, p, n);
}
}  // namespace

std::string_view Device::IoctlName(DWORD code, char (&scratch)[16]) const {
    constexpr char digits[] = "0123456789ABCDEF";
    scratch[0] = '0';
    scratch[1] = 'x';
    for (int i = 0; i < 8; ++i) scratch[2 + i] = digits[(code >> (28 - 4 * i)) & 0xF];
    return {scratch, 10};
}

}  // namespace standin

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer, DWORD outSize,
                     LPDWORD bytesReturned, LPOVERLAPPED) {
    DWORD ignored = 0;
    DWORD& returned = bytesReturned ? *bytesReturned : ignored;
    returned = 0;
    const auto obj = standin::Lookup(device);  // held: the device lives through the request
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    standin::Device* const dev = obj->AsDevice();
    if (!dev) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    char scratch[16];
    const std::string_view name = dev->IoctlName(code, scratch);
    std::string line;
    line.reserve(32 + name.size() + dev->path.size() + 2 * (size_t{inBuffer ? inSize : 0} + (outBuffer ? outSize : 0)));
    line.append("ioctl ").append(name).append(" ").append(dev->path).append(" in=");
    standin::AppendHex(line, inBuffer, inSize);
    // The input is read before the answer is written: callers often pass one buffer for both.
    // Rules may name every request, one kind of request, or one kind sent to one device.
    const std::string_view target = dev->FaultTarget();
    std::optional<sim::FaultHit> fault;
    // With no rule armed none can fire: the call is only counted.
    if (!standin::M().faults.CountIfUnarmed()) {
        const auto any = standin::Fault("DeviceIoControl");
        const auto kind = standin::Fault(name);
        const auto aimed = target.empty() ? std::nullopt : standin::Fault(std::string(name).append("@").append(target));
        fault = any ? any : kind ? kind : aimed;
    }
    if (fault && fault->fails()) {
        const DWORD error = standin::FailureError(*fault);
        line.append(" -> error ").append(std::to_string(error));
        standin::M().transcript.Add(std::move(line));
        SetLastError(error);
        return FALSE;
    }
    DWORD got = 0;
    // A short or corrupted answer is made as the system copies it: the request is served in a
    // buffer of its own, and only the bytes answered reach the caller's, whose other bytes stay as
    // they were; the input garbled on its way leaves the caller's buffer as it was.
    std::vector<uint8_t> system;
    if (fault) {
        system.assign(std::max(inSize, outSize), 0);
        if (inBuffer && inSize) std::memcpy(system.data(), inBuffer, inSize);
        if (fault->corrupts() && fault->toDevice && inBuffer) fault->Garble(std::span(system.data(), inSize));
    }
    const BOOL ok = fault ? dev->Ioctl(code, inBuffer ? system.data() : nullptr, inSize,
                                       outBuffer ? system.data() : nullptr, outSize, &got)
                          : dev->Ioctl(code, inBuffer, inSize, outBuffer, outSize, &got);
    if (!ok) {
        const DWORD error = GetLastError();
        line.append(" -> error ").append(std::to_string(error));
        standin::M().transcript.Add(std::move(line));
        SetLastError(error);
        return FALSE;
    }
    if (fault) {
        got = std::min<DWORD>(static_cast<DWORD>(fault->Moved(got)), outSize);
        if (fault->corrupts() && !fault->toDevice && outBuffer) fault->Garble(std::span(system.data(), got));
        if (outBuffer && got) std::memcpy(outBuffer, system.data(), got);
    }
    if (standin::M().rewriteIoctlAnswer && outBuffer) {
        uint32_t answered = got;
        standin::M().rewriteIoctlAnswer(name, static_cast<uint8_t*>(outBuffer), outSize, answered);
        got = std::min<DWORD>(answered, outSize);
    }
    returned = got;
    line.append(" -> ok out=");
    standin::AppendHex(line, outBuffer, got);
    standin::M().transcript.Add(std::move(line));
    return TRUE;
}
