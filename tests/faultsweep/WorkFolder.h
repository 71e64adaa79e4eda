#pragma once
// The working folder as a faulted run found it: the sweep forks its faulted runs from one
// fault-free run, and puts back after each what it wrote (the log it appended, a file it made), so
// that the next run, and the fault-free one as it goes on, find the folder as a run from the start
// would. The engine's own files are left as they are.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace hf2test {

class WorkFolder {
public:
    explicit WorkFolder(std::set<std::string> own) : own_(std::move(own)) {}

    void Take() {
        files_.clear();
        folders_.clear();
        for (const auto& e : std::filesystem::recursive_directory_iterator(".")) {
            if (e.is_directory()) folders_.insert(e.path().string());
            if (!e.is_regular_file() || Own(e.path())) continue;
            files_[e.path().string()] = {Bytes(e.path()), e.last_write_time()};
        }
        // A file the run holds open shares its offset with the fork: it goes back with the files.
        offsets_.clear();
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
            const int fd = std::stoi(e.path().filename().string());
            struct stat st {};
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) offsets_.emplace_back(fd, lseek(fd, 0, SEEK_CUR));
        }
    }

    void PutBack() const {
        std::set<std::string> seen, made;
        for (const auto& e : std::filesystem::recursive_directory_iterator(".")) {
            if (e.is_directory() && !folders_.count(e.path().string())) made.insert(e.path().string());
            if (!e.is_regular_file() || Own(e.path())) continue;
            const std::string path = e.path().string();
            seen.insert(path);
            const auto it = files_.find(path);
            if (it == files_.end()) {
                std::filesystem::remove(e.path());
                continue;
            }
            // By its bytes: a write of the same length within one tick of the clock keeps the time.
            if (e.file_size() != it->second.bytes.size() || Bytes(e.path()) != it->second.bytes) Write(*it);
        }
        for (const auto& f : files_)
            if (!seen.count(f.first)) Write(f);
        for (const auto& folder : made) std::filesystem::remove_all(folder);
        for (const auto& [fd, offset] : offsets_) lseek(fd, offset, SEEK_SET);
    }

private:
    struct File {
        std::string bytes;
        std::filesystem::file_time_type written;
    };
    bool Own(const std::filesystem::path& p) const { return own_.count(p.filename().string()) > 0; }
    static std::string Bytes(const std::filesystem::path& p) {
        std::string bytes(std::filesystem::file_size(p), '\0');
        std::ifstream(p, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }
    static void Write(const std::pair<const std::string, File>& f) {
        std::ofstream(f.first, std::ios::binary | std::ios::trunc) << f.second.bytes;
        std::filesystem::last_write_time(f.first, f.second.written);
    }

    std::set<std::string> own_;
    std::map<std::string, File> files_;
    std::set<std::string> folders_;
    std::vector<std::pair<int, off_t>> offsets_;
};

}  // namespace hf2test
