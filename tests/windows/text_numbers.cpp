// The program's strtol and strtoul (32-bit long, as the Windows program has them) for texts in and
// beyond 32 bits: answer, range error and characters read. Built for Linux and for Windows, the two
// outputs must read the same; on Windows each line is also held against the C library's own
// functions, whose long is 32 bits there, and a difference is printed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "src/HF2/hubaccess/base/TextNumbers.h"

namespace {

int differences = 0;

void Row(const char* text, int base) {
    char* end = nullptr;
    errno = 0;
    const int32_t l = Strtol32(text, &end, base);
    const bool lRange = errno == ERANGE;
    const long lEnd = end - text;
    errno = 0;
    const uint32_t u = Strtoul32(text, &end, base);
    const bool uRange = errno == ERANGE;
    const long uEnd = end - text;
    std::printf("[%s] base %d: strtol %ld%s end %ld, strtoul %lu%s end %ld\n", text, base, static_cast<long>(l),
                lRange ? " ERANGE" : "", lEnd, static_cast<unsigned long>(u), uRange ? " ERANGE" : "", uEnd);
#ifdef _WIN32
    static_assert(sizeof(long) == 4);
    errno = 0;
    const long sl = std::strtol(text, &end, base);
    const bool slRange = errno == ERANGE;
    const long slEnd = end - text;
    errno = 0;
    const unsigned long su = std::strtoul(text, &end, base);
    const bool suRange = errno == ERANGE;
    if (sl != l || slRange != lRange || slEnd != lEnd || su != u || suRange != uRange || end - text != uEnd) {
        std::printf("  differs from the C library: strtol %ld%s end %ld, strtoul %lu%s end %ld\n", sl,
                    slRange ? " ERANGE" : "", slEnd, su, suRange ? " ERANGE" : "", static_cast<long>(end - text));
        ++differences;
    }
#endif
}

}  // namespace

int main() {
    for (const char* text :
         {"7FFFFFFF", "80000000", "FFFFFFFF", "100000000", "100001D5C", "0x1FFFFFFFF", "123456789ABCDEF0123", "-1",
          "-80000000", "-80000001", "-FFFFFFFF", "-100000000", "-123456789ABCDEF0123", "  +12", "zz", ""})
        Row(text, 16);
    for (const char* text : {"2147483647", "2147483648", "4294967295", "4294967296", "-2147483649", "-4294967296"}) {
        Row(text, 10);
        Row(text, 0);
    }
    return differences == 0 ? 0 : 1;
}
