#pragma once
// A bench with one Ethernet adapter, its memories as a case gives them, and the driver loaded on
// the machine's kernel when the program first opens its control device; each case runs in a
// child with the log open, enumerates and opens the adapter as the command handler does.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/Bench.h"
#include "sim/Machine.h"
#include "sim/kernel/ProcessKernel.h"
#include "src/HF2/QEN1200/LanContext.h"
#include "tests/hubaccess/LogProbe.h"

namespace hf2test {

constexpr char kLanModel[] = "qen1207";  // the default bench's adapter, whatever chip it is given

struct LanBench {
    uint16_t chip = 0x1200;
    uint32_t eeprom = 512;             // 0 (none), 256 or 512
    std::vector<uint8_t> eepromBytes;  // empty: blank (0xFF)
    std::vector<uint8_t> otpBytes;     // empty: blank (0)
    std::string drvCmdMode = "2";
};

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteLanBench(const std::string& dir, const LanBench& b) {
    sim::WriteDefaultBench(dir);
    nlohmann::json j;
    {
        std::ifstream in(dir + "/bench.json");
        in >> j;
    }
    auto& adapter = j["ethernet"][kLanModel];
    char chip[8];
    std::snprintf(chip, sizeof chip, "0x%04X", b.chip);
    adapter["chipId"] = chip;
    adapter["eeprom"] = b.eeprom;
    adapter["keywords"]["DrvCmdMode"] = b.drvCmdMode;
    std::ofstream(dir + "/bench.json") << j.dump(2);
    if (!b.eepromBytes.empty()) WriteBytes(dir + "/" + kLanModel + ".eeprom.bin", b.eepromBytes);
    if (!b.otpBytes.empty()) WriteBytes(dir + "/" + kLanModel + ".otp.bin", b.otpBytes);
}

// Runs body in a child on the bench; files puts the case's input files into the working directory.
inline LogRun RunOnLanBench(const LanBench& b, const std::function<void()>& body,
                            const std::function<void(TempDir&)>& files = {}) {
    TempDir bench;
    WriteLanBench(bench.path(), b);
    return RunWithLog(
        [&] {
            sim::kernel::SetDriverImage(QEN_DRIVER_PATH);
            body();
        },
        [&](sim::Machine& m) { sim::LoadBench(bench.path(), m); }, files);
}

inline sim::QenDevice& LanAdapter() { return *sim::Current().ethernet.Find(kLanModel); }
inline std::vector<uint8_t> EepromNow() {
    auto b = LanAdapter().EepromPart().Bytes();
    return {b.begin(), b.end()};
}
inline std::vector<uint8_t> OtpNow() {
    auto b = LanAdapter().OtpPart().Bytes();
    return {b.begin(), b.end()};
}

// Enumerates and opens adapter 0 as the command handler does before a programming step.
inline void OpenTheAdapter() {
    std::vector<std::string> lines;
    get_qen1200_devices(g_LanContext, lines);
    ASSERT_EQ(lines.size(), 1u) << "record 0's last error " << g_LanContext.adapters[0].lastError;
    ASSERT_TRUE(TlvnLANOpen(g_LanContext, 0));
}

}  // namespace hf2test
