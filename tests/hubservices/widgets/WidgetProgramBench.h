#pragma once
// Widget values converted on an opened bench hub, and what the conversion left: its result, the
// hub's last error, "bConfig.cfg" and the writer member.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubservices/otp/OtpBinWriter.h"
#include "tests/hubservices/widgets/WidgetBench.h"

namespace hf2test {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Conversion {
    bool ok = false;
    uint32_t lastError = 0;
    bool fileWritten = false;
    Bytes block;  // "bConfig.cfg" in the working directory
    bool writerEmpty = false;
};

inline void Split(const Pairs& pairs, std::vector<std::string>& names, std::vector<std::string>& values) {
    for (const auto& [n, v] : pairs) {
        names.push_back(n);
        values.push_back(v);
    }
}

inline Bytes FileBytes(const std::string& path) {
    const std::string text = ReadText(path);
    return Bytes(text.begin(), text.end());
}

// Runs program_json_values on the opened hub; convertOnly chooses the road.
inline Conversion ConvertOn(uint8_t index, const Pairs& pairs, bool convertOnly = true) {
    std::vector<std::string> names, values;
    Split(pairs, names, values);
    g_CmdFlags.convertOnly = convertOnly ? 1 : 0;
    Conversion c;
    c.ok = GetL3Services().program_json_values(index, names, values);
    c.lastError = GetHubInstance()->GetHubRecord(index)->dwLastError;
    c.fileWritten = Exists("bConfig.cfg");
    if (c.fileWritten) c.block = FileBytes("bConfig.cfg");
    c.writerEmpty = GetL3Services().m_pBinWriter == nullptr;
    return c;
}

// Opens the bench hub, applies the register presets and converts the pairs.
inline Conversion Convert(const BenchHub& h, const Pairs& pairs, const Pokes& pokes = {}) {
    const uint8_t index = OpenBenchHub(h);
    EXPECT_NE(index, 255);
    if (index == 255) return {};
    Apply(h, pokes);
    return ConvertOn(index, pairs);
}

// The hub's information as the program keeps it: its flags byte says the firmware runs from SPI.
inline uint8_t MarkRunsFromSpi(uint8_t index) {
    GetHubInstance()->GetHubRecord(index)->abHubInfo[5] = 1;
    return index;
}

// The default block file in the working directory.
inline void WriteDefaultBlock(const Bytes& block) {
    std::filesystem::create_directory("DefaultBin");
    WriteText("DefaultBin/QHB31X8_SSDisable_V1.06.bin", std::string(block.begin(), block.end()));
}

}  // namespace hf2test
