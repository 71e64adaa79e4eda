/*
 * Declares two sequences of calls: one tests whether the caller belongs to the administrators
 * group, by building its SID, checking membership and freeing the SID. The other restarts the
 * machine: open the process token, look up the shutdown privilege, enable it, then call
 * ExitWindowsEx.
 */
#pragma once
#include "platform/win32/win32_types.h"

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};
using PSID_IDENTIFIER_AUTHORITY = SID_IDENTIFIER_AUTHORITY*;
using PSID = void*;

/* Usable only as an initializer: the outer braces are the structure's, the inner ones the Value
   array's. */
#define SECURITY_NT_AUTHORITY \
    {                         \
        { 0, 0, 0, 0, 0, 5 }  \
    }
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020L
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220L

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};
using PLUID = LUID*;
struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};
/* Room for one privilege, enough with PrivilegeCount 1. */
struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
};
using PTOKEN_PRIVILEGES = TOKEN_PRIVILEGES*;

#define TOKEN_QUERY 0x0008
#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define SE_PRIVILEGE_ENABLED 0x00000002L
#define SE_SHUTDOWN_NAME "SeShutdownPrivilege"

#define EWX_REBOOT 0x00000002
#define EWX_FORCE 0x00000004
#define SHTDN_REASON_MAJOR_SOFTWARE 0x00030000
#define SHTDN_REASON_MINOR_INSTALLATION 0x00000002

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount, DWORD s0, DWORD s1, DWORD s2,
                              DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid);
BOOL CheckTokenMembership(HANDLE token, PSID sid, BOOL* isMember);
PVOID FreeSid(PSID sid);
HANDLE GetCurrentProcess();
BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);
BOOL LookupPrivilegeValueA(LPCSTR system, LPCSTR name, PLUID luid);
/* Succeeds even when a privilege was not granted; only GetLastError tells, with
   ERROR_NOT_ALL_ASSIGNED. */
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD bufferLength,
                           PTOKEN_PRIVILEGES previous, DWORD* returnLength);
BOOL ExitWindowsEx(UINT flags, DWORD reason);
