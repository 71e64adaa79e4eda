#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "sim/wire/ByteRecord.h"
#include "sim/wire/Pcap.h"

namespace sim {
class Clock;
}

namespace sim::wire {

// A point-to-point Ethernet link with two ends. Each end is an adapter, a frame source or a sink.
// Every frame that crosses is counted; while recording, it is kept too with the time it crossed,
// so a test can write the traffic as a pcap file. A pcap file can be played into one end.
class Wire {
public:
    enum class End { A, B };
    using Sink = std::function<void(std::span<const uint8_t>)>;

    explicit Wire(const Clock* clock = nullptr) : clock_(clock) {}
    // What arrives at end; no sink: frames arriving there are only recorded.
    void Attach(End end, Sink sink);
    void Send(End from, std::span<const uint8_t> frame);
    // Frames crossing from now on are kept (on) or only counted (off, as a wire starts): a long
    // run keeps no more than a short one.
    void Record(bool on = true) { recording_ = on; }
    // The frames sent from one end, however many were kept.
    uint64_t Sent(End from) const { return sent_[static_cast<int>(from)]; }
    // The frames kept that were sent from one end, or from both.
    std::vector<std::vector<uint8_t>> Frames(std::optional<End> from = std::nullopt) const;
    PcapFile Capture(std::optional<End> from = std::nullopt) const;
    void WriteCapture(const std::filesystem::path& path, std::optional<End> from = std::nullopt) const;
    // Sends every record of file from an end; returns how many.
    size_t Play(End from, const PcapFile& file);

private:
    const Clock* clock_;
    Sink sinks_[2];
    // Every crossing's bytes end to end in blocks that stay where they are, so that recording a
    // frame copies only that frame.
    struct Crossing {
        End from = End::A;
        uint64_t timeNs = 0;
        ByteRecord::Run bytes;
    };
    std::span<const uint8_t> BytesOf(const Crossing& c) const { return bytes_.Bytes(c.bytes); }
    std::vector<Crossing> crossings_;
    ByteRecord bytes_;
    uint64_t sequence_ = 0;  // keeps stamps distinct when the clock stands still
    uint64_t sent_[2] = {};
    bool recording_ = false;
};

// A frame sink that keeps what reaches it.
struct FrameCollector {
    std::vector<std::vector<uint8_t>> frames;
    Wire::Sink AsSink() {
        return [this](std::span<const uint8_t> f) { frames.emplace_back(f.begin(), f.end()); };
    }
};

}  // namespace sim::wire
