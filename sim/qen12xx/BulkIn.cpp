#include "sim/qen12xx/BulkIn.h"

#include <algorithm>

#include "sim/qen12xx/EtherFrame.h"

namespace sim::qenrx {

using namespace sim::ether;

namespace {

void PutLe(uint8_t* at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// An entry's header and frame appended to out (no copy of its own on the way).
void AppendEntry(std::vector<uint8_t>& out, uint32_t a, uint32_t b, uint16_t c, std::span<const uint8_t> frame,
                 bool lengthCountsWordC) {
    const size_t len = frame.size() + (lengthCountsWordC ? 2 : 0);
    uint8_t header[kHeaderBytes];
    PutLe(header, (a & ~kLengthMask) | (len & kLengthMask), 4);
    PutLe(header + 4, b, 4);
    PutLe(header + 8, c, 2);
    out.insert(out.end(), std::begin(header), std::end(header));
    out.insert(out.end(), frame.begin(), frame.end());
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

// What the controller makes of a wire frame: its words A and B, the frame with its check
// sequence appended to out; false (and nothing appended) when it drops the frame.
bool ReceiveInto(std::span<const uint8_t> wire, const RxOptions& o, RxCounters& counters, bool badFcs,
                 std::vector<uint8_t>& out, uint32_t& a, uint32_t& b) {
    const size_t base = out.size();
    a = b = 0;
    if (o.stripTag && wire.size() >= kMacHeader + kTag && Get16(wire, 12) == kTypeVlan) {
        a |= kTagStripped;
        b = Get16(wire, 14);
        out.insert(out.end(), wire.begin(), wire.begin() + 12);
        out.insert(out.end(), wire.begin() + 16, wire.end());
        // A minimum tagged frame keeps a minimum length once its tag is gone, so the host's check
        // for runts does not reject it.
        if (wire.size() >= kMinFrame && out.size() - base < kMinFrame) out.resize(base + kMinFrame, 0);
    } else {
        out.insert(out.end(), wire.begin(), wire.end());
    }
    size_t length = out.size() - base;
    uint32_t errors = 0;
    if (wire.size() < kMinFrame) {
        errors |= kRunt;
        ++counters.runts;
    }
    if (length + kFcs > o.maxFrame) {
        errors |= kTooLong;
        ++counters.tooLong;
    }
    if (badFcs) errors |= kCrcError;
    if (errors != 0 && !o.passBadFrames) {
        ++counters.dropped;
        out.resize(base);
        return false;
    }
    // The length field has 14 bits: a longer frame is cut where the field ends.
    const size_t room = kLengthMask - (o.lengthCountsWordC ? 2 : 0) - kFcs;
    if (length > room) {
        length = room;
        out.resize(base + length);
        errors |= kTooLong;
    }
    if (errors != 0) a |= errors | kErrorSummary;
    const std::span<const uint8_t> f(out.data() + base, length);
    if (length >= kMacHeader) a |= Classify(f);
    uint32_t crc = Crc32(f);
    if (badFcs) crc = ~crc;
    const uint8_t fcs[kFcs] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                               static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)};
    out.insert(out.end(), std::begin(fcs), std::end(fcs));
    ++counters.frames;
    return true;
}

}  // namespace

std::optional<RxEntry> Receive(std::span<const uint8_t> wire, const RxOptions& o, RxCounters& counters, bool badFcs) {
    RxEntry e;
    e.frame.reserve(wire.size() + kFcs);  // room for the check sequence appended
    if (!ReceiveInto(wire, o, counters, badFcs, e.frame, e.a, e.b)) return std::nullopt;
    return e;
}

std::vector<uint8_t> EncodeEntry(const RxEntry& e, bool lengthCountsWordC) {
    std::vector<uint8_t> out;
    out.reserve(kHeaderBytes + e.frame.size());
    AppendEntry(out, e.a, e.b, e.c, e.frame, lengthCountsWordC);
    return out;
}

bool Aggregator::Add(std::span<const uint8_t> wireFrame, bool badFcs) {
    Waiting w;
    w.offset = bytes_.size();
    if (!ReceiveInto(wireFrame, options_, counters_, badFcs, bytes_, w.a, w.b)) return false;
    w.size = bytes_.size() - w.offset;
    waiting_.push_back(w);
    return true;
}

void Aggregator::AddEntry(const RxEntry& e) {
    waiting_.push_back({e.a, e.b, e.c, bytes_.size(), e.frame.size()});
    bytes_.insert(bytes_.end(), e.frame.begin(), e.frame.end());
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
    // How many whole entries fit, and the transfer's size with them.
    size_t end = 0, n = 0;
    for (size_t i = head_; i < waiting_.size(); ++i, ++n) {
        const size_t at = (end + 3) & ~size_t{3};
        const size_t size = kHeaderBytes + waiting_[i].size;
        if (at + size > room) break;
        end = at + size;
    }
    std::vector<uint8_t> t;
    if (n == 0 && !Empty()) {
        // Nothing else fits the transfer: the frame goes out cut at its end.
        const Waiting& w = waiting_[head_];
        t.reserve(kHeaderBytes + w.size);
        AppendEntry(t, w.a, w.b, w.c, {bytes_.data() + w.offset, w.size}, options_.lengthCountsWordC);
        t.resize(room);
        ++counters_.cut;
        Drop(1);
        return t;
    }
    t.reserve(end);
    for (size_t i = head_; i < head_ + n; ++i) {
        const Waiting& w = waiting_[i];
        t.resize((t.size() + 3) & ~size_t{3}, 0);
        AppendEntry(t, w.a, w.b, w.c, {bytes_.data() + w.offset, w.size}, options_.lengthCountsWordC);
    }
    Drop(n);
    return t;
}

}  // namespace sim::qenrx
