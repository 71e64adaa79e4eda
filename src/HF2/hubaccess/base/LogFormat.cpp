/*
 * Formats a log message into a fixed buffer, handling simple formats itself and leaving the others
 * to vsnprintf. The format is checked before any argument is taken, so args is still whole for
 * either path.
 */
#include "src/HF2/hubaccess/base/LogFormat.h"

#include <cstdio>
#include <cstring>

namespace {

// Whether every conversion of format is "%s", "%d" or "%%".
bool OnlyPlainConversions(const char* format) {
    // Stepping by two keeps the second "%" of "%%" from starting a conversion; a lone "%" at the
    // end fails the test before the step could pass the terminator.
    for (const char* p = std::strchr(format, '%'); p; p = std::strchr(p + 2, '%'))
        if (p[1] != 's' && p[1] != 'd' && p[1] != '%') return false;
    return true;
}

// Appends text to out while room lasts; the cut keeps the last byte for the terminator.
class Writer {
public:
    // size must be at least 1, or size - 1 would wrap; FormatLogText sends 0 elsewhere.
    Writer(char* out, size_t size) : at_(out), left_(size - 1) {}
    void Put(const char* text, size_t n) {
        if (n > left_) n = left_;
        std::memcpy(at_, text, n);
        at_ += n;
        left_ -= n;
    }
    void End() { *at_ = '\0'; }

private:
    char* at_;
    size_t left_;
};

}  // namespace

void FormatLogText(char* out, size_t size, const char* format, va_list args) {
    if (size == 0 || !OnlyPlainConversions(format)) {
        std::vsnprintf(out, size, format, args);
        return;
    }
    Writer w(out, size);
    for (const char* p = format;;) {
        const char* percent = std::strchr(p, '%');
        if (!percent) {
            w.Put(p, std::strlen(p));
            break;
        }
        w.Put(p, static_cast<size_t>(percent - p));
        if (percent[1] == 's') {
            const char* text = va_arg(args, const char*);
            if (!text) text = "(null)";  // as the C library prints it
            w.Put(text, std::strlen(text));
        } else if (percent[1] == 'd') {
            const int v = va_arg(args, int);
            // Negating as unsigned also works for INT_MIN: -2147483648 gives 2147483648, whose ten
            // digits and sign exactly fill digits.
            unsigned magnitude = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
            char digits[11];
            char* d = digits + sizeof digits;
            do {
                *--d = static_cast<char>('0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude);
            if (v < 0) *--d = '-';
            w.Put(d, static_cast<size_t>(digits + sizeof digits - d));
        } else {
            w.Put("%", 1);
        }
        p = percent + 2;
    }
    w.End();
}
