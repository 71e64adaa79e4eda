#include "src/HF2/hubservices/ServiceHelpers.h"

#include <cstring>

#include "src/HF2/hubaccess/base/DbgLog.h"

std::string GetWorkingDir() { return GetWorkingDirectory() + "\\"; }

int CountBits16(uint16_t value) {
    int bits = 0;
    while (value != 0) {
        value = static_cast<uint16_t>(value & (value - 1));
        ++bits;
    }
    return bits;
}

bool AsciiToUtf16Le(const char* source, size_t count, std::span<uint8_t> out) {
    if (count > out.size() / 2 || (count != 0 && !source)) return false;
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = static_cast<uint8_t>(source[i]);
        out[2 * i + 1] = 0x00;
    }
    return true;
}

bool HasExtension(const char* path, const char* extension) {
    if (!path || !extension) return false;
    const char* dot = std::strrchr(path, '.');
    return dot && std::strcmp(dot + 1, extension) == 0;
}
