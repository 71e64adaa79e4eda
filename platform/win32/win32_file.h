/*
 * Declares file access by handle, by path and through C streams. CreateFileA gives the handle that
 * ReadFile, WriteFile and GetFileSize work on, while the attribute calls and DeleteFileA take a
 * path and need no open file.
 */
#pragma once
#include <cstdio>

#include "platform/win32/win32_types.h"

#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_FLAG_OVERLAPPED 0x40000000
#define INVALID_FILE_ATTRIBUTES (static_cast<DWORD>(-1))
// Also a possible low half of a real size, such as 4 GB less one byte, so a caller that passes
// sizeHigh has to consult GetLastError to tell failure from success.
#define INVALID_FILE_SIZE (static_cast<DWORD>(0xFFFFFFFF))

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition, DWORD flags,
                   HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
DWORD GetFileAttributesA(LPCSTR path);
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);
BOOL DeleteFileA(LPCSTR path);
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);

// C run-time stream open on a Windows path; 0 on success, else an errno value and *stream null.
using errno_t = int;
errno_t fopen_s(FILE** stream, const char* path, const char* mode);
