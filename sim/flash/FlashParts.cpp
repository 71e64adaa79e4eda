#include "sim/flash/FlashParts.h"

#include <array>

namespace sim {

namespace {
FlashPart Make(std::string_view name, uint8_t m, uint8_t t, uint8_t c, uint32_t size) {
    FlashPart p;
    p.name = name;
    p.manufacturer = m;
    p.memoryType = t;
    p.capacity = c;
    p.size = size;
    return p;
}

std::array<FlashPart, 13> BuildTable() {
    std::array<FlashPart, 13> t{
        Make("W25X10", 0xEF, 0x30, 0x11, 128 * 1024),
        Make("W25X20", 0xEF, 0x30, 0x12, 256 * 1024),
        Make("W25X40", 0xEF, 0x30, 0x14, 512 * 1024),
        Make("AT25DF161", 0x1F, 0x46, 0x02, 2 * 1024 * 1024),
        Make("KFS64QVXXXX", 0xBF, 0x26, 0x41, 2 * 1024 * 1024),
        Make("KFS63QVXXXX", 0xBF, 0x25, 0x8C, 256 * 1024),
        // A part the program's identification table does not list.
        Make("UNLISTED-2M", 0xC2, 0x20, 0x15, 2 * 1024 * 1024),
        Make("W25X30", 0xEF, 0x30, 0x13, 384 * 1024),
        Make("AT26DF081A", 0x1F, 0x45, 0x01, 1024 * 1024),
        // The large member of the slow family: it programs pages like the others.
        Make("KFS63QV048C", 0xBF, 0x25, 0x4B, 8 * 1024 * 1024),
        // More of the slow family, by capacity code.
        Make("KFS63QV07XX", 0xBF, 0x25, 0x49, 128 * 1024),
        Make("KFS63QV016", 0xBF, 0x25, 0x41, 2 * 1024 * 1024),
        // No flash fitted, the data line pulled up: every byte reads 0xFF.
        Make("floating", 0xFF, 0xFF, 0xFF, 0),
    };
    t[3].powerUpStatus = 0x1C;  // comes up with every sector protected
    t[4].globalUnlock = true;
    t[4].parameterBlocks = true;
    t[5].wordProgram = true;
    t[5].powerUpStatus = 0x1C;
    t[5].sectorEraseMs = 25;
    t[5].blockEraseMs = 25;
    t[5].chipEraseMs = 50;
    t[8].powerUpStatus = 0x1C;
    t[9].powerUpStatus = 0x1C;
    for (size_t i : {10u, 11u}) {
        t[i].wordProgram = true;
        t[i].powerUpStatus = 0x1C;
        t[i].sectorEraseMs = 25;
        t[i].blockEraseMs = 25;
        t[i].chipEraseMs = 50;
    }
    return t;
}
}  // namespace

std::span<const FlashPart> FlashParts() {
    static const auto table = BuildTable();
    return table;
}

const FlashPart* FindFlashPart(std::string_view name) {
    for (const FlashPart& p : FlashParts())
        if (p.name == name) return &p;
    return nullptr;
}

std::string FlashPartNames() {
    std::string s = "\"none\"";
    for (const FlashPart& p : FlashParts()) s += ", \"" + std::string(p.name) + "\"";
    return s;
}

}  // namespace sim
