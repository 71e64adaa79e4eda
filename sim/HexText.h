#pragma once
#include <cstddef>
#include <cstdint>

namespace sim {

// Bytes as hexadecimal text, written at out; each answers the end of what it wrote. Transcript
// lines carry every byte of every request this way, up to 64 KiB a line.

// Two lower-case digits a byte, no blanks: 2n characters.
char* PutHexDigits(char* out, const uint8_t* bytes, size_t n);
// A blank and two upper-case digits a byte (" 0A 1B"): 3n characters.
char* PutSpacedHex(char* out, const uint8_t* bytes, size_t n);

}  // namespace sim
