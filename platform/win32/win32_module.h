/*
 * Declares the lookup of a loaded module and its exported functions, and the queries for processor
 * data and the Windows directory.
 */
#pragma once
#include "platform/win32/win32_types.h"

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_IA64 6
#define PROCESSOR_ARCHITECTURE_AMD64 9

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

HMODULE GetModuleHandleA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
/* In a 32-bit process on 64-bit Windows this reports the real processor, AMD64 rather than INTEL. */
void GetNativeSystemInfo(LPSYSTEM_INFO info);
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
