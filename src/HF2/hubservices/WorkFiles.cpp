/*
 * Tracks, for the whole process, which files the user named as inputs and which work file bytes
 * are held in memory, both under the spelling FullPath gives. A UserInputFiles object opens an
 * operation and registers its paths; while one is open, WriteWorkFile holds the bytes and then
 * writes the file only if it is not an input. The end of the outermost object empties the held
 * bytes.
 */
#include "src/HF2/hubservices/WorkFiles.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/FileHelpers.h"

namespace {
std::vector<std::string>& Inputs() {
    static std::vector<std::string> inputs;
    return inputs;
}
int& OpenOperations() {
    static int open = 0;
    return open;
}
std::map<std::string, std::vector<uint8_t>>& Held() {
    static std::map<std::string, std::vector<uint8_t>> held;
    return held;
}

// The full path in one spelling: relative names under the working directory, "/" as "\", "." and
// ".." resolved, lower case.
std::string FullPath(const char* path) {
    std::string p(path ? path : "");
    std::replace(p.begin(), p.end(), '/', '\\');
    const std::string cwd = GetWorkingDirectory();
    const bool drive = p.size() >= 2 && p[1] == ':';
    if (drive && (p.size() < 3 || p[2] != '\\'))
        p = cwd + "\\" + p.substr(2);  // "C:name": the drive's current directory, taken as ours
    else if (!p.empty() && p[0] == '\\' && (p.size() < 2 || p[1] != '\\'))
        p = cwd.substr(0, 2) + p;  // "\dir\name": on the working directory's drive
    else if (!drive && p.rfind("\\\\", 0) != 0)
        p = cwd + "\\" + p;
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= p.size()) {
        const size_t end = std::min(p.find('\\', at), p.size());
        const std::string part = p.substr(at, end - at);
        if (part == "..") {
            // The first part, normally the drive, is never popped: "c:\..\a" becomes "c:\a".
            if (parts.size() > 1) parts.pop_back();
        } else if (part != "." && (!part.empty() || parts.empty())) {
            // An empty part counts only in first place, so doubled or trailing backslashes vanish
            // and "c:\a\\b" equals "c:\a\b".
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string full;
    for (const std::string& part : parts) full += (full.empty() ? "" : "\\") + part;
    for (char& c : full) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return full;
}
}  // namespace

// before_ takes the list's length before this object's paths are added. Null and empty paths are
// skipped, but the operation still counts as open.
UserInputFiles::UserInputFiles(std::initializer_list<const char*> paths) : before_(Inputs().size()) {
    ++OpenOperations();
    for (const char* path : paths)
        if (path && *path) Inputs().push_back(FullPath(path));
}

UserInputFiles::~UserInputFiles() {
    // Cutting back to the old length removes this object's paths only if later objects have
    // already ended, so they must be destroyed in reverse order of construction.
    Inputs().resize(before_);
    if (--OpenOperations() == 0) Held().clear();
}

bool IsUserInputFile(const char* path) {
    if (!path || !*path) return false;
    const std::string full = FullPath(path);
    return std::find(Inputs().begin(), Inputs().end(), full) != Inputs().end();
}

void HoldWorkFile(const char* path, std::span<const uint8_t> bytes) {
    if (OpenOperations() > 0 && path && *path) Held()[FullPath(path)].assign(bytes.begin(), bytes.end());
}

const std::vector<uint8_t>* HeldWorkFile(const char* path) {
    if (!path || !*path || Held().empty()) return nullptr;
    const auto found = Held().find(FullPath(path));
    // The pointer leads into the map: a later hold of the same path changes the bytes behind it,
    // and the end of the outermost operation leaves it dangling.
    return found == Held().end() ? nullptr : &found->second;
}

WorkFileWrite WriteWorkFile(const char* path, std::span<const uint8_t> bytes) {
    // Held before the input test and the write, so within an operation later steps find the bytes
    // even when the file is kept or the write fails.
    HoldWorkFile(path, bytes);
    if (IsUserInputFile(path)) {
        WriteLog(1, "%s is an input of this run: it is left as it is, the run's copy is kept in memory\n", path);
        return WorkFileWrite::KeptInMemory;
    }
    return WriteBinfile(path, bytes.data(), static_cast<uint32_t>(bytes.size())) ? WorkFileWrite::Written
                                                                                 : WorkFileWrite::Failed;
}

void RemoveWorkFile(const char* path) {
    if (!IsUserInputFile(path)) DeleteFileA(path);
}
