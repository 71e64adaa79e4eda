#pragma once
#include "platform/win32/win32_types.h"

// Settings-file readers. A null key lists the key names of the section (each ends with a NUL,
// the list with a second one); a missing file or section gives the default text instead.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, DWORD size,
                               LPCSTR fileName);
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);
