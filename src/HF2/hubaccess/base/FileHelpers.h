#pragma once
#include <cstdint>
#include <string>

// Reads up to bytesToRead bytes of a whole file into buffer; callers ask for one byte more than
// their limit to recognise an oversized file.
bool ReadBinfile(const char* path, uint8_t* buffer, uint32_t bytesToRead, uint32_t* bytesRead);
// Writes the whole buffer to a new or truncated file; true only when every byte was written.
// created (when given) tells whether the file was created, so that a caller can remove a file
// whose write failed.
bool WriteBinfile(const char* path, const uint8_t* buffer, uint32_t bytesToWrite, bool* created = nullptr);
// Writes the whole buffer to a file that was not there: path, or when a file of that name exists the
// first free of path with "_1", "_2" ... up to kMaxNumberedFiles before its extension. path becomes
// the name written. False (no file left behind) when no name was free or a byte was not written.
constexpr unsigned kMaxNumberedFiles = 999;
bool WriteNewBinfile(std::string& path, const uint8_t* buffer, uint32_t bytesToWrite);
// The size of the file on disk; false when it cannot be opened or its size cannot be read. opened
// (when given) tells the two failures apart.
bool FileSizeOnDisk(const char* path, uint64_t& size, bool* opened = nullptr);
// The same, clamped to 32 bits: a file of 4 GiB or more reads as 0xFFFFFFFF, far above any limit.
bool FileSizeOnDisk32(const char* path, uint32_t& size);
// True when the file exists and holds no byte.
bool IsEmptyFile(const char* path);
