#pragma once
// A user's installation for the driver tools: <root>\bin is the working directory, <root>\Drivers
// holds dummy tool files, and runs of the installers in a child with the log open.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/win32.h"
#include "sim/Machine.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/support/TestSupport.h"

namespace hf2test {

inline const std::vector<std::string>& AllDriverToolFiles() {
    static const std::vector<std::string> files = {
        "Drivers/HFC_WINUSB_Driver/HubUsbPackage.INF",
        "Drivers/HFC_WINUSB_Driver/x86/dpinst.exe",
        "Drivers/HFC_WINUSB_Driver/amd64/dpinst.exe",
        "Drivers/HFC_WINUSB_Driver/ia64/dpinst.exe",
        "Drivers/dpinst.exe",
        "Drivers/VsmFilter/register_vsm_filter.bat",
        "Drivers/VsmFilter/ClassFilterTool.exe",
        "Drivers/VsmFilter/32/ClassFilterTool.exe",
        "Drivers/VsmFilter/64/ClassFilterTool.exe",
        "Drivers/VsmFilter/32/devcon.exe",
        "Drivers/VsmFilter/64/devcon.exe",
    };
    return files;
}

class Installation {
public:
    explicit Installation(const std::vector<std::string>& toolFiles = AllDriverToolFiles()) {
        std::filesystem::create_directories(bin());
        for (const auto& f : toolFiles) {
            std::filesystem::create_directories(std::filesystem::path(root_.File(f)).parent_path());
            WriteText(root_.File(f), "dummy");
        }
    }
    std::string bin() const { return root_.File("bin"); }
    // The root in the program's Windows form, followed by rel ("Drivers\\x" or empty).
    std::string Win(const std::string& rel = "") const {
        std::string w = "C:" + root_.path();
        for (char& c : w)
            if (c == '/') c = '\\';
        return rel.empty() ? w : w + "\\" + rel;
    }
    void Remove(const std::string& rel) { std::filesystem::remove(root_.File(rel)); }

private:
    TempDir root_;
};

struct DriverRun {
    ChildResult child;
    std::string log;
};

// Runs body in a child working in the installation's bin folder, the log open.
inline DriverRun RunInInstallation(const Installation& inst, const std::function<void()>& body,
                                   const std::function<void(sim::Machine&)>& setup = {}) {
    DriverRun r;
    std::filesystem::remove(inst.bin() + "/HF2.log");
    r.child = RunInChild(
        [&] {
            OpenLogFile();
            body();
        },
        inst.bin(),
        [&](sim::Machine& m) {
            m.clock.SetStart({2024, 1, 2, 3, 4, 5, 0});
            if (setup) setup(m);
        });
    r.log = ReadText(inst.bin() + "/HF2.log");
    return r;
}

// One tool call as "verb|program|parameters|directory|show|started", for whole-list comparisons.
inline std::vector<std::string> RecordedCalls() {
    std::vector<std::string> out;
    for (const auto& c : sim::Current().tools.calls)
        out.push_back(c.call.verb + "|" + c.call.program + "|" + c.call.parameters + "|" + c.call.directory + "|" +
                      std::to_string(c.call.show) + "|" + (c.started ? "started" : "not started"));
    return out;
}

inline constexpr const char* kUsbClassKeyPath =
    "HKLM\\System\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
inline constexpr const char* kFilterFile = "C:\\Windows\\System32\\drivers\\VoveZodOveded.sys";

}  // namespace hf2test
