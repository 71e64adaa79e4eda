#include "sim/HexText.h"

#include <array>
#include <cstring>

namespace sim {

namespace {
// Both digits of each byte, looked up whole.
constexpr std::array<std::array<char, 2>, 256> MakePairs() {
    constexpr char digits[] = "0123456789abcdef";
    std::array<std::array<char, 2>, 256> t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = {digits[i >> 4], digits[i & 15]};
    return t;
}
constexpr auto kPairs = MakePairs();

// Each byte's blank and two digits, and the next byte's blank, so that a cell is stored as one
// word: the fourth character lands where the next cell begins.
constexpr std::array<std::array<char, 4>, 256> MakeCells() {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<std::array<char, 4>, 256> t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = {' ', digits[i >> 4], digits[i & 15], ' '};
    return t;
}
constexpr auto kCells = MakeCells();
}  // namespace

char* PutHexDigits(char* out, const uint8_t* bytes, size_t n) {
    for (; n; --n, ++bytes, out += 2) std::memcpy(out, kPairs[*bytes].data(), 2);
    return out;
}

char* PutSpacedHex(char* out, const uint8_t* bytes, size_t n) {
    if (n == 0) return out;
    for (size_t i = 0; i + 1 < n; ++i) std::memcpy(out + 3 * i, kCells[bytes[i]].data(), 4);
    std::memcpy(out + 3 * (n - 1), kCells[bytes[n - 1]].data(), 3);  // nothing past the text
    return out + 3 * n;
}

}  // namespace sim
