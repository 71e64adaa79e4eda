/*
 * Finds the blocks of register edits in a hub's configuration area and replays them on XDATA. The
 * chip type, with the firmware revision or the format byte, chooses the kind of directory, and the
 * layout adds the area's size. ListConfigBlocks walks the directory from the top of the area down
 * and keeps the blocks that check out; run through ApplyConfigBlock in that order, later blocks
 * override earlier ones.
 */
#include "sim/hub/ConfigArea.h"

namespace sim {

namespace {
using Dir = ConfigAreaLayout::Directory;

size_t Be16(std::span<const uint8_t> a, size_t at) { return (size_t{a[at]} << 8) | a[at + 1]; }

uint8_t Xor(std::span<const uint8_t> bytes) {
    uint8_t x = 0;
    for (uint8_t b : bytes) x ^= b;
    return x;
}

Dir DirectoryOf(const HubInfo& info) {
    if (info.chipType == 2) {
        // Only 0x0108 itself uses five-byte entries; the default firmware 289 is 0x0121 and so
        // gets Indexed.
        if (info.firmware == 0x0108) return Dir::FiveByte;
        return info.firmware > 0x0108 ? Dir::Indexed : Dir::None;
    }
    if (info.chipType == 4 || info.chipType == 5) {
        const uint8_t f = info.configFormat;
        return (f == 0x00 || f == 0x01 || f == 0xA0 || f == 0xB0) ? Dir::Indexed : Dir::None;
    }
    return Dir::None;
}

// A block must lie in the data part, below the entry that lists it.
bool Usable(const ConfigAreaLayout& l, size_t slot, size_t off, size_t len) {
    // An empty block would XOR to 0 and match a zero checksum, hence len > 0.
    return off >= l.dataStart && len > 0 && off + len <= slot;
}
}  // namespace

ConfigAreaLayout OtpAreaLayout(const HubInfo& info, uint8_t reg201C) {
    ConfigAreaLayout l;
    l.directory = DirectoryOf(info);
    if (info.chipType == 2) {
        static const size_t kSizes[4] = {2048, 1024, 1024, 512};
        // Bits 2..1 index the table: 0x06 gives 3, so 512 bytes.
        l.size = kSizes[(reg201C >> 1) & 3];
    } else if (info.chipType == 4 || info.chipType == 5) {
        l.size = 8192;
        if (info.chipType == 5) l.dataStart = 7;
    }
    return l;
}

ConfigAreaLayout SpiAreaLayout(const HubInfo& info) {
    ConfigAreaLayout l;
    l.size = 2048;
    l.directory = DirectoryOf(info);
    return l;
}

std::vector<ConfigBlockPlace> ListConfigBlocks(std::span<const uint8_t> area, const ConfigAreaLayout& l) {
    std::vector<ConfigBlockPlace> out;
    // A longer area is fine: only its first l.size bytes count, so the directory's top moves with
    // the size.
    if (l.directory == Dir::None || area.size() < l.size) return out;
    const size_t entry = l.directory == Dir::Indexed ? 8 : 5;
    if (l.size < l.dataStart + entry) return out;
    for (size_t slot = l.size - entry; slot >= l.dataStart; slot -= entry) {
        size_t off = 0, len = 0;
        uint8_t sum = 0;
        if (l.directory == Dir::Indexed) {
            if (area[slot] != 'I' || area[slot + 1] != 'D' || area[slot + 2] != 'X') break;
            sum = area[slot + 3];
            off = Be16(area, slot + 4);
            len = Be16(area, slot + 6);
        } else {
            sum = area[slot];
            off = Be16(area, slot + 1);
            len = Be16(area, slot + 3);
            if (off == 0x00FF || off == 0xFF00) break;
            if ((off == 0 && len == 0) || (off == 0xFFFF && len == 0xFFFF)) break;  // a blank slot
        }
        if (Usable(l, slot, off, len) && Xor(area.subspan(off, len)) == sum) out.push_back({off, len, slot});
        // Stops before the unsigned slot can wrap: with 512 bytes and five-byte entries it gets
        // down to 2, and 2 - 5 would pass the loop test.
        if (slot < l.dataStart + entry) break;
    }
    return out;
}

void ApplyConfigBlock(std::span<const uint8_t> block, std::span<uint8_t> xdata) {
    // Address and mode start afresh with each block.
    uint16_t addr = 0x3000;
    uint8_t mode = 0;
    const size_t n = block.size();
    auto apply = [&](uint16_t a, uint8_t d) {
        if (a >= xdata.size()) return;
        if (mode == 0)
            xdata[a] = d;
        else if (mode == 1)
            xdata[a] |= d;
        else if (mode == 2)
            xdata[a] &= static_cast<uint8_t>(~d);
    };
    size_t i = 0;
    while (i < n) {
        const uint8_t b = block[i];
        if (b == 0xFF) break;
        if (b <= 0x7F) {
            // The bytes 80 20 1C 02 AA BB write 0x201C and 0x201D and leave the address at 0x201E.
            // A run cut off by the block's end applies what is there.
            for (size_t k = 0; k < b && i + 1 + k < n; ++k) apply(static_cast<uint16_t>(addr + k), block[i + 1 + k]);
            addr = static_cast<uint16_t>(addr + b);
            i += 1 + b;
        } else if (b == 0x80) {
            if (i + 2 >= n) break;
            addr = static_cast<uint16_t>((block[i + 1] << 8) | block[i + 2]);
            i += 3;
        } else if (b == 0xFE) {
            if (i + 1 >= n) break;
            if (block[i + 1] == 0x03) {
                i += 5;  // a five-byte record that carries no register edit
            } else {
                mode = block[i + 1];
                i += 2;
            }
        } else {
            // 0x81 to 0xFD skip 1 to 125 addresses without an edit.
            addr = static_cast<uint16_t>(addr + (b & 0x7F));
            i += 1;
        }
    }
}

}  // namespace sim
