/*
 * Reads and writes the bench's files whole. A missing file is an ordinary answer here (false, or
 * an empty vector for a memory), while a failed write or a memory of impossible size throws.
 */
#include "sim/BenchIo.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "sim/Bench.h"

namespace sim {

bool ReadWholeFile(const std::string& path, std::string& out) {
    // Plain stdio: every start reads the bench (and saves it at exit), and a stream's locale set-up
    // costs more than the read itself.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // out keeps its old content when the file cannot be opened.
    if (!f) return false;
    std::string text;
    char chunk[16384];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
    std::fclose(f);
    out = std::move(text);
    return true;
}

void WriteFileAtomically(const std::string& path, const void* data, size_t size) {
    const std::string tmp = path + ".tmp";
    {
        // The inner block closes the stream, and so flushes it, before the rename puts the file in
        // place.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + tmp);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) throw std::runtime_error("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot rename " + tmp);
}

std::string MemoryFile(const std::string& dir, const std::string& id, const char* suffix) {
    return (std::filesystem::path(dir) / (id + suffix)).string();
}

std::vector<uint8_t> ReadMemoryFile(const std::string& file, size_t limit) {
    std::error_code ec;
    // The error code keeps a missing file from throwing here; the read below then returns the
    // empty vector. The size is checked first so that an oversized file is never read into memory;
    // exactly limit bytes still pass.
    const uintmax_t size = std::filesystem::file_size(file, ec);
    if (!ec && size > limit)
        throw BenchError(file, "has " + std::to_string(size) + " bytes; no such memory holds more than " +
                                   std::to_string(limit));
    std::string text;
    if (!ReadWholeFile(file, text)) return {};
    if (text.empty()) throw BenchError(file, "is empty");
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace sim
