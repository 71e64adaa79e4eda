// "/parse": the configuration records of an OTP area dump (8192 or 2048 bytes, found through its
// tagged directory and checked) or of a single block file, printed as address, operator and data lines.
#pragma once
#include <cstddef>
#include <cstdint>

// False when the file cannot be read or has a bad size; true otherwise, also with no valid record.
bool DumpOtpFile(const char* path);

// Prints the block that starts at start and ends at the block's end marker or at end, whichever
// comes first (end: one past the last byte the block may use).
void DumpOtpBlock(const uint8_t* buffer, size_t start, size_t end);
