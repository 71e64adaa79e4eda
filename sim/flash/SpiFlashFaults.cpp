/*
 * Forces worn flash bits back to 1, skipping addresses beyond the memory.
 */
#include "sim/flash/SpiFlashFaults.h"

namespace sim {

void KeepStuckBits(const SpiFlashFaults& faults, std::span<uint8_t> memory) {
    for (const auto& [address, bits] : faults.stuckBits)
        if (address < memory.size()) memory[address] |= bits;
}

}  // namespace sim
