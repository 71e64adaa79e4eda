#pragma once
#include "platform/win32/win32_types.h"

#define CP_ACP 0

// Wide text to the ANSI code page; a count of -1 takes the text up to and including its NUL. With
// no output buffer the answer is the size needed.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideChars, LPSTR out, int outBytes,
                        LPCSTR defaultChar, BOOL* usedDefaultChar);
