#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sim {

// One SPI NOR flash part: its identity, its layout and how long its operations take.
struct FlashPart {
    std::string_view name;
    uint8_t manufacturer = 0, memoryType = 0, capacity = 0;  // the JEDEC ID
    uint32_t size = 0;                                       // bytes
    // 0x02 programs a single byte and 0xAD programs words with an auto-incremented address.
    bool wordProgram = false;
    // The array is locked by a block-protection register of its own, unlocked with 0x98.
    bool globalUnlock = false;
    // 0xD8 erases 8 KiB blocks in the lowest 32 KiB and one 32 KiB block above them, 64 KiB blocks beyond.
    bool parameterBlocks = false;
    uint8_t powerUpStatus = 0;  // block-protect bits the part comes up with
    uint32_t pageProgramUs = 1000;
    uint32_t wordProgramUs = 20;
    uint32_t sectorEraseMs = 40;
    uint32_t blockEraseMs = 200;
    uint32_t chipEraseMs = 2000;
    uint32_t writeStatusMs = 10;
};

std::span<const FlashPart> FlashParts();
// The part of this name; null when there is none. "none" names no part (no flash fitted, the data
// line reads 0). "floating" is a part of size 0: no flash fitted, the data line pulled up.
const FlashPart* FindFlashPart(std::string_view name);
// The names of the table, for messages.
std::string FlashPartNames();

}  // namespace sim
