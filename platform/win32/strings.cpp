// Text conversions. The machine's ANSI code page keeps the first 256 code points as they are.
#include "platform/win32/standin.h"

// The count returned is in bytes and includes the NUL only when the input length took it in; 0
// means failure, with the error set for bad arguments or a short buffer.
int WideCharToMultiByte(UINT, DWORD, LPCWSTR wide, int wideChars, LPSTR out, int outBytes, LPCSTR defaultChar,
                        BOOL* usedDefaultChar) {
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    if (!wide || wideChars == 0 || outBytes < 0 || (outBytes > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (standin::FailsNow("WideCharToMultiByte")) return 0;
    size_t n = 0;
    if (wideChars < 0) {
        while (wide[n] != 0) ++n;
        ++n;  // the NUL goes along
    } else {
        n = static_cast<size_t>(wideChars);
    }
    // A size query: L"ab" with wideChars -1 answers 3, with wideChars 2 it answers 2.
    if (outBytes == 0) return static_cast<int>(n);
    // Tested before the loop, so a short buffer is refused whole and never half filled.
    if (static_cast<size_t>(outBytes) < n) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const char fallback = defaultChar && *defaultChar ? *defaultChar : '?';
    for (size_t i = 0; i < n; ++i) {
        if (wide[i] < 0x100) {
            out[i] = static_cast<char>(wide[i]);
        } else {
            out[i] = fallback;
            if (usedDefaultChar) *usedDefaultChar = TRUE;
        }
    }
    return static_cast<int>(n);
}
