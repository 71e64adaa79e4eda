/*
 * Reads, writes and measures binary files through Win32 handles, each closed before its function
 * returns. Both writers open the file their own way and then pass the handle to WriteAndClose,
 * which writes, logs and closes. Failures come back as false; the read and write paths also log
 * the failures of their file calls, while the size queries stay silent.
 */
#include "src/HF2/hubaccess/base/FileHelpers.h"

#include <string>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/DbgLog.h"

bool ReadBinfile(const char* path, uint8_t* buffer, uint32_t bytesToRead, uint32_t* bytesRead) {
    // Cleared first, so every early failure reports 0 bytes.
    if (bytesRead) *bytesRead = 0;
    if (!path || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return false;
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        WriteLog(1, "Cannot not open OTP config File %s\n", path);
        return false;
    }
    // Reading at the end of a file succeeds with 0 bytes, so an empty file has to be caught here
    // to count as a failure.
    const DWORD size = GetFileSize(h, nullptr);
    if (size == 0) {
        WriteLog(1, "Config File is Empty...!");
        CloseHandle(h);
        return false;
    }
    DWORD got = 0;
    // A file shorter than bytesToRead is still a success; the caller learns the real length only
    // from bytesRead.
    const bool ok = ReadFile(h, buffer, bytesToRead, &got, nullptr) != FALSE;
    if (!ok) WriteLog(1, "Cannot not read OTP config File - %s\n", path);
    CloseHandle(h);
    if (bytesRead) *bytesRead = got;
    return ok;
}

namespace {
// Writes the whole buffer into the open file h and closes it; true only when every byte was written.
bool WriteAndClose(HANDLE h, const char* path, const uint8_t* buffer, uint32_t bytesToWrite) {
    WriteLog(1, "Created the file : %s\n", path);
    DWORD written = 0;
    // A short write (a full disk) is a failure, whatever the call itself answered.
    const bool ok = WriteFile(h, buffer, bytesToWrite, &written, nullptr) != FALSE && written == bytesToWrite;
    if (ok)
        WriteLog(1, "WriteBinfile : Success, Data has written to the file %s", path);
    else
        WriteLog(1, "WriteBinfile : Failed, Data has not written to the file %s", path);
    // The handle does not share delete access, so WriteNewBinfile can remove a failed file only
    // after this close.
    CloseHandle(h);
    return ok;
}

// path with "_<n>" before its extension (the text after the last "." of its file name).
std::string Numbered(const std::string& path, unsigned n) {
    const size_t name = path.find_last_of("\\/");
    const size_t dot = path.rfind('.');
    // A dot before the last separator belongs to a folder: "out.bin" becomes "out_1.bin", but
    // "a.b\cfg" becomes "a.b\cfg_1".
    const size_t at = dot == std::string::npos || (name != std::string::npos && dot < name) ? path.size() : dot;
    return path.substr(0, at) + "_" + std::to_string(n) + path.substr(at);
}
}  // namespace

bool WriteBinfile(const char* path, const uint8_t* buffer, uint32_t bytesToWrite, bool* created) {
    if (created) *created = false;
    // CREATE_ALWAYS empties an existing file at once, so its old content is lost even when the
    // write then fails.
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        WriteLog(1, "Could not create the file : %s for error:%d\n", path, static_cast<int>(GetLastError()));
        return false;
    }
    if (created) *created = true;
    return WriteAndClose(h, path, buffer, bytesToWrite);
}

bool WriteNewBinfile(std::string& path, const uint8_t* buffer, uint32_t bytesToWrite) {
    // Numbers are put into the name first asked for, so they don't pile up as "_1_2"; path itself
    // stays unchanged until a file has been created.
    const std::string asked = path;
    for (unsigned n = 0; n <= kMaxNumberedFiles; ++n) {
        const std::string name = n == 0 ? asked : Numbered(asked, n);
        // CREATE_NEW tests for the name and creates the file in one step, so a file that another
        // process makes in between is not overwritten.
        HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // Only a taken name leads to the next number; another error, such as a missing folder,
            // ends the search.
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            WriteLog(1, "Could not create the file : %s for error:%d\n", name.c_str(), static_cast<int>(error));
            return false;
        }
        path = name;
        if (WriteAndClose(h, name.c_str(), buffer, bytesToWrite)) return true;
        // An empty or short file would pass for a whole one.
        DeleteFileA(name.c_str());
        return false;
    }
    WriteLog(1, "Could not create the file : %s and its %u numbered names exist\n", asked.c_str(), kMaxNumberedFiles);
    return false;
}

bool FileSizeOnDisk(const char* path, uint64_t& size, bool* opened) {
    size = 0;
    if (opened) *opened = false;
    if (!path) return false;
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    if (opened) *opened = true;
    DWORD high = 0;
    const DWORD low = GetFileSize(h, &high);
    // INVALID_FILE_SIZE is also the low half of a real size; only the error tells.
    const bool known = low != INVALID_FILE_SIZE || GetLastError() == NO_ERROR;
    // The close comes after GetLastError above, because it could change the error code.
    CloseHandle(h);
    if (!known) return false;
    // A high half of 1 and a low half of 0 give 4294967296 bytes.
    size = (static_cast<uint64_t>(high) << 32) | low;
    return true;
}

bool FileSizeOnDisk32(const char* path, uint32_t& size) {
    uint64_t full = 0;
    size = 0;
    if (!FileSizeOnDisk(path, full)) return false;
    size = full > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(full);
    return true;
}

bool IsEmptyFile(const char* path) {
    // A missing or unopenable file also gives false, so false does not prove that the file has
    // content.
    if (!path || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return false;
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const DWORD size = GetFileSize(h, nullptr);
    CloseHandle(h);
    // A failed size query returns 0xFFFFFFFF, which counts as not empty.
    return size == 0;
}
