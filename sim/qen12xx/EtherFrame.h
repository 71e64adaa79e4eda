#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

// What the controller's parser finds in an Ethernet frame. Every offset it reports lies inside the
// frame it was given, so the offload engines can trust them without checking again.
namespace sim::ether {

inline constexpr size_t kMacHeader = 14, kTag = 4, kFcs = 4, kMinFrame = 60;
inline constexpr uint16_t kTypeVlan = 0x8100, kTypeIpv4 = 0x0800, kTypeIpv6 = 0x86DD;
inline constexpr uint8_t kProtoTcp = 6, kProtoUdp = 17;

uint16_t Get16(std::span<const uint8_t> b, size_t at);
uint32_t Get32(std::span<const uint8_t> b, size_t at);
void Put16(std::span<uint8_t> b, size_t at, uint16_t v);
void Put32(std::span<uint8_t> b, size_t at, uint32_t v);

struct Layout {
    int ip = 0;              // 0 not IP, 4 or 6
    size_t l3 = 0;           // IP header
    size_t l4 = 0;           // transport header (0: none reached)
    size_t end = 0;          // end of the IP datagram, never past the frame
    uint8_t proto = 0;       // the last next-header value
    bool truncated = false;  // the IP length field claims more than the frame holds
    bool fragment = false;
    bool routed = false;  // an IPv6 routing header changes the pseudo-header's destination
    bool ipHeaderFits = false;
};

// Walks MAC header, 802.1Q tags, the IP header and IPv6 extension headers.
Layout Locate(std::span<const uint8_t> frame);

// The sum of 16-bit big-endian words, not yet folded or inverted.
uint32_t SumWords(std::span<const uint8_t> b, uint32_t sum = 0);
uint16_t Fold(uint32_t sum);
// The pseudo-header sum for a transport segment of length bytes.
uint32_t PseudoSum(std::span<const uint8_t> frame, const Layout& l, size_t length);

// Where the transport checksum sits (0: not TCP or UDP, or the header does not fit the datagram).
size_t L4ChecksumAt(const Layout& l);
// Whether the controller can compute or verify the transport checksum of this frame.
bool L4Offloadable(const Layout& l);
// The transport checksum the frame should carry.
uint16_t L4Checksum(std::span<const uint8_t> frame, const Layout& l);
uint16_t Ipv4HeaderChecksum(std::span<const uint8_t> frame, const Layout& l);

uint32_t Crc32(std::span<const uint8_t> b);

}  // namespace sim::ether
