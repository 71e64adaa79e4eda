#pragma once
#include <cstdint>

// Reads up to bytesToRead bytes of a whole file into buffer; callers ask for one byte more than
// their limit to recognise an oversized file.
bool ReadBinfile(const char* path, uint8_t* buffer, uint32_t bytesToRead, uint32_t* bytesRead);
// Writes the whole buffer to a new or truncated file; true only when every byte was written.
bool WriteBinfile(const char* path, const uint8_t* buffer, uint32_t bytesToWrite);
