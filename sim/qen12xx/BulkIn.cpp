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
void AppendEntry(std::vector<uint8_t>& out, const RxEntry& e, bool lengthCountsWordC) {
    const size_t len = e.frame.size() + (lengthCountsWordC ? 2 : 0);
    uint8_t header[kHeaderBytes];
    PutLe(header, (e.a & ~kLengthMask) | (len & kLengthMask), 4);
    PutLe(header + 4, e.b, 4);
    PutLe(header + 8, e.c, 2);
    out.insert(out.end(), std::begin(header), std::end(header));
    out.insert(out.end(), e.frame.begin(), e.frame.end());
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

std::optional<RxEntry> Receive(std::span<const uint8_t> wire, const RxOptions& o, RxCounters& counters, bool badFcs) {
    RxEntry e;
    std::vector<uint8_t> f;
    f.reserve(wire.size() + kFcs);  // room for the check sequence appended below
    f.assign(wire.begin(), wire.end());
    if (o.stripTag && f.size() >= kMacHeader + kTag && Get16(f, 12) == kTypeVlan) {
        e.a |= kTagStripped;
        e.b = Get16(f, 14);
        f.erase(f.begin() + 12, f.begin() + 16);
        // A minimum tagged frame keeps a minimum length once its tag is gone, so the host's check
        // for runts does not reject it.
        if (wire.size() >= kMinFrame && f.size() < kMinFrame) f.resize(kMinFrame, 0);
    }
    uint32_t errors = 0;
    if (wire.size() < kMinFrame) {
        errors |= kRunt;
        ++counters.runts;
    }
    if (f.size() + kFcs > o.maxFrame) {
        errors |= kTooLong;
        ++counters.tooLong;
    }
    if (badFcs) errors |= kCrcError;
    if (errors != 0 && !o.passBadFrames) {
        ++counters.dropped;
        return std::nullopt;
    }
    // The length field has 14 bits: a longer frame is cut where the field ends.
    const size_t room = kLengthMask - (o.lengthCountsWordC ? 2 : 0) - kFcs;
    if (f.size() > room) {
        f.resize(room);
        errors |= kTooLong;
    }
    if (errors != 0) e.a |= errors | kErrorSummary;
    if (f.size() >= kMacHeader) e.a |= Classify(f);
    uint32_t crc = Crc32(f);
    if (badFcs) crc = ~crc;
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    e.frame = std::move(f);
    ++counters.frames;
    return e;
}

std::vector<uint8_t> EncodeEntry(const RxEntry& e, bool lengthCountsWordC) {
    std::vector<uint8_t> out;
    out.reserve(kHeaderBytes + e.frame.size());
    AppendEntry(out, e, lengthCountsWordC);
    return out;
}

bool Aggregator::Add(std::span<const uint8_t> wireFrame, bool badFcs) {
    auto e = Receive(wireFrame, options_, counters_, badFcs);
    if (!e) return false;
    pending_.push_back(std::move(*e));
    return true;
}

std::vector<uint8_t> Aggregator::Next(size_t room) {
    room = std::min(room, options_.burst);
    std::vector<uint8_t> t;
    while (!pending_.empty()) {
        const size_t at = (t.size() + 3) & ~size_t{3};
        const size_t size = kHeaderBytes + pending_.front().frame.size();
        if (at + size > room) {
            if (!t.empty()) break;
            // Nothing else fits the transfer: the frame goes out cut at its end.
            auto bytes = EncodeEntry(pending_.front(), options_.lengthCountsWordC);
            bytes.resize(room);
            ++counters_.cut;
            pending_.pop_front();
            return bytes;
        }
        t.resize(at, 0);
        AppendEntry(t, pending_.front(), options_.lengthCountsWordC);
        pending_.pop_front();
    }
    return t;
}

}  // namespace sim::qenrx
