// Files: disk files of the working tree, the machine's system files, and device paths.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "platform/win32/standin_stream.h"

namespace standin {

using standin::M;

// Answers the Win32 file calls with POSIX calls and the simulated machine's state. CreateFileA
// sorts a path into device, system file or disk file and puts the matching Stream behind a handle;
// ReadFile, WriteFile and GetFileSize then work through that Stream whatever its kind. The calls
// that take a name make the system-or-disk choice again for themselves. Fault rules are asked
// before the real work, and failures go out through SetLastError, with errno translated here;
// fopen_s returns errno values instead.
DWORD ErrorFromErrno(int e) {
    switch (e) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOSPC:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return ERROR_BAD_PATHNAME;
        default:
            return ERROR_GEN_FAILURE;
    }
}

namespace {

// A name the system cannot find: the file (2), or a folder on its way (3).
DWORD PathError(const std::string& hostPath, int e) {
    // ENOENT stands for a missing file and for a missing folder alike, so only this code needs a
    // second look: for "a/b.txt" the answer is 2 when the folder "a" is there and 3 when it is
    // not.
    if (e != ENOENT) return ErrorFromErrno(e);
    const auto slash = hostPath.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
    struct stat st {};
    const bool folder = ::stat(hostPath.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return folder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// A 32-bit program on 64-bit Windows that asks for System32 gets SysWOW64, unless it has
// switched the redirection off.
std::string SystemFilePath(const std::string& p) {
    const auto& h = M().host;
    const std::string sys32 = sim::Lower(h.windowsDir + "\\System32\\");
    // The prefix is compared in lower case, but the rest of the name keeps the caller's spelling:
    // with C:\Windows as the folder, "c:\WINDOWS\system32\Foo.sys" becomes
    // "C:\Windows\SysWOW64\Foo.sys".
    if (h.wow64 == sim::Wow64::Yes && !h.fsRedirectionDisabled && sim::Lower(p).rfind(sys32, 0) == 0)
        return h.windowsDir + "\\SysWOW64\\" + p.substr(sys32.size());
    return p;
}

bool IsDevicePath(const std::string& p) { return p.rfind("\\\\.\\", 0) == 0 || p.rfind("\\\\?\\", 0) == 0; }

// Owns its descriptor from the moment fd is set and closes it when the last reference to the
// object goes.
struct DiskFile : Stream {
    int fd = -1;
    ~DiskFile() override {
        if (fd >= 0) ::close(fd);
    }
    BOOL Read(void* buf, DWORD n, DWORD* done, OVERLAPPED*) override {
        DWORD total = 0;
        // A single read may bring fewer bytes than asked, so the loop runs until the request is
        // full or the file ends. The end is no error: a 10-byte file asked for 16 gives 10 and
        // TRUE, then 0 and TRUE.
        while (total < n) {
            const ssize_t r = ::read(fd, static_cast<char*>(buf) + total, n - total);
            if (r < 0) {
                SetLastError(ErrorFromErrno(errno));
                if (done) *done = total;
                return FALSE;
            }
            if (r == 0) break;
            total += static_cast<DWORD>(r);
        }
        if (done) *done = total;
        return TRUE;
    }
    // Steps back over bytes already read, so that ReadFile can hand out fewer than it fetched.
    bool Rewind(DWORD n) override { return ::lseek(fd, -static_cast<off_t>(n), SEEK_CUR) >= 0; }
    BOOL Write(const void* buf, DWORD n, DWORD* done, OVERLAPPED*) override {
        DWORD total = 0;
        while (total < n) {
            const ssize_t r = ::write(fd, static_cast<const char*>(buf) + total, n - total);
            // A write of 0 bytes counts as a failure, or the loop would never end; errno says
            // nothing then, hence the fixed error code.
            if (r <= 0) {
                SetLastError(r < 0 ? ErrorFromErrno(errno) : ERROR_WRITE_FAULT);
                if (done) *done = total;
                return FALSE;
            }
            total += static_cast<DWORD>(r);
        }
        if (done) *done = total;
        return TRUE;
    }
    bool Size(uint64_t& size) override {
        struct stat st {};
        if (fstat(fd, &st) != 0) return false;
        size = static_cast<uint64_t>(st.st_size);
        return true;
    }
};

// A file of the system folders: it exists or not; its content is not modelled.
struct SystemFile : Stream {
    // Reports the end of the file at once, in keeping with the size of 0 below; writes are
    // accepted in full and dropped.
    BOOL Read(void*, DWORD, DWORD* done, OVERLAPPED*) override {
        if (done) *done = 0;
        return TRUE;
    }
    BOOL Write(const void*, DWORD n, DWORD* done, OVERLAPPED*) override {
        if (done) *done = n;
        return TRUE;
    }
    bool Size(uint64_t& size) override {
        size = 0;
        return true;
    }
};

// Access with neither read nor write opens for reading. OPEN_EXISTING adds no flag, so a missing
// file fails with ENOENT, while O_EXCL makes CREATE_NEW fail with EEXIST on a file that is there.
int OpenFlags(DWORD access, DWORD disposition) {
    int f = 0;
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        f = O_RDWR;
    else if (access & GENERIC_WRITE)
        f = O_WRONLY;
    else
        f = O_RDONLY;
    switch (disposition) {
        case CREATE_NEW:
            f |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            f |= O_CREAT | O_TRUNC;
            break;
        case OPEN_ALWAYS:
            f |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            f |= O_TRUNC;
            break;
        default:
            break;
    }
    // Close-on-exec keeps the descriptor out of programs this process starts.
    return f | O_CLOEXEC;
}

}  // namespace
}  // namespace standin

using standin::M;

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
    (void)share;  // opens are never refused for sharing
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string p = path;
    // This rule covers opens of every kind; for a device, OpenDevicePath may then ask a second one
    // aimed at that device alone.
    if (standin::FailsNow("CreateFileA")) return INVALID_HANDLE_VALUE;
    if (standin::IsDevicePath(p)) {
        auto dev = standin::OpenDevicePath(p, access, flags);
        return dev ? standin::NewHandle(dev) : INVALID_HANDLE_VALUE;
    }
    if (M().IsSystemPath(p)) {
        const std::string sp = standin::SystemFilePath(p);
        const bool exists = M().systemFiles.count(sp) != 0;
        // Only these two dispositions need the file to be there; the others enter a missing name
        // into the set below.
        if (!exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        if (!exists) {
            M().systemFiles.insert(sp);
            // Raised only when the set really changes, so opening a known file leaves the flag
            // alone.
            M().systemFilesChanged = true;
        }
        if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) SetLastError(exists ? ERROR_ALREADY_EXISTS : 0);
        return standin::NewHandle(std::make_shared<standin::SystemFile>());
    }
    const std::string host = standin::HostPath(p);
    // Has to be asked before the open, which may itself create the file.
    const bool existed = ::access(host.c_str(), F_OK) == 0;
    const int fd = ::open(host.c_str(), standin::OpenFlags(access, disposition), 0644);
    if (fd < 0) {
        SetLastError(standin::PathError(host, errno));
        return INVALID_HANDLE_VALUE;
    }
    // Linux opens a folder for reading; the system opens none as a file.
    struct stat st {};
    // No DiskFile owns the descriptor yet, so it is closed by hand. An open of a folder for
    // writing has already failed above with EISDIR, which maps to the same error.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // As the system does: these two say whether the file was there before.
    if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) SetLastError(existed ? ERROR_ALREADY_EXISTS : 0);
    auto f = std::make_shared<standin::DiskFile>();
    f->fd = fd;
    return standin::NewHandle(f);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
    auto s = standin::LookupAs<standin::Stream>(file);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto f = standin::Fault("ReadFile");
    if (!f) return s->Read(buffer, toRead, read, overlapped);
    if (f->fails()) {
        if (read) *read = 0;
        SetLastError(standin::FailureError(*f));
        return FALSE;
    }
    // When the fault only limits the request, asking the stream for fewer bytes is enough: the
    // position ends in the right place without a rewind.
    if (f->shortOf == sim::ShortOf::None && !f->corrupts())
        return s->Read(buffer, static_cast<DWORD>(f->Moved(toRead)), read, overlapped);
    // A share of the bytes or a changed byte: read as asked, then give the caller only the bytes the fault lets through
    // (the file stays where they end); the caller's other bytes stay as they were.
    std::vector<uint8_t> got(toRead);
    DWORD n = 0;
    const BOOL ok = s->Read(got.data(), toRead, &n, overlapped);
    // The share is taken of the bytes that arrived, not of those asked for. If 100 are asked, 80
    // arrive and the fault lets 40 through, the file goes back by 40 and the next read starts at
    // the first byte withheld.
    const DWORD moved = static_cast<DWORD>(f->Moved(n));
    if (moved < n) s->Rewind(n - moved);
    if (f->corrupts()) f->Garble(std::span(got.data(), moved));
    if (buffer && moved) std::memcpy(buffer, got.data(), moved);
    if (read) *read = moved;
    return ok;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
    auto s = standin::LookupAs<standin::Stream>(file);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Declared outside the block because buffer may point into it until the final Write. The
    // caller's data is const, so the damage is done to this copy.
    std::vector<uint8_t> garbled;
    if (auto f = standin::Fault("WriteFile")) {
        if (f->fails()) {
            if (written) *written = 0;
            SetLastError(standin::FailureError(*f));
            return FALSE;
        }
        toWrite = static_cast<DWORD>(f->Moved(toWrite));  // a full disk: fewer bytes, no error
        if (f->corrupts() && buffer && toWrite) {
            garbled.assign(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + toWrite);
            f->Garble(garbled);
            buffer = garbled.data();
        }
    }
    return s->Write(buffer, toWrite, written, overlapped);
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    auto s = standin::LookupAs<standin::Stream>(file);
    uint64_t size = 0;
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    if (standin::FailsNow("GetFileSize") || !s->Size(size)) {
        if (GetLastError() == 0) SetLastError(ERROR_INVALID_FUNCTION);
        return INVALID_FILE_SIZE;
    }
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
    // A low half of 0xFFFFFFFF is also a valid size, and only a cleared last error tells it from a
    // failure. A size of 0x140000000 gives 1 in the high half and 0x40000000 as the result.
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(size);
}

DWORD GetFileAttributesA(LPCSTR path) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (standin::FailsNow("GetFileAttributesA")) return INVALID_FILE_ATTRIBUTES;
    if (M().IsSystemPath(path)) {
        const std::string sp = standin::SystemFilePath(path);
        if (M().systemFiles.count(sp))
            return M().readOnlySystemFiles.count(sp) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st {};
    if (::stat(standin::HostPath(path).c_str(), &st) != 0) {
        SetLastError(standin::PathError(standin::HostPath(path), errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

// Only the read-only mark of system files is kept; on disk files it is accepted and not modelled.
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
    // INVALID_FILE_ATTRIBUTES has every bit set, so the unchecked result of a failed
    // GetFileAttributesA would otherwise set the read-only mark.
    if (!path || attributes == INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (standin::FailsNow("SetFileAttributesA")) return FALSE;
    if (M().IsSystemPath(path)) {
        const std::string sp = standin::SystemFilePath(path);
        if (!M().systemFiles.count(sp)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        // Other attribute bits are dropped. Clearing the mark is what lets DeleteFileA remove the
        // file afterwards.
        if (attributes & FILE_ATTRIBUTE_READONLY)
            M().readOnlySystemFiles.insert(sp);
        else
            M().readOnlySystemFiles.erase(sp);
        return TRUE;
    }
    struct stat st {};
    if (::stat(standin::HostPath(path).c_str(), &st) != 0) {
        SetLastError(standin::ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (standin::FailsNow("DeleteFileA")) return FALSE;
    if (M().IsSystemPath(path)) {
        const std::string sp = standin::SystemFilePath(path);
        // Both sets are asked, so a mark on a name that is not there gives "not found" and not
        // "access denied".
        if (M().systemFiles.count(sp) && M().readOnlySystemFiles.count(sp)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (!M().systemFiles.erase(sp)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        M().systemFilesChanged = true;
        M().transcript.Add("delete " + sp);
        return TRUE;
    }
    // On Linux unlink refuses a folder with EISDIR, which comes out as access denied.
    if (::unlink(standin::HostPath(path).c_str()) != 0) {
        SetLastError(standin::PathError(standin::HostPath(path), errno));
        return FALSE;
    }
    return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
    if (standin::FailsNow("GetCurrentDirectoryA")) return 0;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) {
        SetLastError(standin::ErrorFromErrno(errno));
        return 0;
    }
    std::string w = std::string("C:") + cwd;
    for (char& c : w)
        if (c == '/') c = '\\';
    // The length test keeps the root as "C:\", where the backslash belongs to the path.
    if (w.size() > 3 && w.back() == '\\') w.pop_back();
    if (!buffer || bufferLength < w.size() + 1) return static_cast<DWORD>(w.size() + 1);
    std::memcpy(buffer, w.c_str(), w.size() + 1);
    return static_cast<DWORD>(w.size());
}

errno_t fopen_s(FILE** stream, const char* path, const char* mode) {
    if (!stream || !path || !mode) return EINVAL;
    *stream = nullptr;
    if (auto f = standin::Fault("fopen")) {
        // Only a failing rule matters here; one that shortens or corrupts has no effect on the
        // open.
        if (f->fails()) return EACCES;
    }
    const std::string host = standin::HostPath(path);
    // As CreateFileA: a folder is no file, whatever the mode.
    struct stat st {};
    // Tested before the open because fopen on Linux opens a folder for reading without complaint.
    if (::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EACCES;
    *stream = std::fopen(host.c_str(), mode);
    return *stream ? 0 : errno;
}
