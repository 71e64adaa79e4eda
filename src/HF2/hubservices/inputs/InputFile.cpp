#include "src/HF2/hubservices/inputs/InputFile.h"

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/FileHelpers.h"

bool InputFileSize(const char* path, uint32_t& size) {
    size = 0;
    if (!path) return false;
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD high = 0;
    const DWORD s = GetFileSize(h, &high);
    CloseHandle(h);
    if (s == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    if (high != 0) {
        size = 0xFFFFFFFF;  // far above any limit
        return true;
    }
    size = s;
    return true;
}

InputRead ReadInputFile(const char* path, uint32_t limit, std::vector<uint8_t>& bytes) {
    bytes.clear();
    uint32_t size = 0;
    if (!InputFileSize(path, size)) return InputRead::Unreadable;
    if (size == 0) return InputRead::Empty;
    if (size > limit) return InputRead::TooLarge;
    bytes.resize(size);
    uint32_t got = 0;
    if (!ReadBinfile(path, bytes.data(), size, &got) || got != size) {
        bytes.clear();
        return InputRead::Unreadable;
    }
    return InputRead::Ok;
}
