#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The transmit side of the controller: it walks a bulk-out transfer of frames, each behind an
// 8-byte command header, and does to every frame what the header asks before it goes on the wire.
namespace sim::qentx {

// Word A.
inline constexpr uint32_t kLengthMask = 0xFFFFF, kMustBeSet = 1u << 22, kInsertTag = 3u << 23, kL4Checksum = 1u << 25,
                          kIpChecksum = 1u << 26, kLargeSend = 1u << 27, kReservedA = 0xF0300000u;
inline constexpr size_t kHeaderBytes = 8;

struct TxCounters {
    uint64_t frames = 0;         // frames taken from transfers
    uint64_t wireFrames = 0;     // frames sent (a large-send frame counts as its segments)
    uint64_t cutFrames = 0;      // a header whose frame runs past the transfer's end
    uint64_t badHeaders = 0;     // bit 22 clear or reserved bits set: the rest of the transfer is lost
    uint64_t trailingBytes = 0;  // bytes after the last frame too few for a header
    uint64_t notOffloaded = 0;   // offload asked for a frame the parser could not follow
};

// The frames one command header and its frame put on the wire (without check sequence).
std::vector<std::vector<uint8_t>> TransmitFrame(uint32_t wordA, uint32_t wordB, std::span<const uint8_t> frame,
                                                TxCounters& counters);

// Every wire frame of one bulk-out transfer, in order.
std::vector<std::vector<uint8_t>> ParseBulkOut(std::span<const uint8_t> transfer, TxCounters& counters);
// The same into frames, whose first elements (and their capacity) are reused; answers how many
// frames the transfer made, the first that many of frames.
size_t ParseBulkOutInto(std::span<const uint8_t> transfer, TxCounters& counters,
                        std::vector<std::vector<uint8_t>>& frames);

// The same as views: a frame the engine sends as it came is viewed where it lies in the transfer,
// the others in frames (reused as by ParseBulkOutInto). Answers the count, the size of views.
size_t ParseBulkOutViews(std::span<const uint8_t> transfer, TxCounters& counters,
                         std::vector<std::vector<uint8_t>>& frames, std::vector<std::span<const uint8_t>>& views);

// A command header and frame as the host writes them (for tests and for a second host).
void AppendTxFrame(std::vector<uint8_t>& transfer, uint32_t offloadBits, uint16_t tci, uint16_t mss,
                   std::span<const uint8_t> frame);

}  // namespace sim::qentx
