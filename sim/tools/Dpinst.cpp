// dpinst: installs the driver packages (INF files) of a folder into the driver store, or removes one.
// Its exit status as the real tool's: bit 31 a package failed, bit 30 a restart is needed, bits
// 16-23 the packages that failed, the low byte the packages installed or removed.
#include <vector>

#include "sim/Machine.h"
#include "sim/tools/CommandLine.h"
#include "sim/tools/DriverTools.h"

namespace sim {

namespace {
constexpr uint32_t kUsage = 0x80000000u;  // unknown switch: the tool shows its usage and installs nothing
constexpr uint32_t kOneFailed = 0x80010000u;

std::string FolderOf(const std::string& windowsPath) {
    const auto cut = windowsPath.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : windowsPath.substr(0, cut);
}

std::vector<std::string> InfFilesIn(const Machine& m, const std::string& windowsFolder) {
    std::vector<std::string> infs;
    for (const auto& name : m.tools.FilesIn(windowsFolder))
        if (name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".inf") infs.push_back(name);
    return infs;
}
}  // namespace

uint32_t Dpinst(Machine& m, const ToolCall& call) {
    const auto words = SplitParameters(call.parameters);
    std::string folder, removeInf;
    bool remove = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string w = Lower(words[i]);
        if (w == "/path" && i + 1 < words.size()) {
            folder = words[++i];
        } else if (w == "/u" && i + 1 < words.size()) {
            removeInf = words[++i];
            remove = true;
        } else if (w != "/f" && w != "/sw" && w != "/sa" && w != "/d" && w != "/q" && w != "/lm" && w != "/s") {
            return kUsage;
        }
    }
    if (remove) {
        // The package is found by its INF file, which must be there to read.
        if (!m.tools.FileExists(removeInf)) return kOneFailed;
        if (!m.drivers.packages.erase(FileNameOf(removeInf))) return 0;  // not installed: nothing to do
        m.drivers.changed = true;
        return 1;
    }
    if (folder.empty()) folder = FolderOf(call.program);  // without /PATH the packages beside the tool
    const auto infs = InfFilesIn(m, folder);
    if (infs.empty()) return kOneFailed;
    for (const auto& inf : infs) m.drivers.packages.insert(inf);
    m.drivers.changed = true;
    return static_cast<uint32_t>(infs.size());
}

}  // namespace sim
