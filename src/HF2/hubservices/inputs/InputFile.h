// Whole-file reads of configuration inputs, with the size tested before the read: an empty file and
// a file above the limit are told apart from an unreadable one, and a read that stops short of the
// file is a failure.
#pragma once
#include <cstdint>
#include <vector>

enum class InputRead {
    Ok,
    Unreadable,  // missing, not openable, or read short
    Empty,
    TooLarge,  // above the limit: not used at all
};

// Reads the whole file into bytes (resized to the file's size) when it holds 1 to limit bytes; a
// work file the operation under way holds is read from memory.
InputRead ReadInputFile(const char* path, uint32_t limit, std::vector<uint8_t>& bytes);
// Whether path names a file that is there, readable or not: an unreadable file that is there is a
// file error, no file at all may stand for an empty configuration.
bool InputFileIsThere(const char* path);
