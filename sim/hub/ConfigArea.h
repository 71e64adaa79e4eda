#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/hub/HubConfig.h"

namespace sim {

// How a hub's firmware reads one of its configuration areas (the OTP area, or the 2 KiB area of its
// SPI flash at 0x10000): the area's size, where the blocks start and the kind of directory at its top.
struct ConfigAreaLayout {
    enum class Directory { None, FiveByte, Indexed };
    size_t size = 0;
    size_t dataStart = 2;
    Directory directory = Directory::None;
};

// The OTP area of this hub; register 0x201C (bits 2..1) sizes the area of chip type 2.
ConfigAreaLayout OtpAreaLayout(const HubInfo& info, uint8_t reg201C);
ConfigAreaLayout SpiAreaLayout(const HubInfo& info);

struct ConfigBlockPlace {
    size_t offset = 0;
    size_t length = 0;
    size_t entry = 0;  // where its directory entry starts
};

// The blocks the directory lists, oldest first. Entries whose block lies outside the data or whose
// checksum does not match (such as the ones the programmer marked invalid) are passed over.
std::vector<ConfigBlockPlace> ListConfigBlocks(std::span<const uint8_t> area, const ConfigAreaLayout& layout);

// Applies one block's register edits to XDATA (address, run, skip, mode and end records).
void ApplyConfigBlock(std::span<const uint8_t> block, std::span<uint8_t> xdata);

}  // namespace sim
