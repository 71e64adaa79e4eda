#include "sim/Tools.h"

#include <cctype>
#include <filesystem>

#include "sim/Machine.h"

namespace sim {

std::string FileNameOf(const std::string& windowsPath) {
    const auto cut = windowsPath.find_last_of("\\/");
    return cut == std::string::npos ? windowsPath : windowsPath.substr(cut + 1);
}

std::string HostPathOf(const std::string& windowsPath) {
    std::string p = windowsPath;
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) p = p.substr(2);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

namespace {
bool IsFileOnDisk(const std::string& windowsPath) {
    std::error_code ec;
    return std::filesystem::is_regular_file(HostPathOf(windowsPath), ec);
}
}  // namespace

const ToolBehaviour* Tools::FindBehaviour(const std::string& program) const {
    if (auto b = behaviours_.find(program); b != behaviours_.end()) return &b->second;
    auto f = byFileName_.find(FileNameOf(program));
    if (f != byFileName_.end() && IsFileOnDisk(program)) return &f->second;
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
    return FindBehaviour(path) != nullptr || (ov && byFullPath && ov->exitCode);
}

std::optional<uint32_t> Tools::Run(Machine& m, const ToolCall& call) {
    ToolCallRecord rec{call, false, 0};
    bool byFullPath = false;
    const ToolOverride* ov = FindOverride(call.program, byFullPath);
    const ToolBehaviour* b = FindBehaviour(call.program);
    const bool answers = ov && ov->exitCode && (byFullPath || b);
    if ((ov && ov->missing) || (!b && !answers)) {
        calls.push_back(rec);
        m.transcript.Add("tool " + call.program + " \"" + call.parameters + "\" -> not started");
        return std::nullopt;
    }
    rec.started = true;
    rec.exitCode = answers ? *ov->exitCode : (*b)(m, call);
    calls.push_back(rec);
    m.transcript.Add("tool " + call.program + " \"" + call.parameters + "\" dir=\"" + call.directory +
                     "\" show=" + std::to_string(call.show) + " -> " + std::to_string(rec.exitCode));
    return rec.exitCode;
}

}  // namespace sim
