#include "sim/qen12xx/BulkIn.h"

#include <algorithm>

#include "sim/qen12xx/EtherFrame.h"

namespace sim::qenrx {

using namespace sim::ether;

namespace {

void PutLe32(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
    at[2] = static_cast<uint8_t>(v >> 16);
    at[3] = static_cast<uint8_t>(v >> 24);
}

// An entry's header for a frame of size bytes (with check sequence), written at at.
void PutHeader(uint8_t* at, uint32_t a, uint32_t b, uint16_t c, size_t size, bool lengthCountsWordC) {
    const size_t len = size + (lengthCountsWordC ? 2 : 0);
    PutLe32(at, (a & ~kLengthMask) | (len & kLengthMask));
    PutLe32(at + 4, b);
    at[8] = static_cast<uint8_t>(c);
    at[9] = static_cast<uint8_t>(c >> 8);
}

uint32_t Classify(std::span<const uint8_t> f) {
    uint32_t a = 0;
    if (std::all_of(f.begin(), f.begin() + 6, [](uint8_t x) { return x == 0xFF; })) {
        a |= kBroadcast;
    } else if ((f[0] & 1) != 0) {
        a |= kMulticast;
    }
    const Layout l = Locate(f);
    if (l.ip == 0) return a;
    if (l.ip == 6) a |= kIpv6;
    uint32_t proto = l.proto == ether::kProtoTcp ? kProtoTcp : l.proto == ether::kProtoUdp ? kProtoUdp : kProtoOtherIp;
    if (l.l4 == 0) proto = kProtoOtherIp;
    if (l.ip == 6 && proto == kProtoOtherIp) proto = 0;
    a |= proto << kProtoShift;
    if (l.ip == 4 && Ipv4HeaderChecksum(f, l) != Get16(f, l.l3 + 10)) a |= kIpBad;
    if (proto == kProtoTcp || proto == kProtoUdp) {
        if (!L4Offloadable(l)) {
            a |= kNotVerified;
        } else {
            const uint16_t have = Get16(f, L4ChecksumAt(l));
            // A UDP datagram over IPv4 may carry no checksum at all.
            const bool none = l.ip == 4 && proto == kProtoUdp && have == 0;
            if (!none && L4Checksum(f, l) != have) a |= kL4Bad;
        }
    }
    return a;
}

}  // namespace

namespace {

// What the controller makes of a wire frame before it is written: words A and B and the length
// kept without check sequence; false when it drops the frame.
struct Kept {
    uint32_t a = 0, b = 0;
    size_t length = 0;
    bool strip = false;
};
bool Keep(std::span<const uint8_t> wire, const RxOptions& o, RxCounters& counters, bool badFcs, Kept& k) {
    k.strip = o.stripTag && wire.size() >= kMacHeader + kTag && Get16(wire, 12) == kTypeVlan;
    k.length = wire.size();
    if (k.strip) {
        k.a |= kTagStripped;
        k.b = Get16(wire, 14);
        k.length -= kTag;
        // A minimum tagged frame keeps a minimum length once its tag is gone, so the host's check
        // for runts does not reject it.
        if (wire.size() >= kMinFrame && k.length < kMinFrame) k.length = kMinFrame;
    }
    uint32_t errors = 0;
    if (wire.size() < kMinFrame) {
        errors |= kRunt;
        ++counters.runts;
    }
    if (k.length + kFcs > o.maxFrame) {
        errors |= kTooLong;
        ++counters.tooLong;
    }
    if (badFcs) errors |= kCrcError;
    if (errors != 0 && !o.passBadFrames) {
        ++counters.dropped;
        return false;
    }
    // The length field has 14 bits: a longer frame is cut where the field ends.
    const size_t room = kLengthMask - (o.lengthCountsWordC ? 2 : 0) - kFcs;
    if (k.length > room) {
        k.length = room;
        errors |= kTooLong;
    }
    if (errors != 0) k.a |= errors | kErrorSummary;
    ++counters.frames;
    return true;
}

// The kept frame and its check sequence written at f (zero where a pad goes); the address class,
// protocol and checksum results added to word A.
void WriteKept(std::span<const uint8_t> wire, bool badFcs, Kept& k, uint8_t* f) {
    if (k.strip) {
        std::copy_n(wire.begin(), 12, f);
        std::copy_n(wire.begin() + 16, std::min(k.length, wire.size() - kTag) - 12, f + 12);
    } else {
        std::copy_n(wire.begin(), k.length, f);
    }
    const std::span<const uint8_t> frame(f, k.length);
    if (k.length >= kMacHeader) k.a |= Classify(frame);
    uint32_t crc = Crc32(frame);
    if (badFcs) crc = ~crc;
    PutLe32(f + k.length, crc);
}

size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

}  // namespace

std::optional<RxEntry> Receive(std::span<const uint8_t> wire, const RxOptions& o, RxCounters& counters, bool badFcs) {
    Kept k;
    if (!Keep(wire, o, counters, badFcs, k)) return std::nullopt;
    RxEntry e;
    e.frame.resize(k.length + kFcs);
    WriteKept(wire, badFcs, k, e.frame.data());
    e.a = k.a;
    e.b = k.b;
    return e;
}

std::vector<uint8_t> EncodeEntry(const RxEntry& e, bool lengthCountsWordC) {
    std::vector<uint8_t> out(kHeaderBytes + e.frame.size());
    PutHeader(out.data(), e.a, e.b, e.c, e.frame.size(), lengthCountsWordC);
    std::copy(e.frame.begin(), e.frame.end(), out.begin() + kHeaderBytes);
    return out;
}

// Each waiting entry takes its header's room, its frame and the pad to the next 4-byte boundary,
// as it will lie in a transfer; the header is written when the transfer is made.
bool Aggregator::Add(std::span<const uint8_t> wireFrame, bool badFcs) {
    Kept k;
    if (!Keep(wireFrame, options_, counters_, badFcs, k)) return false;
    const size_t at = bytes_.size(), size = k.length + kFcs;
    bytes_.resize(at + Align4(kHeaderBytes + size));
    WriteKept(wireFrame, badFcs, k, bytes_.data() + at + kHeaderBytes);
    waiting_.push_back({k.a, k.b, 0, at, size});
    return true;
}

void Aggregator::AddEntry(const RxEntry& e) {
    const size_t at = bytes_.size();
    bytes_.resize(at + Align4(kHeaderBytes + e.frame.size()));
    std::copy(e.frame.begin(), e.frame.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at + kHeaderBytes));
    waiting_.push_back({e.a, e.b, e.c, at, e.frame.size()});
}

// The first taken entries leave; the buffer starts again once all are gone, and is moved up
// once most of it is behind the first entry still waiting.
void Aggregator::Drop(size_t taken) {
    head_ += taken;
    if (head_ == waiting_.size()) {
        waiting_.clear();
        bytes_.clear();
        head_ = 0;
    } else if (head_ >= 256 && head_ * 2 >= waiting_.size()) {
        const size_t shift = waiting_[head_].offset;
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(shift));
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(head_));
        for (auto& w : waiting_) w.offset -= shift;
        head_ = 0;
    }
}

std::vector<uint8_t> Aggregator::Next(size_t room) {
    room = std::min(room, options_.burst);
    // How many whole entries fit, each header written in its place; the entries lie in the
    // buffer as in the transfer, so the transfer is one run of it.
    size_t n = 0;
    for (size_t i = head_; i < waiting_.size(); ++i, ++n) {
        const Waiting& w = waiting_[i];
        if (w.offset - waiting_[head_].offset + kHeaderBytes + w.size > room) break;
        PutHeader(bytes_.data() + w.offset, w.a, w.b, w.c, w.size, options_.lengthCountsWordC);
    }
    if (n == 0 && !Empty()) {
        // Nothing else fits the transfer: the frame goes out cut at its end.
        const Waiting& w = waiting_[head_];
        PutHeader(bytes_.data() + w.offset, w.a, w.b, w.c, w.size, options_.lengthCountsWordC);
        std::vector<uint8_t> t(bytes_.begin() + static_cast<std::ptrdiff_t>(w.offset),
                               bytes_.begin() + static_cast<std::ptrdiff_t>(w.offset + room));
        ++counters_.cut;
        Drop(1);
        return t;
    }
    std::vector<uint8_t> t;
    if (n != 0) {
        const Waiting& last = waiting_[head_ + n - 1];
        const size_t end = last.offset + kHeaderBytes + last.size;
        if (head_ == 0 && n == waiting_.size()) {
            // The transfer takes the whole buffer: handed over as it is, the next frames get room
            // of the same size.
            bytes_.resize(end);
            t.swap(bytes_);
            bytes_.reserve(t.capacity());
        } else {
            t.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(waiting_[head_].offset),
                     bytes_.begin() + static_cast<std::ptrdiff_t>(end));
        }
    }
    Drop(n);
    return t;
}

}  // namespace sim::qenrx
