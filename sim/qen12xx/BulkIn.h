#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

// The receive side of the controller: every frame from the wire gets a 10-byte header with its
// length, address class, protocol and checksum results and any stripped VLAN tag, and the frames
// are packed into bulk-in transfers at 4-byte boundaries.
namespace sim::qenrx {

// Word A.
inline constexpr uint32_t kLengthMask = 0x3FFF, kNotVerified = 1u << 14, kCrcError = 1u << 16, kRunt = 1u << 17,
                          kTooLong = 1u << 19, kErrorSummary = 1u << 22, kTagStripped = 1u << 23, kMulticast = 1u << 24,
                          kBroadcast = 1u << 25, kIpv6 = 1u << 29, kL4Bad = 1u << 30, kIpBad = 1u << 31;
inline constexpr int kProtoShift = 27;
inline constexpr uint32_t kProtoTcp = 1, kProtoUdp = 2, kProtoOtherIp = 3;
inline constexpr size_t kHeaderBytes = 10;

struct RxOptions {
    bool lengthCountsWordC = false;  // revisions 1-26: L counts word C too
    size_t burst = 16384;            // the largest transfer the controller builds
    size_t maxFrame = 1518;          // the largest good frame with check sequence
    bool stripTag = true;
    bool passBadFrames = false;
};

struct RxCounters {
    uint64_t frames = 0, dropped = 0, runts = 0, tooLong = 0, cut = 0;
};

// One frame with its header, ready to go into a transfer.
struct RxEntry {
    uint32_t a = 0, b = 0;
    uint16_t c = 0;
    std::vector<uint8_t> frame;  // with its check sequence
};

// What the controller reports for a frame off the wire (without check sequence); nullopt when it
// drops the frame.
std::optional<RxEntry> Receive(std::span<const uint8_t> wireFrame, const RxOptions& options, RxCounters& counters,
                               bool badFcs = false);

// The header bytes of an entry for a layout.
std::vector<uint8_t> EncodeEntry(const RxEntry& e, bool lengthCountsWordC);

// Frames waiting for the host, packed into transfers as the host asks for them.
class Aggregator {
public:
    explicit Aggregator(RxOptions options) : options_(options) {}
    const RxOptions& Options() const { return options_; }
    void SetOptions(const RxOptions& o) { options_ = o; }
    // A frame off the wire; false when the controller dropped it.
    bool Add(std::span<const uint8_t> wireFrame, bool badFcs = false);
    // An entry exactly as given (for error marks no wire frame produces).
    void AddEntry(const RxEntry& e);
    bool Empty() const { return head_ == waiting_.size(); }
    size_t Pending() const { return waiting_.size() - head_; }
    // The next transfer for a host buffer of room bytes: as many whole frames as fit, never padded
    // after the last. A first frame larger than the transfer is cut at the transfer's end.
    std::vector<uint8_t> Next(size_t room);
    const RxCounters& Counters() const { return counters_; }

private:
    // The waiting frames (with their check sequences) lie as they will in transfers, in segments
    // of a burst each (a larger frame has one of its own), so that a frame waits without an
    // allocation of its own and a transfer that takes a whole segment takes it without a copy.
    struct Waiting {
        uint32_t a = 0, b = 0;
        uint16_t c = 0;
        size_t segment = 0, offset = 0, size = 0;
    };
    uint8_t* Place(size_t size, Waiting& w);  // room for a frame's entry; where its frame goes
    uint8_t* EntryAt(const Waiting& w) { return segments_[w.segment - firstSegment_].data() + w.offset; }
    void Drop(size_t taken);

    RxOptions options_;
    RxCounters counters_;
    std::vector<Waiting> waiting_;
    size_t head_ = 0;  // the first entry not yet taken
    std::deque<std::vector<uint8_t>> segments_;
    size_t firstSegment_ = 0;               // the number of segments_.front()
    std::vector<uint8_t>* open_ = nullptr;  // the last segment, which new entries join
    size_t openNumber_ = 0;
    std::vector<uint8_t> spare_;  // a segment's room, kept for the next
};

}  // namespace sim::qenrx
