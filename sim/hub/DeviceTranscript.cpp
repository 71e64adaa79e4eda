#include "sim/hub/DeviceTranscript.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "sim/hub/HubDevice.h"

namespace sim {

namespace {
// Each byte's blank and two digits (and a filler), looked up and stored whole: a transcript line
// carries up to 64 KiB of them.
constexpr std::array<std::array<char, 4>, 256> MakeCells() {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<std::array<char, 4>, 256> t{};
    for (size_t i = 0; i < 256; ++i) t[i] = {' ', digits[i >> 4], digits[i & 0x0F], ' '};
    return t;
}
constexpr auto kCells = MakeCells();

// Writes " XX" for each byte at p; answers the end. Stores four characters a byte: the one beyond
// the end must be writable (and is written over or cut off by the caller).
char* PutHex(char* p, std::span<const uint8_t> bytes) {
    const uint8_t* b = bytes.data();
    size_t n = bytes.size();
    for (; n >= 4; n -= 4, b += 4, p += 12) {
        std::memcpy(p, kCells[b[0]].data(), 4);
        std::memcpy(p + 3, kCells[b[1]].data(), 4);
        std::memcpy(p + 6, kCells[b[2]].data(), 4);
        std::memcpy(p + 9, kCells[b[3]].data(), 4);
    }
    for (; n; --n, ++b, p += 3) std::memcpy(p, kCells[*b].data(), 4);
    return p;
}

// Appends " XX" for each byte (without the first blank when asked), a run of bytes at a time
// through a buffer on the stack: the line is sized once, and filling it before writing it would
// cost as much again.
void AppendSpaced(std::string& out, std::span<const uint8_t> bytes, bool firstBlank = true) {
    constexpr size_t kRun = 256;
    char buf[3 * kRun + 1];
    while (!bytes.empty()) {
        const size_t n = std::min(bytes.size(), kRun);
        const char* end = PutHex(buf, bytes.first(n));
        const char* from = firstBlank ? buf : buf + 1;
        out.append(from, static_cast<size_t>(end - from));
        firstBlank = true;
        bytes = bytes.subspan(n);
    }
}

size_t HexLength(size_t n) { return n ? n * 3 - 1 : 0; }

// The decimal digits of n at p; answers the end.
char* PutNumber(char* p, uint64_t n) {
    char digits[20];
    size_t k = 0;
    do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    while (k) *p++ = digits[--k];
    return p;
}
}  // namespace

void AppendHexBytes(std::string& out, std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    out.reserve(out.size() + HexLength(bytes.size()));
    AppendSpaced(out, bytes, false);
}

std::string HexBytes(std::span<const uint8_t> bytes) {
    std::string s;
    AppendHexBytes(s, bytes);
    return s;
}

namespace {
// Written out in each TransferLine below, so that neither pays a call of its own for it.
inline std::string WriteLine(std::string_view road, std::string_view id, std::span<const uint8_t> setup,
                             std::span<const uint8_t> data, std::string_view ending) {
    std::string line;
    const size_t length = road.size() + 1 + id.size() + 1 + HexLength(setup.size()) +
                          (data.empty() ? 0 : 2 + data.size() * 3) + ending.size();
    line.resize(length + 1);  // one more for the filler PutHex stores beyond the last byte
    char* p = line.data();
    std::memcpy(p, road.data(), road.size());
    p += road.size();
    *p++ = ' ';
    std::memcpy(p, id.data(), id.size());
    p += id.size();
    // "<id> XX XX ...": each byte's blank goes before it, the first one's too.
    p = PutHex(p, setup);
    if (setup.empty()) *p++ = ' ';
    if (!data.empty()) {
        // " | XX XX ...": the bar, then each byte with its blank before it.
        *p++ = ' ';
        *p++ = '|';
        p = PutHex(p, data);
    }
    std::memcpy(p, ending.data(), ending.size());
    line.resize(length);
    return line;
}
}  // namespace

std::string TransferLine(std::string_view road, std::string_view id, std::span<const uint8_t> setup,
                         std::span<const uint8_t> data, std::string_view ending) {
    return WriteLine(road, id, setup, data, ending);
}

std::string TransferLine(std::string_view road, std::string_view id, std::span<const uint8_t> setup,
                         std::span<const uint8_t> data, const Reply& reply, size_t transferred) {
    // The ending first, so that the line is sized once and written in place.
    char ending[40];
    char* e = ending;
    const auto put = [&e](const char* text) {
        const size_t n = std::strlen(text);
        std::memcpy(e, text, n);
        e += n;
    };
    switch (reply.answer) {
        case Answer::Ok:
            put(" -> ok ");
            e = PutNumber(e, transferred);
            break;
        case Answer::Stall:
            put(" -> stall");
            break;
        case Answer::Error:
            put(" -> error ");
            e = PutNumber(e, reply.error);
            break;
        case Answer::Gone:
            put(" -> gone");
            break;
    }
    return WriteLine(road, id, setup, data, std::string_view(ending, static_cast<size_t>(e - ending)));
}

}  // namespace sim
