#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/Registry.h"

namespace sim {

class Machine;

// One start of an external program, as the program asked for it.
struct ToolCall {
    std::string verb;
    std::string program;  // full path as given
    std::string parameters;
    std::string directory;  // empty when none was given
    int show = 0;           // window show flag
    uint32_t mask = 0;      // the launch record's flags
};

struct ToolCallRecord {
    ToolCall call;
    bool started = false;
    uint32_t exitCode = 0;
    bool errorBox = false;  // not started, and the system showed its error box (the run waits for a click)
};

// A tool is a simulated behaviour keyed by its program path (case-insensitive, as the file system).
using ToolBehaviour = std::function<uint32_t(Machine&, const ToolCall&)>;

struct ToolOverride {
    std::optional<uint32_t> exitCode;  // answer this code instead of running the behaviour
    bool missing = false;              // the program cannot be started
};

class Tools {
public:
    // The system's own programs: a behaviour for one full path.
    void Register(const std::string& path, ToolBehaviour b) { behaviours_[path] = std::move(b); }
    // Programs that ship in a folder of the user's installation ("dpinst.exe"): the behaviour
    // answers for any full path of that file name whose file exists on disk, and for no other.
    void RegisterFileName(const std::string& fileName, ToolBehaviour b) { byFileName_[fileName] = std::move(b); }
    bool Has(const std::string& path) const;
    // Starts the tool; nullopt when it cannot be started.
    std::optional<uint32_t> Run(Machine& m, const ToolCall& call);

    // Keyed by a full path or by a bare file name (every path of that name); the full path wins.
    // "missing" stops any start. A full-path exitCode answers even for a program with no behaviour;
    // a file-name exitCode only replaces the answer of a tool that would start.
    std::map<std::string, ToolOverride, NoCaseLess> overrides;
    std::vector<ToolCallRecord> calls;

    // The files the product ships beside the program ("Drivers\VsmFilter\64\devcon.exe"), kept by
    // the machine below the parent of the working directory, where the program looks for them. A
    // folder on disk there of the same first name takes their place: a user's own layout wins.
    std::set<std::string, NoCaseLess> shippedFiles;
    // A file on disk or one of the shipped files.
    bool FileExists(const std::string& windowsPath) const;
    // A folder on disk, one the shipped files lie in, or the folder of a program known by its full path.
    bool FolderExists(const std::string& windowsFolder) const;
    // The names of the files directly in a folder, on disk and shipped.
    std::vector<std::string> FilesIn(const std::string& windowsFolder) const;

private:
    const ToolBehaviour* FindBehaviour(const std::string& program) const;
    const ToolOverride* FindOverride(const std::string& program, bool& byFullPath) const;

    std::map<std::string, ToolBehaviour, NoCaseLess> behaviours_;
    std::map<std::string, ToolBehaviour, NoCaseLess> byFileName_;
};

// The last element of a Windows path (C:\a\b.exe gives b.exe).
std::string FileNameOf(const std::string& windowsPath);
// Where a Windows path of the working tree lies on the host: C:\a\b is /a/b.
std::string HostPathOf(const std::string& windowsPath);

struct Service {
    std::string imagePath;
    bool running = true;
};

// Services of the machine: what "sc query" and "sc delete" see.
class Services {
public:
    std::map<std::string, Service, NoCaseLess> table;
    bool changed = false;
};

}  // namespace sim
