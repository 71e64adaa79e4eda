#include "sim/hub/DeviceTranscript.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "sim/HexText.h"
#include "sim/hub/HubDevice.h"

namespace sim {

namespace {
// Appends " XX" for each byte (without the first blank when asked), a run of bytes at a time
// through a buffer on the stack: the line is sized once, and filling it before writing it would
// cost as much again.
void AppendSpaced(std::string& out, std::span<const uint8_t> bytes, bool firstBlank = true) {
    constexpr size_t kRun = 256;
    char buf[3 * kRun];
    while (!bytes.empty()) {
        const size_t n = std::min(bytes.size(), kRun);
        const char* end = PutSpacedHex(buf, bytes.data(), n);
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
// Written out in each TransferLine below, so that neither pays a call of its own for it. A short
// line is sized once and written in place; the data of a long one goes through AppendSpaced
// instead, as filling so long a line with blanks first would cost as much as writing it.
inline std::string WriteLine(std::string_view road, std::string_view id, std::span<const uint8_t> setup,
                             std::span<const uint8_t> data, std::string_view ending) {
    constexpr size_t kInPlace = 256;
    std::string line;
    const size_t head = road.size() + 1 + id.size() + 1 + HexLength(setup.size()) + (data.empty() ? 0 : 2);
    const size_t tail = data.size() * 3 + ending.size();
    const bool inPlace = data.size() <= kInPlace;
    if (inPlace) {
        line.resize(head + tail);
    } else {
        line.reserve(head + tail);
        line.resize(head);
    }
    char* p = line.data();
    std::memcpy(p, road.data(), road.size());
    p += road.size();
    *p++ = ' ';
    std::memcpy(p, id.data(), id.size());
    p += id.size();
    // "<id> XX XX ...": each byte's blank goes before it, the first one's too.
    p = PutSpacedHex(p, setup.data(), setup.size());
    if (setup.empty()) *p++ = ' ';
    if (!data.empty()) {
        // " | XX XX ...": the bar, then each byte with its blank before it.
        *p++ = ' ';
        *p++ = '|';
    }
    if (inPlace) {
        p = PutSpacedHex(p, data.data(), data.size());
        std::memcpy(p, ending.data(), ending.size());
    } else {
        AppendSpaced(line, data);
        line.append(ending);
    }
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
