/*
 * Edits Ethernet frames held in memory, patching header fields at the offsets Locate reports.
 * Segment builds each piece from a copy of the original headers plus a slice of payload, then
 * hands it to InsertChecksums, so the length, id, sequence and flag edits have to come before that
 * call. InsertTag and PadToMinimum change the frame's size in place.
 */
#include "sim/qen12xx/TxOffload.h"

#include <algorithm>

namespace sim::qentx {

using namespace sim::ether;

bool InsertChecksums(std::span<uint8_t> frame, bool ipHeader, bool l4) {
    if (!ipHeader && !l4) return true;  // nothing asked: the headers need not be found
    const Layout l = Locate(frame);
    bool done = true;
    if (ipHeader) {
        if (l.ip == 4 && l.ipHeaderFits) {
            Put16(frame, l.l3 + 10, Ipv4HeaderChecksum(frame, l));
        } else {
            done = false;
        }
    }
    if (l4) {
        if (L4Offloadable(l)) {
            Put16(frame, L4ChecksumAt(l), L4Checksum(frame, l));
        } else {
            done = false;
        }
    }
    return done;
}

std::vector<std::vector<uint8_t>> Segment(std::span<const uint8_t> frame, size_t mss) {
    const Layout l = Locate(frame);
    if (mss == 0 || l.proto != kProtoTcp || l.fragment || l.routed || l.l4 + 20 > l.end) return {};
    const size_t tcpLen = (frame[l.l4 + 12] >> 4) * 4u;
    if (tcpLen < 20 || l.l4 + tcpLen > l.end) return {};
    const size_t headers = l.l4 + tcpLen;
    // Counted up to l.end rather than the frame's size; the checks above keep this subtraction
    // from going below zero.
    const size_t payload = l.end - headers;
    const uint32_t seq = Get32(frame, l.l4 + 4);
    const uint16_t id = l.ip == 4 ? Get16(frame, l.l3 + 4) : 0;
    const uint8_t flags = frame[l.l4 + 13];
    constexpr uint8_t kFin = 0x01, kPsh = 0x08, kCwr = 0x80;
    std::vector<std::vector<uint8_t>> out;
    size_t done = 0;
    // The body runs before the test, so a frame without payload still yields one segment. With
    // 3000 bytes and an mss of 1460 the pieces are 1460, 1460 and 80, at sequence offsets 0, 1460
    // and 2920.
    do {
        const size_t n = std::min(mss, payload - done);
        std::vector<uint8_t> s;
        s.reserve(headers + n + kTag);  // room for the payload and a tag: one allocation a segment
        s.assign(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(headers));
        const auto from = frame.begin() + static_cast<std::ptrdiff_t>(headers + done);
        s.insert(s.end(), from, from + static_cast<std::ptrdiff_t>(n));
        const bool first = done == 0, last = done + n == payload;
        if (l.ip == 4) {
            Put16(s, l.l3 + 2, static_cast<uint16_t>(s.size() - l.l3));
            Put16(s, l.l3 + 4, static_cast<uint16_t>(id + out.size()));
        } else {
            // The IPv6 length field leaves out the fixed 40-byte header but counts any extension
            // headers.
            Put16(s, l.l3 + 4, static_cast<uint16_t>(s.size() - l.l3 - 40));
        }
        Put32(s, l.l4 + 4, seq + static_cast<uint32_t>(done));
        uint8_t f = flags;
        // FIN and PSH stay only on the last segment, CWR only on the first; a lone segment keeps
        // all three.
        if (!last) f &= static_cast<uint8_t>(~(kFin | kPsh));
        if (!first) f &= static_cast<uint8_t>(~kCwr);
        s[l.l4 + 13] = f;
        InsertChecksums(s, l.ip == 4, true);
        out.push_back(std::move(s));
        done += n;
    } while (done < payload);
    return out;
}

void InsertTag(std::vector<uint8_t>& frame, uint16_t tci) {
    if (frame.size() < 12) return;
    const uint8_t tag[kTag] = {0x81, 0x00, static_cast<uint8_t>(tci >> 8), static_cast<uint8_t>(tci)};
    frame.insert(frame.begin() + 12, std::begin(tag), std::end(tag));
}

void PadToMinimum(std::vector<uint8_t>& frame) {
    if (frame.size() < kMinFrame) frame.resize(kMinFrame, 0);
}

}  // namespace sim::qentx
