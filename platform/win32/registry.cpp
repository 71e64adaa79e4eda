// Registry keys of the machine. A 32-bit program on 64-bit Windows sees the 32-bit view unless
// it asks for the 64-bit one.
#include <cstring>

#include "platform/win32/standin.h"

namespace {
// View and path are settled when the key is opened, and each later query reads with them.
struct RegKey : standin::Object {
    int view = 64;
    std::string path;
};

// Other roots give an empty name, which RegOpenKeyExA refuses as an invalid handle. That includes
// a key opened earlier, so subKey must be the full path below HKEY_LOCAL_MACHINE.
std::string RootName(HKEY root) { return root == HKEY_LOCAL_MACHINE ? "HKLM" : ""; }
}  // namespace

LSTATUS RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // Registry functions return their error code directly, so the fault's code is the result and
    // the last error is not set.
    if (auto f = standin::Fault("RegOpenKeyExA"); f && f->fails()) return static_cast<LSTATUS>(f->error);
    auto& m = standin::M();
    const std::string rootName = RootName(root);
    if (rootName.empty()) return ERROR_INVALID_HANDLE;
    // The order decides: the process default, then the access flags, then the host's limit. A
    // Wow64 process gets 32 without flags, 64 with KEY_WOW64_64KEY and 32 with both flags.
    int view = m.host.wow64 == sim::Wow64::Yes ? 32 : 64;
    if (access & KEY_WOW64_64KEY) view = 64;
    if (access & KEY_WOW64_32KEY) view = 32;
    if (m.host.wow64 == sim::Wow64::Absent) view = 64;  // a 32-bit system has one view
    const std::string path = rootName + "\\" + (subKey ? subKey : "");
    if (!m.registry.KeyExists(view, path)) return ERROR_FILE_NOT_FOUND;
    auto k = std::make_shared<RegKey>();
    k->view = view;
    k->path = path;
    *result = static_cast<HKEY>(standin::NewHandle(k));
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    auto k = standin::LookupAs<RegKey>(key);
    if (!k) return ERROR_INVALID_HANDLE;
    if (auto f = standin::Fault("RegQueryValueExA"); f && f->fails()) return static_cast<LSTATUS>(f->error);
    auto v = standin::M().registry.Get(k->view, k->path, valueName ? valueName : "");
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    const DWORD need = static_cast<DWORD>(v->data.size());
    // Without a data buffer this is a size query and succeeds.
    if (!data) {
        if (size) *size = need;
        return ERROR_SUCCESS;
    }
    if (!size) return ERROR_INVALID_PARAMETER;
    // Nothing is copied in part: for a 4-byte value, *size 2 becomes 4 and data stays untouched.
    if (*size < need) {
        *size = need;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, v->data.data(), need);
    *size = need;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) { return standin::Release(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE; }
