/*
 * Decides whether an external program can start and what exit code it gives, and answers file and
 * folder questions from the host's disk together with the shipped files. Run and Has rest on the
 * same two lookups, an override and a behaviour, and an override marked missing beats both.
 * Windows paths become host paths first; ShippedName then turns those below the shipped root into
 * the names shippedFiles uses.
 */
#include "sim/Tools.h"

#include <cctype>
#include <filesystem>
#include <set>

#include "sim/Machine.h"

namespace sim {

std::string FileNameOf(const std::string& windowsPath) {
    const auto cut = windowsPath.find_last_of("\\/");
    return cut == std::string::npos ? windowsPath : windowsPath.substr(cut + 1);
}

std::string HostPathOf(const std::string& windowsPath) {
    std::string p = windowsPath;
    // The drive letter is dropped, so C:\a and D:\a are the same host path, and a bare "C:"
    // becomes empty.
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) p = p.substr(2);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

namespace {
namespace fs = std::filesystem;

// Where the shipped files lie: the parent of the working directory, as the program takes it.
fs::path ShippedRoot() {
    std::error_code ec;
    return fs::current_path(ec).parent_path();
}

// A host path below the shipped root, relative to it in Windows form; empty when it lies elsewhere
// or when a folder on disk of the same first name stands in for the shipped ones.
std::string ShippedName(const fs::path& host) {
    const fs::path root = ShippedRoot();
    // With the root at /w, /w/Drivers/x.exe becomes Drivers/x.exe. This works on the text of the
    // path alone, so the file need not exist on disk.
    const fs::path rel = host.lexically_normal().lexically_relative(root);
    // A leading ".." lies outside the root, and "." is the root itself.
    if (rel.empty() || *rel.begin() == ".." || *rel.begin() == ".") return {};
    std::error_code ec;
    if (fs::exists(root / *rel.begin(), ec)) return {};
    std::string name = rel.generic_string();
    for (char& c : name)
        if (c == '/') c = '\\';
    while (!name.empty() && name.back() == '\\') name.pop_back();
    return name;
}
}  // namespace

bool Tools::FileExists(const std::string& windowsPath) const {
    std::error_code ec;
    const fs::path host = HostPathOf(windowsPath);
    if (fs::is_regular_file(host, ec)) return true;
    const std::string name = ShippedName(host);
    return !name.empty() && shippedFiles.count(name) != 0;
}

bool Tools::FolderExists(const std::string& windowsFolder) const {
    std::error_code ec;
    const fs::path host = HostPathOf(windowsFolder);
    if (host.empty() || fs::is_directory(host, ec)) return true;  // a drive's root, or on disk
    // The closing backslash keeps C:\a from matching C:\ab\x.exe.
    const auto holds = [prefix = Lower(windowsFolder + '\\')](const std::string& path) {
        return Lower(path).rfind(prefix, 0) == 0;
    };
    if (const std::string folder = ShippedName(host); !folder.empty()) {
        const std::string prefix = Lower(folder + '\\');
        for (const auto& f : shippedFiles)
            if (Lower(f).rfind(prefix, 0) == 0) return true;
    }
    for (const auto& [path, b] : behaviours_)
        if (holds(path)) return true;
    // An override for a full path vouches for its folder even when it marks the program missing; a
    // bare file name has no backslash and cannot match.
    for (const auto& [path, o] : overrides)
        if (holds(path)) return true;
    return false;
}

std::vector<std::string> Tools::FilesIn(const std::string& windowsFolder) const {
    // Sorts the names and keeps one of those that differ only in case.
    std::set<std::string, NoCaseLess> names;
    std::error_code ec;
    const fs::path host = HostPathOf(windowsFolder);
    // With ec given, a folder that cannot be opened yields no entries instead of throwing.
    for (const auto& e : fs::directory_iterator(host, ec))
        if (e.is_regular_file(ec)) names.insert(e.path().filename().string());
    const std::string folder = ShippedName(host);
    if (!folder.empty()) {
        const std::string prefix = Lower(folder + '\\');
        for (const auto& f : shippedFiles) {
            if (f.size() <= prefix.size() || Lower(f.substr(0, prefix.size())) != prefix) continue;
            const std::string rest = f.substr(prefix.size());
            // A backslash left in the rest means a subfolder: for Drivers, Drivers\a.inf gives
            // a.inf, while Drivers\64\b.exe is passed over.
            if (rest.find('\\') == std::string::npos) names.insert(rest);
        }
    }
    return {names.begin(), names.end()};
}

const ToolBehaviour* Tools::FindBehaviour(const std::string& program) const {
    // A behaviour registered for the full path needs no file on disk; one registered by file name
    // does need the file, on disk or shipped.
    if (auto b = behaviours_.find(program); b != behaviours_.end()) return &b->second;
    auto f = byFileName_.find(FileNameOf(program));
    if (f != byFileName_.end() && FileExists(program)) return &f->second;
    return nullptr;
}

const ToolOverride* Tools::FindOverride(const std::string& program, bool& byFullPath) const {
    byFullPath = true;
    if (auto o = overrides.find(program); o != overrides.end()) return &o->second;
    byFullPath = false;
    if (auto o = overrides.find(FileNameOf(program)); o != overrides.end()) return &o->second;
    return nullptr;
}

bool Tools::Has(const std::string& path) const {
    bool byFullPath = false;
    const ToolOverride* ov = FindOverride(path, byFullPath);
    if (ov && ov->missing) return false;
    // Must stay the same test as in Run, or Has would promise a tool that Run does not start.
    return FindBehaviour(path) != nullptr || (ov && byFullPath && ov->exitCode);
}

std::optional<uint32_t> Tools::Run(Machine& m, const ToolCall& call) {
    ToolCallRecord rec{call, false, 0};
    bool byFullPath = false;
    const ToolOverride* ov = FindOverride(call.program, byFullPath);
    const ToolBehaviour* b = FindBehaviour(call.program);
    // Tests whether a code is set, not its value, so an override of 0 also answers. One found by
    // file name needs a behaviour as well.
    const bool answers = ov && ov->exitCode && (byFullPath || b);
    if ((ov && ov->missing) || (!b && !answers)) {
        calls.push_back(rec);
        m.transcript.Add("tool " + call.program + " \"" + call.parameters + "\" -> not started");
        return std::nullopt;
    }
    rec.started = true;
    // b is not null when it is called: without a behaviour or an answer, Run has already returned.
    // The call is recorded only afterwards, so a tool started from within the behaviour comes
    // earlier in calls and in the transcript.
    rec.exitCode = answers ? *ov->exitCode : (*b)(m, call);
    calls.push_back(rec);
    m.transcript.Add("tool " + call.program + " \"" + call.parameters + "\" dir=\"" + call.directory +
                     "\" show=" + std::to_string(call.show) + " -> " + std::to_string(rec.exitCode));
    return rec.exitCode;
}

}  // namespace sim
