/*
 * Passes frames between two ends by calling the opposite end's sink directly, so delivery is over
 * before Send returns. While recording is on, each crossing is kept for Frames and Capture, and
 * Play goes through Send, so replayed frames are counted and recorded too.
 */
#include "sim/wire/Wire.h"

#include "sim/Clock.h"

namespace sim::wire {

void Wire::Attach(End end, Sink sink) { sinks_[static_cast<int>(end)] = std::move(sink); }

void Wire::Send(End from, std::span<const uint8_t> frame) {
    ++sent_[static_cast<int>(from)];
    if (recording_) {
        const uint64_t ms = clock_ ? clock_->NowMs() : 0;
        // Kept before delivery, so a reply sent from inside the sink is recorded after it. At 5 ms
        // with sequence 3 the stamp is 5,003,000 ns.
        crossings_.push_back({from, ms * 1'000'000 + (sequence_++ % 1000) * 1000, bytes_.Append(frame)});
    }
    const Sink& to = sinks_[from == End::A ? 1 : 0];
    if (to) to(frame);
}

std::vector<std::vector<uint8_t>> Wire::Frames(std::optional<End> from) const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& c : crossings_) {
        if (!from || c.from == *from) out.emplace_back(BytesOf(c).begin(), BytesOf(c).end());
    }
    return out;
}

PcapFile Wire::Capture(std::optional<End> from) const {
    PcapFile f;
    for (const auto& c : crossings_) {
        if (from && c.from != *from) continue;
        const auto b = BytesOf(c);
        f.records.push_back({c.timeNs, static_cast<uint32_t>(b.size()), {b.begin(), b.end()}});
    }
    return f;
}

void Wire::WriteCapture(const std::filesystem::path& path, std::optional<End> from) const {
    WritePcap(path, Capture(from));
}

size_t Wire::Play(End from, const PcapFile& file) {
    for (const auto& r : file.records) Send(from, r.bytes);
    return file.records.size();
}

}  // namespace sim::wire
