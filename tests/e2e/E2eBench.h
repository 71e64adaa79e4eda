#pragma once
// A user's folder for end-to-end runs: <root>/bin is the working directory, <root>/bench the bench
// (the embedded default, changed by the test), <root>/Drivers the driver tools when asked for.
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/bench/Bench.h"
#include "tests/e2e/BoundedRun.h"
#include "tests/support/TestSupport.h"

namespace hf2test {

class E2eBench {
public:
    E2eBench() : json(nlohmann::json::parse(sim::DefaultBenchJson())) {
        std::filesystem::create_directories(Bin());
        std::filesystem::create_directories(BenchDir());
        json["clock"]["start"] = "2024-01-02 03:04:05";
        json["console"]["mode"] = "pipe";
        json["console"]["keysFromStdin"] = false;
    }
    std::string Bin() const { return root_.File("bin"); }
    std::string BenchDir() const { return root_.File("bench"); }
    std::string File(const std::string& rel) const { return root_.File(rel); }
    void AddFile(const std::string& rel, const std::string& text = "dummy") {
        std::filesystem::create_directories(std::filesystem::path(root_.File(rel)).parent_path());
        WriteText(root_.File(rel), text);
    }
    void AddDriverTools() {
        for (const char* f : {"Drivers/HFC_WINUSB_Driver/HubUsbPackage.INF",
                              "Drivers/HFC_WINUSB_Driver/amd64/dpinst.exe", "Drivers/VsmFilter/register_vsm_filter.bat",
                              "Drivers/VsmFilter/64/ClassFilterTool.exe", "Drivers/VsmFilter/64/devcon.exe"})
            AddFile(f);
    }
    RunResult Run(const std::vector<std::string>& args) {
        WriteText(root_.File("bench/bench.json"), json.dump(2));
        return RunHf2main(args, Bin(), BenchDir());
    }
    // The same with a bound on real time, for runs that could wait for ever: such a run is killed and
    // says so. Standard error goes with the output.
    BoundedRunResult RunBounded(const std::vector<std::string>& args,
                                std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        WriteText(root_.File("bench/bench.json"), json.dump(2));
        return RunHf2mainBounded(args, Bin(), BenchDir(), bound);
    }
    std::string Log() const { return ReadText(root_.File("bin/HF2.log")); }
    bool HasLog() const { return Exists(root_.File("bin/HF2.log")); }
    std::string Transcript() const { return ReadText(root_.File("bench/transcript.txt")); }

    nlohmann::json json;

private:
    TempDir root_;
};

// What a piece of the program prints, taken in a child: for expected texts built from the help printers.
inline std::string OutputOf(const std::function<void()>& print) { return RunInChild(print).out; }

}  // namespace hf2test
