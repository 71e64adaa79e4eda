#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Whole-file helpers for the bench directory; writes go to a temporary file that is then renamed,
// so an interrupted run never leaves half a memory image behind.
bool ReadWholeFile(const std::string& path, std::string& out);
void WriteFileAtomically(const std::string& path, const void* data, size_t size);
// name in dir, joined as the path library joins them: a name from the root stands alone, and a
// folder ending in its separator (or none at all) takes no second one.
std::string InFolder(const std::string& dir, const std::string& name);
// A device memory beside bench.json: "<dir>/<id><suffix>", read whole; no file is an empty (blank)
// memory, an empty file or one of more than limit bytes (refused before it is read) a BenchError
// naming it. An id that names a folder (a slash of either kind, or "..") is refused: its memory
// would lie outside the bench.
std::string MemoryFile(const std::string& dir, const std::string& id, const char* suffix);
std::vector<uint8_t> ReadMemoryFile(const std::string& file, size_t limit);

}  // namespace sim
