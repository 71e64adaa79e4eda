#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Whole-file helpers for the bench directory; writes go to a temporary file that is then renamed,
// so an interrupted run never leaves half a memory image behind.
bool ReadWholeFile(const std::string& path, std::string& out);
void WriteFileAtomically(const std::string& path, const void* data, size_t size);

}  // namespace sim
