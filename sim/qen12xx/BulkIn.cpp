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
// as it will lie in a transfer; the header is written when the transfer is made. An entry that
// would take its segment past a burst starts the next.
uint8_t* Aggregator::Place(size_t size, Waiting& w) {
    if (!open_ || (!open_->empty() && open_->size() + kHeaderBytes + size > options_.burst)) {
        open_ = &segments_.emplace_back(std::move(spare_));
        openNumber_ = firstSegment_ + segments_.size() - 1;
        spare_ = {};
        open_->clear();
        open_->reserve(std::max(options_.burst, Align4(kHeaderBytes + size)));
    }
    w.segment = openNumber_;
    w.offset = open_->size();
    w.size = size;
    open_->resize(w.offset + Align4(kHeaderBytes + size));
    return open_->data() + w.offset + kHeaderBytes;
}

bool Aggregator::Add(std::span<const uint8_t> wireFrame, bool badFcs) {
    Kept k;
    if (!Keep(wireFrame, options_, counters_, badFcs, k)) return false;
    Waiting w;
    WriteKept(wireFrame, badFcs, k, Place(k.length + kFcs, w));
    w.a = k.a;  // with what the frame's bytes said
    w.b = k.b;
    waiting_.push_back(w);
    return true;
}

void Aggregator::AddEntry(const RxEntry& e) {
    Waiting w{e.a, e.b, e.c, 0, 0, 0};
    std::copy(e.frame.begin(), e.frame.end(), Place(e.frame.size(), w));
    waiting_.push_back(w);
}

// The first taken entries leave, and the segments they emptied (the roomiest kept as the spare).
void Aggregator::Drop(size_t taken) {
    head_ += taken;
    const size_t keepFrom = head_ < waiting_.size() ? waiting_[head_].segment : firstSegment_ + segments_.size();
    for (; firstSegment_ < keepFrom; ++firstSegment_) {
        if (&segments_.front() == open_) open_ = nullptr;
        if (segments_.front().capacity() > spare_.capacity()) spare_.swap(segments_.front());
        segments_.pop_front();
    }
    if (head_ == waiting_.size()) {
        waiting_.clear();
        head_ = 0;
    } else if (head_ >= 256 && head_ * 2 >= waiting_.size()) {
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

std::vector<uint8_t> Aggregator::Next(size_t room) {
    room = std::min(room, options_.burst);
    // How many whole entries fit, each header written in its place.
    size_t n = 0, end = 0, segment = 0;
    uint8_t* bytes = nullptr;  // of that segment
    for (size_t i = head_; i < waiting_.size(); ++i, ++n) {
        const Waiting& w = waiting_[i];
        const size_t at = Align4(end);
        if (at + kHeaderBytes + w.size > room) break;
        end = at + kHeaderBytes + w.size;
        if (!bytes || w.segment != segment) {
            segment = w.segment;
            bytes = EntryAt(w) - w.offset;
        }
        PutHeader(bytes + w.offset, w.a, w.b, w.c, w.size, options_.lengthCountsWordC);
    }
    if (n == 0 && !Empty()) {
        // Nothing else fits the transfer: the frame goes out cut at its end.
        const Waiting& w = waiting_[head_];
        uint8_t* entry = EntryAt(w);
        PutHeader(entry, w.a, w.b, w.c, w.size, options_.lengthCountsWordC);
        std::vector<uint8_t> t(entry, entry + room);
        ++counters_.cut;
        Drop(1);
        return t;
    }
    std::vector<uint8_t> t;
    if (n != 0) {
        const Waiting& first = waiting_[head_];
        const Waiting& last = waiting_[head_ + n - 1];
        if (first.offset == 0 && last.segment == first.segment &&
            (head_ + n == waiting_.size() || waiting_[head_ + n].segment != first.segment)) {
            // The entries are their segment, laid out as the transfer: it is handed over as it is.
            auto& segment = segments_[first.segment - firstSegment_];
            segment.resize(end);
            t.swap(segment);
        } else {
            t.reserve(end);
            for (size_t i = head_; i < head_ + n; ++i) {
                const Waiting& w = waiting_[i];
                const uint8_t* entry = EntryAt(w);
                t.resize(Align4(t.size()), 0);
                t.insert(t.end(), entry, entry + kHeaderBytes + w.size);
            }
        }
    }
    Drop(n);
    return t;
}

}  // namespace sim::qenrx
