// Text conversions. The machine's ANSI code page keeps the first 256 code points as they are.
#include <cstring>

#include "platform/win32/standin.h"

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
        // Four characters a step, each looked at alone: nothing past the terminator is read.
        for (;; n += 4) {
            if (wide[n] == 0) break;
            if (wide[n + 1] == 0) {
                n += 1;
                break;
            }
            if (wide[n + 2] == 0) {
                n += 2;
                break;
            }
            if (wide[n + 3] == 0) {
                n += 3;
                break;
            }
        }
        ++n;  // the NUL goes along
    } else {
        n = static_cast<size_t>(wideChars);
    }
    if (outBytes == 0) return static_cast<int>(n);
    if (static_cast<size_t>(outBytes) < n) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const char fallback = defaultChar && *defaultChar ? *defaultChar : '?';
    size_t i = 0;
    // Four characters a step while all of them are below 0x100: each is its low byte.
    for (; n - i >= 4; i += 4) {
        uint64_t w;
        std::memcpy(&w, wide + i, 8);
        if (w & 0xFF00FF00FF00FF00ull) break;
        w = (w | (w >> 8)) & 0x0000FFFF0000FFFFull;
        const auto four = static_cast<uint32_t>(w | (w >> 16));
        std::memcpy(out + i, &four, 4);
    }
    for (; i < n; ++i) {
        if (wide[i] < 0x100) {
            out[i] = static_cast<char>(wide[i]);
        } else {
            out[i] = fallback;
            if (usedDefaultChar) *usedDefaultChar = TRUE;
        }
    }
    return static_cast<int>(n);
}
