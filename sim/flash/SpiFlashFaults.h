#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>

namespace sim {

// Ways an SPI flash part goes bad, armed by a test on the part it wants to break.
struct SpiFlashFaults {
    // The next operation that makes the part busy never ends: the busy bit stays set and the part
    // obeys nothing but the status read from then on (a dead part stuck in an erase or a program).
    bool busyForever = false;
    // Worn cells: at each address, the bits that stay 1 whatever is programmed there, so a program
    // reads back different from what was sent.
    std::map<uint32_t, uint8_t> stuckBits;
    // A part that answers the JEDEC ID read with these bytes instead of its own.
    std::optional<std::array<uint8_t, 3>> idAnswer;
};

// Puts the stuck bits back into the array after a program.
void KeepStuckBits(const SpiFlashFaults& faults, std::span<uint8_t> memory);

}  // namespace sim
