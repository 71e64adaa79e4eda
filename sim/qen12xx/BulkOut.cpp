#include "sim/qen12xx/BulkOut.h"

#include <algorithm>

#include "sim/qen12xx/EtherFrame.h"
#include "sim/qen12xx/TxOffload.h"

namespace sim::qentx {

namespace {

uint32_t Le32(std::span<const uint8_t> b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

void PutLe32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

namespace {

// The frames one entry puts on the wire, into out from out[used] on (elements there are reused,
// with their capacity); answers the new count.
size_t PutWireFrames(std::vector<std::vector<uint8_t>>& out, size_t used, uint32_t wordA, uint32_t wordB,
                     std::span<const uint8_t> frame, TxCounters& counters) {
    ++counters.frames;
    const size_t first = used;
    auto next = [&]() -> std::vector<uint8_t>& {
        return used < out.size() ? out[used++] : (++used, out.emplace_back());
    };
    const size_t mss = (wordB >> 16) & 0x3FFF;
    if ((wordA & kLargeSend) != 0) {
        for (auto& f : Segment(frame, mss)) next() = std::move(f);
    }
    if (used == first) {
        // A large-send frame the engine cannot cut leaves whole, with no checksum touched.
        if ((wordA & kLargeSend) != 0) ++counters.notOffloaded;
        auto& f = next();
        f.reserve(std::max(frame.size() + ether::kTag, ether::kMinFrame));  // room for a tag or the padding
        f.assign(frame.begin(), frame.end());
        if ((wordA & kLargeSend) == 0 && !InsertChecksums(f, (wordA & kIpChecksum) != 0, (wordA & kL4Checksum) != 0)) {
            ++counters.notOffloaded;
        }
    }
    for (size_t i = first; i < used; ++i) {
        if ((wordA & kInsertTag) == kInsertTag) InsertTag(out[i], static_cast<uint16_t>(wordB));
        PadToMinimum(out[i]);
    }
    counters.wireFrames += used - first;
    return used;
}

// A frame the engine has nothing to do to (no segmenting, tag or checksum, long enough) leaves as
// it lies in the transfer.
bool LeavesAsItIs(uint32_t wordA, std::span<const uint8_t> frame) {
    return (wordA & (kLargeSend | kIpChecksum | kL4Checksum)) == 0 && (wordA & kInsertTag) != kInsertTag &&
           frame.size() >= ether::kMinFrame;
}

// Walks the transfer's entries, handing each command header's words and its frame to put; stops
// where the transfer is cut, a header is bad or too few bytes are left for one.
template <class Put>
void WalkBulkOut(std::span<const uint8_t> transfer, TxCounters& counters, Put&& put) {
    size_t at = 0;
    while (at < transfer.size()) {
        if (transfer.size() - at < kHeaderBytes) {
            counters.trailingBytes += transfer.size() - at;
            break;
        }
        const uint32_t a = Le32(transfer, at), b = Le32(transfer, at + 4);
        if ((a & kMustBeSet) == 0 || (a & kReservedA) != 0) {
            ++counters.badHeaders;
            break;
        }
        const size_t len = a & kLengthMask;
        if (len > transfer.size() - at - kHeaderBytes) {
            ++counters.cutFrames;
            break;
        }
        put(a, b, transfer.subspan(at + kHeaderBytes, len));
        at += kHeaderBytes + len;
        at = (at + 3) & ~size_t{3};
    }
}

}  // namespace

std::vector<std::vector<uint8_t>> TransmitFrame(uint32_t wordA, uint32_t wordB, std::span<const uint8_t> frame,
                                                TxCounters& counters) {
    std::vector<std::vector<uint8_t>> out;
    PutWireFrames(out, 0, wordA, wordB, frame, counters);
    return out;
}

std::vector<std::vector<uint8_t>> ParseBulkOut(std::span<const uint8_t> transfer, TxCounters& counters) {
    std::vector<std::vector<uint8_t>> wire;
    ParseBulkOutInto(transfer, counters, wire);  // a fresh vector holds exactly the frames made
    return wire;
}

size_t ParseBulkOutInto(std::span<const uint8_t> transfer, TxCounters& counters,
                        std::vector<std::vector<uint8_t>>& frames) {
    size_t used = 0;
    WalkBulkOut(transfer, counters, [&](uint32_t a, uint32_t b, std::span<const uint8_t> frame) {
        used = PutWireFrames(frames, used, a, b, frame, counters);
    });
    return used;
}

size_t ParseBulkOutViews(std::span<const uint8_t> transfer, TxCounters& counters,
                         std::vector<std::vector<uint8_t>>& frames, std::vector<std::span<const uint8_t>>& views) {
    views.clear();
    size_t used = 0;
    WalkBulkOut(transfer, counters, [&](uint32_t a, uint32_t b, std::span<const uint8_t> frame) {
        if (LeavesAsItIs(a, frame)) {
            // As PutWireFrames would count and copy it, without the copy.
            ++counters.frames;
            ++counters.wireFrames;
            views.push_back(frame);
            return;
        }
        const size_t first = used;
        used = PutWireFrames(frames, used, a, b, frame, counters);
        for (size_t i = first; i < used; ++i) views.emplace_back(frames[i]);
    });
    return views.size();
}

void AppendTxFrame(std::vector<uint8_t>& transfer, uint32_t offloadBits, uint16_t tci, uint16_t mss,
                   std::span<const uint8_t> frame) {
    transfer.resize((transfer.size() + 3) & ~size_t{3}, 0);
    PutLe32(transfer, static_cast<uint32_t>(frame.size() & kLengthMask) | kMustBeSet | offloadBits);
    PutLe32(transfer, uint32_t{mss & 0x3FFFu} << 16 | tci);
    transfer.insert(transfer.end(), frame.begin(), frame.end());
}

}  // namespace sim::qentx
