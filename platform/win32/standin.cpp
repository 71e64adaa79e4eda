/*
 * Keeps the table that turns handle values into shared objects, and carries out armed faults,
 * last-error storage and path conversion for the other platform calls. NewHandle enters an object,
 * Lookup shares it and Release erases the entry, so an object lives on while a caller still holds
 * its pointer. The table is shared by all threads without a lock, whereas the last error belongs
 * to each thread.
 */
#include "platform/win32/standin.h"

#include <map>
#include <stdexcept>

namespace standin {

namespace {
struct Table {
    std::map<uintptr_t, std::shared_ptr<Object>> objects;
    uintptr_t next = 0x00A10000;
};
Table& T() {
    static Table t;
    return t;
}
}  // namespace

std::optional<sim::FaultHit> ArmedFault(std::string_view call) {
    auto f = M().faults.Check(call);
    // The clock moves before the throw, so a fault with both still costs its time.
    if (f && f->stallMs) M().clock.Advance(f->stallMs);
    // Stands for an unexpected failure deep inside the program.
    if (f && f->action == "throw") throw std::runtime_error("injected fault in " + std::string(call));
    return f;
}

HANDLE NewHandle(std::shared_ptr<Object> obj) {
    const uintptr_t v = T().next;
    T().next += 0x24;
    T().objects[v] = std::move(obj);
    return reinterpret_cast<HANDLE>(v);
}

std::shared_ptr<Object> Lookup(HANDLE h) {
    auto it = T().objects.find(reinterpret_cast<uintptr_t>(h));
    return it == T().objects.end() ? nullptr : it->second;
}

bool Release(HANDLE h) { return T().objects.erase(reinterpret_cast<uintptr_t>(h)) != 0; }

std::string HostPath(const std::string& windowsPath) {
    std::string p = windowsPath;
    // The drive is dropped, not mapped: "C:\dir\a.ini" becomes "/dir/a.ini".
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) p = p.substr(2);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

}  // namespace standin

namespace {
thread_local DWORD g_lastError = 0;
}

DWORD GetLastError() { return g_lastError; }
void SetLastError(DWORD code) { g_lastError = code; }

BOOL CloseHandle(HANDLE h) {
    if (standin::FailsNow("CloseHandle")) return FALSE;
    if (!standin::Release(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Larger codes become 255, since a plain cut to 8 bits would turn 256 into 0, which means success.
int ProcessExitStatus(unsigned long code) { return code <= 255 ? static_cast<int>(code) : 255; }
