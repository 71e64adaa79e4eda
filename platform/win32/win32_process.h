/*
 * Declares what starts a program through the shell, waits for it to end and reads its exit code.
 */
#pragma once
#include "platform/win32/win32_types.h"

/* Without this flag hProcess is not filled, so there is nothing to wait on. */
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_FLAG_NO_UI 0x00000400
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define WAIT_OBJECT_0 0x00000000UL
#define WAIT_TIMEOUT 0x00000102UL
#define WAIT_FAILED 0xFFFFFFFFUL
/* A program may itself exit with 259, so wait first. */
#define STILL_ACTIVE 259

struct SHELLEXECUTEINFOA {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCSTR lpVerb;
    LPCSTR lpFile;
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
};
using LPSHELLEXECUTEINFOA = SHELLEXECUTEINFOA*;

BOOL ShellExecuteExA(LPSHELLEXECUTEINFOA info);
DWORD WaitForSingleObject(HANDLE object, DWORD ms);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
