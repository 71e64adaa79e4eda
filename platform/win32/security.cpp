// Administrator membership, the shutdown privilege and the reboot, from the machine's host facts.
#include <cstring>

#include "platform/win32/standin.h"

namespace {
// LookupPrivilegeValueA hands this out and AdjustTokenPrivileges recognises it, so both must use
// the same value.
constexpr DWORD kShutdownLuid = 19;

struct Sid : standin::Object {
    // Settled when the SID is made. CheckTokenMembership combines it with the host's admin fact at
    // the time of the check.
    bool administrators = false;
};
struct Token : standin::Object {};

// One handle serves all calls, so repeated GetCurrentProcess calls compare equal.
HANDLE ProcessPseudoHandle() {
    static HANDLE h = standin::NewHandle(std::make_shared<standin::Object>());
    return h;
}
}  // namespace

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1, DWORD, DWORD, DWORD,
                              DWORD, DWORD, DWORD, PSID* sid) {
    if (!authority || !sid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (standin::FailsNow("AllocateAndInitializeSid")) return FALSE;
    static const BYTE nt[6] = {0, 0, 0, 0, 0, 5};
    auto s = std::make_shared<Sid>();
    // Matches S-1-5-32-544, the built-in Administrators group. The count must be exactly 2, so a
    // longer SID that merely starts with these values does not match.
    s->administrators = std::memcmp(authority->Value, nt, 6) == 0 && count == 2 && s0 == SECURITY_BUILTIN_DOMAIN_RID &&
                        s1 == DOMAIN_ALIAS_RID_ADMINS;
    *sid = standin::NewHandle(s);
    return TRUE;
}

BOOL CheckTokenMembership(HANDLE, PSID sid, BOOL* isMember) {
    auto s = standin::LookupAs<Sid>(sid);
    if (!s || !isMember) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (standin::FailsNow("CheckTokenMembership")) return FALSE;
    *isMember = s->administrators && standin::M().host.admin ? TRUE : FALSE;
    return TRUE;
}

PVOID FreeSid(PSID sid) {
    // The result of Release is dropped: an unknown SID is ignored, and the answer is null either
    // way.
    standin::Release(sid);
    return nullptr;
}

HANDLE GetCurrentProcess() { return ProcessPseudoHandle(); }

BOOL OpenProcessToken(HANDLE, DWORD, PHANDLE token) {
    if (!token) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (standin::FailsNow("OpenProcessToken")) return FALSE;
    *token = standin::NewHandle(std::make_shared<Token>());
    return TRUE;
}

BOOL LookupPrivilegeValueA(LPCSTR, LPCSTR name, PLUID luid) {
    if (!name || !luid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (standin::FailsNow("LookupPrivilegeValueA")) return FALSE;
    if (std::strcmp(name, SE_SHUTDOWN_NAME) != 0) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    *luid = LUID{kShutdownLuid, 0};
    return TRUE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL, PTOKEN_PRIVILEGES newState, DWORD, PTOKEN_PRIVILEGES, DWORD*) {
    if (!standin::LookupAs<Token>(token) || !newState) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (standin::FailsNow("AdjustTokenPrivileges")) return FALSE;
    // Only the first entry is read, as TOKEN_PRIVILEGES declares room for one. A count of 0
    // changes nothing and still succeeds.
    for (DWORD i = 0; i < newState->PrivilegeCount && i < 1; ++i) {
        // The state is kept on the host and not in the token, so it outlasts the token's handle.
        // Entries with another LUID are passed over.
        if (newState->Privileges[i].Luid.LowPart == kShutdownLuid)
            standin::M().host.shutdownPrivilegeEnabled =
                (newState->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
    // TRUE alone does not tell a caller that the privilege was granted. Callers of this function
    // also read the last error, so a stale code must not remain.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL ExitWindowsEx(UINT flags, DWORD reason) {
    auto& h = standin::M().host;
    char line[64];
    // The longest line is 41 characters, with eight hex digits for each number, so 64 bytes are
    // enough.
    std::snprintf(line, sizeof line, "reboot flags=0x%x reason=0x%x", flags, reason);
    if (standin::FailsNow("ExitWindowsEx")) {
        standin::M().transcript.Add(std::string(line) + " -> failed");
        return FALSE;
    }
    // The privilege must have been enabled through AdjustTokenPrivileges before this call.
    if (h.rebootFails || !h.shutdownPrivilegeEnabled) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        standin::M().transcript.Add(std::string(line) + " -> failed");
        return FALSE;
    }
    // Only a granted reboot is counted, while failed attempts appear in the transcript alone.
    // Control returns to the caller in both cases.
    ++h.reboots;
    standin::M().transcript.Add(std::string(line) + " -> ok");
    return TRUE;
}
