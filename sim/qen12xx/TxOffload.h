#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "sim/qen12xx/EtherFrame.h"

// The per-frame transmit engines: checksum insertion, large-send segmentation, tag insertion and
// padding. Each only writes inside the frame it is given.
namespace sim::qentx {

// Fills the IPv4 header checksum and/or the TCP/UDP checksum; false when a checksum asked for
// could not be computed (the frame then leaves as it came for that checksum).
bool InsertChecksums(std::span<uint8_t> frame, bool ipHeader, bool l4);

// Cuts a TCP frame into segments of at most mss payload bytes with their lengths, IPv4 ids,
// sequence numbers, flags and checksums fixed; empty when the frame is not one it can segment.
std::vector<std::vector<uint8_t>> Segment(std::span<const uint8_t> frame, size_t mss);

void InsertTag(std::vector<uint8_t>& frame, uint16_t tci);
void PadToMinimum(std::vector<uint8_t>& frame);

}  // namespace sim::qentx
