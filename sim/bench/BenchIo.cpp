#include "sim/bench/BenchIo.h"

#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>

#include "sim/bench/Bench.h"

namespace sim {

bool ReadWholeFile(const std::string& path, std::string& out) {
    // Plain stdio: every start reads the bench (and saves it at exit), and a stream's locale set-up
    // costs more than the read itself.
    std::FILE* f = std::fopen(path.c_str(), "rb");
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
    // Plain stdio, as the read: a stream's locale set-up would cost more than the write.
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + tmp);
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    // What stayed in the buffer goes out at the close: a failure there is a failed write too. A
    // temporary file that did not take the place of the memory is no part of the bench.
    if (std::fclose(f) != 0 || !written) {
        std::remove(tmp.c_str());
        throw std::runtime_error("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        throw std::runtime_error("cannot rename " + tmp);
    }
}

std::string InFolder(const std::string& dir, const std::string& name) {
    if ((!name.empty() && name[0] == '/') || dir.empty()) return name;
    std::string out;
    out.reserve(dir.size() + 1 + name.size());
    out.append(dir);
    if (dir.back() != '/') out.push_back('/');
    return out.append(name);
}

std::string MemoryFile(const std::string& dir, const std::string& id, const char* suffix) {
    if (id.find_first_of("/\\") != std::string::npos || id.find("..") != std::string::npos)
        throw std::runtime_error("model id \"" + id + "\" names a folder; an id is a plain name");
    return InFolder(dir, id + suffix);
}

std::vector<uint8_t> ReadMemoryFile(const std::string& file, size_t limit) {
    // The size of a regular file only, as the path library gives it.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {};  // none there: nothing could open it either
    if (S_ISREG(st.st_mode) && static_cast<uintmax_t>(st.st_size) > limit)
        throw BenchError(file, "has " + std::to_string(st.st_size) + " bytes; no such memory holds more than " +
                                   std::to_string(limit));
    std::string text;
    if (!ReadWholeFile(file, text)) return {};
    if (text.empty()) throw BenchError(file, "is empty");
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace sim
