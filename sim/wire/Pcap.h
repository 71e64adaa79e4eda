#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

// Classic pcap files (microsecond or nanosecond stamps, either byte order), as the wire's record.
namespace sim::wire {

struct PcapRecord {
    uint64_t timeNs = 0;
    uint32_t originalLength = 0;  // on the wire; more than bytes.size() when the capture cut it
    std::vector<uint8_t> bytes;
};

struct PcapFile {
    uint32_t linkType = 1;  // Ethernet
    uint32_t snapLength = 65535;
    std::vector<PcapRecord> records;
    bool truncated = false;  // the file ended inside a record (the whole records before it are kept)
};

// Throws std::runtime_error when the bytes are not a pcap file.
PcapFile ParsePcap(std::span<const uint8_t> bytes);
PcapFile ReadPcap(const std::filesystem::path& path);
// Written little-endian with microsecond stamps.
std::vector<uint8_t> SerializePcap(const PcapFile& file);
void WritePcap(const std::filesystem::path& path, const PcapFile& file);

}  // namespace sim::wire
