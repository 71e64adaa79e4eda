#pragma once
#include <cstdint>
#include <span>

namespace sim {

// The 8051 routines the hub knows how to run from its XDATA RAM at 0x4800. The model does not
// emulate the processor: it recognises an uploaded routine by its exact bytes and does its work.
enum class SramRoutine { None, FlashRead, JedecChip2, JedecChip4, SignatureErase };

std::span<const uint8_t> SramRoutineImage(SramRoutine r);
// The routine whose image sits at the start of code, or None.
SramRoutine RecogniseSramRoutine(std::span<const uint8_t> code);

}  // namespace sim
