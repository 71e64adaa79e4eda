/*
 * Turns the bytes of a pcap file into records and records back into bytes, all held in memory. The
 * magic number settles byte order and stamp unit once, and every later header word is read by that
 * choice, with stamps brought to nanoseconds. Input that cannot be a pcap file throws, while a
 * record cut off at the end only sets a flag and keeps what came before it. The path versions add
 * just the file access around the byte versions.
 */
#include "sim/wire/Pcap.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace sim::wire {

namespace {

constexpr uint32_t kMicro = 0xA1B2C3D4, kNano = 0xA1B23C4D;
constexpr size_t kFileHeader = 24, kRecordHeader = 16;

uint32_t Swap(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }

// The caller makes sure that four bytes are there from at on; nothing is checked here.
uint32_t Le32(std::span<const uint8_t> b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

void PutLe32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

PcapFile ParsePcap(std::span<const uint8_t> bytes) {
    if (bytes.size() < kFileHeader) throw std::runtime_error("pcap: shorter than its file header");
    const uint32_t magic = Le32(bytes, 0);
    bool swap = false, nano = false;
    if (magic == kMicro || magic == kNano) {
        nano = magic == kNano;
    } else if (Swap(magic) == kMicro || Swap(magic) == kNano) {
        swap = true;
        nano = Swap(magic) == kNano;
    } else {
        throw std::runtime_error("pcap: not a pcap file");
    }
    const auto word = [&](size_t at) { return swap ? Swap(Le32(bytes, at)) : Le32(bytes, at); };
    PcapFile f;
    f.snapLength = word(16);
    f.linkType = word(20);
    size_t at = kFileHeader;
    while (at < bytes.size()) {
        if (bytes.size() - at < kRecordHeader) {
            f.truncated = true;
            break;
        }
        const uint32_t sec = word(at), frac = word(at + 4), caught = word(at + 8), original = word(at + 12);
        // The check above guarantees that this subtraction cannot wrap. Comparing with what is
        // left also keeps a huge length from moving past the end or asking for that much memory.
        if (caught > bytes.size() - at - kRecordHeader) {
            f.truncated = true;
            break;
        }
        PcapRecord r;
        // Widened to 64 bits before multiplying. With sec 2 and frac 5, a microsecond file gives
        // 2,000,005,000 and a nanosecond file 2,000,000,005.
        r.timeNs = uint64_t{sec} * 1'000'000'000 + (nano ? frac : uint64_t{frac} * 1000);
        r.originalLength = original;
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(at + kRecordHeader);
        r.bytes.assign(from, from + caught);
        f.records.push_back(std::move(r));
        at += kRecordHeader + caught;
    }
    return f;
}

PcapFile ReadPcap(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("pcap: cannot open " + path.string());
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return ParsePcap(bytes);
}

std::vector<uint8_t> SerializePcap(const PcapFile& file) {
    std::vector<uint8_t> out;
    PutLe32(out, kMicro);
    PutLe32(out, 0x00040002);  // version 2.4, minor word first as the format stores it
    PutLe32(out, 0);
    PutLe32(out, 0);
    PutLe32(out, file.snapLength);
    PutLe32(out, file.linkType);
    for (const auto& r : file.records) {
        PutLe32(out, static_cast<uint32_t>(r.timeNs / 1'000'000'000));
        // Digits below a microsecond are dropped: 1,500,002,999 ns is written as 1 s and 500,002
        // µs.
        PutLe32(out, static_cast<uint32_t>(r.timeNs % 1'000'000'000 / 1000));
        PutLe32(out, static_cast<uint32_t>(r.bytes.size()));
        // The length on the wire is never written as less than the bytes stored, even if the
        // record's own field was left at 0.
        PutLe32(out, std::max<uint32_t>(r.originalLength, static_cast<uint32_t>(r.bytes.size())));
        out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    }
    return out;
}

void WritePcap(const std::filesystem::path& path, const PcapFile& file) {
    const auto bytes = SerializePcap(file);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One test covers opening and writing, because a stream that failed to open stays failed
    // through the write.
    if (!out) throw std::runtime_error("pcap: cannot write " + path.string());
}

}  // namespace sim::wire
