#pragma once
#include <cstdint>

// Reads up to bytesToRead bytes of a whole file into buffer; callers ask for one byte more than
// their limit to recognise an oversized file.
bool ReadBinfile(const char* path, uint8_t* buffer, uint32_t bytesToRead, uint32_t* bytesRead);
// Writes the whole buffer to a new or truncated file; true only when every byte was written.
// created (when given) tells whether the file was created, so that a caller can remove a file
// whose write failed.
bool WriteBinfile(const char* path, const uint8_t* buffer, uint32_t bytesToWrite, bool* created = nullptr);
// True when the file exists and holds no byte.
bool IsEmptyFile(const char* path);
