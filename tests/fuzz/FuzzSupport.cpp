/*
 * Builds one simulated machine per process in a temporary folder, then gives harnesses ways to
 * pass it input files and to list, open and reset between runs. StartMachine comes first: it
 * changes the working directory that InputFile writes into and installs the machine whose
 * transcript and faults ForgetRun clears. The hub calls list afresh through the shared service
 * object before they use its hub count and indexes.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/win32/win32.h"
#include "sim/Bench.h"
#include "sim/Machine.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/L3Services.h"

namespace hf2fuzz {

namespace fs = std::filesystem;

namespace {

std::string g_dir;

fs::path Scratch() {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "hf2fuzz.XXXXXX").string();
    // mkdtemp replaces the six X characters in pattern itself, so the string returned below names
    // the folder just made.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no scratch folder");
    return pattern;
}

// Sets the model's road, then searches the whole usb tree, since a node may sit at any depth. Only
// nodes that already carry a "present" key are switched on; the others stay as they are.
void PutModelOnWinUsb(nlohmann::json& j, const std::string& model) {
    j["hubs"][model]["road"] = "winusb";
    std::function<void(nlohmann::json&)> walk = [&](nlohmann::json& node) {
        if (node.is_object()) {
            if (node.value("model", "") == model && node.contains("present")) node["present"] = true;
            for (auto& [k, v] : node.items()) walk(v);
        } else if (node.is_array()) {
            for (auto& v : node) walk(v);
        }
    };
    walk(j["usb"]);
}

}  // namespace

void StartMachine(const MachineOptions& options) {
    // A filled g_dir marks the machine as started, so the options of later calls have no effect.
    if (!g_dir.empty()) return;
    const fs::path dir = Scratch();
    g_dir = dir.string();
    // The folder goes when the process ends, however often the fuzzer restarts it.
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(g_dir, ec);
    });
    const fs::path bench = dir / "bench";
    fs::create_directories(bench);
    nlohmann::json j = nlohmann::json::parse(sim::DefaultBenchJson());
    j["clock"]["start"] = "2024-01-02 03:04:05";
    j["console"]["mode"] = "pipe";
    j["console"]["keysFromStdin"] = false;
    if (options.qhb3298OnWinUsb) PutModelOnWinUsb(j, "qhb3298");
    std::ofstream(bench / "bench.json") << j.dump(2);
    auto m = std::make_unique<sim::Machine>();
    sim::LoadBench(bench.string(), *m);
    m->benchDir.clear();  // nothing is written back
    sim::Install(std::move(m));
    fs::current_path(dir);
    g_CmdFlags.logOff = 1;
    // The readers print; libFuzzer reports on standard error.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        // Text still buffered must leave before the descriptor is swapped, or it would go to the
        // null device.
        std::fflush(stdout);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
}

const char* InputFile(const std::string& name, const uint8_t* data, size_t size) {
    // The returned pointer refers to this static string and holds only until the next call.
    static std::string path;
    path = ".\\" + name;
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path.c_str();
}

int OpenHub(uint16_t productId, bool installFilter) {
    Sleep(20000);
    L3Services& s = GetL3Services();
    std::vector<std::string> listed;
    s.get_usb_hubs(listed);
    // The first hub with the product ID decides: if its open fails the result is -1, and later
    // matches are not tried.
    for (uint32_t i = 0; i < s.hubCount && i < static_cast<uint32_t>(kMaxHubs); ++i)
        if (GetHubInstance()->GetHubRecord(static_cast<uint8_t>(i))->wProductId == productId)
            return s.TlvnUsbOpen(i, installFilter, 0) ? static_cast<int>(i) : -1;
    return -1;
}

int ListAndOpenEveryHub() {
    L3Services& s = GetL3Services();
    std::vector<std::string> listed;
    s.get_usb_hubs(listed);
    int opened = 0;
    for (uint32_t i = 0; i < s.hubCount && i < static_cast<uint32_t>(kMaxHubs); ++i) {
        if (s.TlvnUsbOpen(i, false, 0)) ++opened;
        // Runs after a failed open too.
        s.TlvnUsbClose(i);
    }
    return opened;
}

void ForgetRun() {
    auto& m = sim::Current();
    m.transcript.lines.clear();
    m.faults.Clear();
}

}  // namespace hf2fuzz
