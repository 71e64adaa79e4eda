#include "sim/HexText.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#define SIM_HEX_VECTORS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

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

// Each byte's blank and two digits, and a filler so that a cell is stored as one word.
constexpr std::array<std::array<char, 4>, 256> MakeCells() {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<std::array<char, 4>, 256> t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = {' ', digits[i >> 4], digits[i & 15], ' '};
    return t;
}
constexpr auto kCells = MakeCells();

#if SIM_HEX_VECTORS
// Sixteen bytes a step. The digits of each nibble n are n + '0', and past 9 the gap up to the
// letters as well.
__m128i Digits(__m128i nibbles, char gap) {
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8(gap));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
}

void DigitsSse2(char* out, const uint8_t* b, size_t steps) {
    const __m128i low = _mm_set1_epi8(0x0F);
    for (; steps; --steps, b += 16, out += 32) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), low);
        const __m128i lo = _mm_and_si128(v, low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Digits(_mm_unpacklo_epi8(hi, lo), 'a' - '0' - 10));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), Digits(_mm_unpackhi_epi8(hi, lo), 'a' - '0' - 10));
    }
}

// Thirty-two bytes a step where the processor has AVX2. The unpacking works within each half of
// the register: the halves' digits are put back in order before they are stored.
__attribute__((target("avx2"))) void DigitsAvx2(char* out, const uint8_t* b, size_t steps) {
    const __m256i low = _mm256_set1_epi8(0x0F);
    const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e',
                                            'f', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd',
                                            'e', 'f');
    for (; steps; --steps, b += 32, out += 64) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
        const __m256i hi = _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(v, 4), low));
        const __m256i lo = _mm256_shuffle_epi8(digits, _mm256_and_si256(v, low));
        const __m256i first = _mm256_unpacklo_epi8(hi, lo);  // bytes 0-7 and 16-23
        const __m256i second = _mm256_unpackhi_epi8(hi, lo);  // bytes 8-15 and 24-31
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(first, second, 0x31));
    }
}

// Where each of the 48 characters of sixteen spaced bytes comes from: character j is byte j / 3's
// blank, high digit or low digit. 0x80 picks nothing.
struct SpacedLayout {
    alignas(16) uint8_t high[48];
    alignas(16) uint8_t low[48];
    alignas(16) uint8_t blank[48];
};
constexpr SpacedLayout MakeSpacedLayout() {
    SpacedLayout t{};
    for (int j = 0; j < 48; ++j) {
        const auto byte = static_cast<uint8_t>(j / 3);
        t.high[j] = j % 3 == 1 ? byte : 0x80;
        t.low[j] = j % 3 == 2 ? byte : 0x80;
        t.blank[j] = j % 3 == 0 ? ' ' : 0;
    }
    return t;
}
constexpr SpacedLayout kSpaced = MakeSpacedLayout();

// Sixteen of the characters: the digits each picks, and the blanks.
__attribute__((target("avx"), always_inline)) inline void PutSixteen(char* to, __m128i hi, __m128i lo, __m128i h,
                                                                       __m128i l, __m128i blanks) {
    const __m128i chars = _mm_or_si128(_mm_shuffle_epi8(hi, h), _mm_shuffle_epi8(lo, l));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_or_si128(chars, blanks));
}

// With the three-operand forms of AVX: no copies of registers between the steps.
__attribute__((target("avx"))) void SpacedAvx(char* out, const uint8_t* b, size_t steps) {
    const auto at = [](const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
    const __m128i h0 = at(kSpaced.high), h1 = at(kSpaced.high + 16), h2 = at(kSpaced.high + 32);
    const __m128i l0 = at(kSpaced.low), l1 = at(kSpaced.low + 16), l2 = at(kSpaced.low + 32);
    const __m128i s0 = at(kSpaced.blank), s1 = at(kSpaced.blank + 16), s2 = at(kSpaced.blank + 32);
    for (; steps; --steps, b += 16, out += 48) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i hi = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), low));
        const __m128i lo = _mm_shuffle_epi8(digits, _mm_and_si128(v, low));
        PutSixteen(out, hi, lo, h0, l0, s0);
        PutSixteen(out + 16, hi, lo, h1, l1, s1);
        PutSixteen(out + 32, hi, lo, h2, l2, s2);
    }
}

// Asked once, of the processor itself (the library's model of it costs a start-up of its own): AVX
// and AVX2, and registers the system saves. Before they are asked (during static start-up) the
// narrower steps serve.
struct Vectors {
    bool avx = false;
    bool avx2 = false;
};
Vectors AskProcessor() {
    Vectors v;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_AVX) || !(c & bit_OSXSAVE)) return v;
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6) != 6) return v;  // the SSE and AVX states
    v.avx = true;
    v.avx2 = __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
    return v;
}
const Vectors kVectors = AskProcessor();

// Whole steps over n bytes (at least one step's), and the last step once more over what is written
// when a rest is left: no byte-wise rest. width: characters a byte.
template <void (*Step)(char*, const uint8_t*, size_t), size_t step, size_t width>
char* Steps(char* out, const uint8_t* bytes, size_t n) {
    Step(out, bytes, n / step);
    if (n % step) Step(out + width * (n - step), bytes + n - step, 1);
    return out + width * n;
}
#endif
}  // namespace

char* PutHexDigits(char* out, const uint8_t* bytes, size_t n) {
#if SIM_HEX_VECTORS
    if (n >= 32 && kVectors.avx2) return Steps<DigitsAvx2, 32, 2>(out, bytes, n);
    if (n >= 16) return Steps<DigitsSse2, 16, 2>(out, bytes, n);
#endif
    for (; n; --n, ++bytes, out += 2) std::memcpy(out, kPairs[*bytes].data(), 2);
    return out;
}

char* PutSpacedHex(char* out, const uint8_t* bytes, size_t n) {
#if SIM_HEX_VECTORS
    if (n >= 16 && kVectors.avx) return Steps<SpacedAvx, 16, 3>(out, bytes, n);
#endif
    for (; n > 1; --n, ++bytes, out += 3) std::memcpy(out, kCells[*bytes].data(), 4);  // the filler is written over
    if (n) {
        std::memcpy(out, kCells[*bytes].data(), 3);
        out += 3;
    }
    return out;
}

}  // namespace sim
