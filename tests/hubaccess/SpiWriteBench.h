#pragma once
// One hub with an SPI flash behind its controller, and the pass-through commands that reached it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/Machine.h"
#include "sim/flash/FlashParts.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "tests/hubaccess/HceBench.h"
#include "tests/hubaccess/LogProbe.h"

namespace hf2test {

inline constexpr size_t kFlash512K = 512 * 1024;

inline sim::HubConfig SpiHubConfig(const std::string& flash, uint8_t chipType = 2, uint16_t firmware = 289) {
    sim::HubConfig c = chipType == 4 ? HceHubConfig("QHB3198", 4, 3) : HceHubConfig("QHB6398", chipType);
    c.flash = flash;
    c.info.firmware = firmware;
    return c;
}

// As AddHceHub, with the flash's content given (empty: blank).
inline void AddSpiHub(sim::Machine& m, const sim::HubConfig& config, std::vector<uint8_t> flash = {}) {
    sim::HubMemories mem;
    mem.flash = std::move(flash);
    AddHceHub(m, config, std::move(mem));
}

inline size_t FlashSize(const std::string& part) { return sim::FindFlashPart(part)->size; }

// A flash image the hub boots its firmware from: tagged at 0xFFFA.
inline std::vector<uint8_t> BootableFlash(size_t size) {
    std::vector<uint8_t> f(size, 0x5A);
    f[0xFFFA] = '2';
    f[0xFFFB] = 'D';
    f[0xFFFC] = 'F';
    f[0xFFFD] = 'U';
    return f;
}

// Bytes no two neighbours of which repeat, with zeros enough that every bit gets programmed.
inline std::vector<uint8_t> TestImage(size_t length, size_t buffer = 0) {
    std::vector<uint8_t> image(std::max(length, buffer), 0xCC);
    uint32_t x = 0x2545F491;
    for (size_t i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        image[i] = static_cast<uint8_t>(x >> 16);
    }
    return image;
}

// Enumerates and opens hub 0, then runs body on it.
inline LogRun OnSpiHub(const sim::HubConfig& config, const std::function<void(CHubClassVirtual&, HubRecord*)>& body,
                       std::vector<uint8_t> flash = {}, const std::function<void(sim::Machine&)>& extra = {}) {
    return RunWithLog(
        [&] {
            CHubClassVirtual* hubs = GetHubInstance();
            HubRecord* table = nullptr;
            ASSERT_EQ(hubs->EnumerateHubs(&table), 1u);
            ASSERT_TRUE(hubs->TlvnUsbOpen(0));
            body(*hubs, hubs->GetHubRecord(0));
        },
        [&](sim::Machine& m) {
            AddSpiHub(m, config, flash);
            if (extra) extra(m);
        });
}

// One transaction the pass-through carried: the bytes sent and the announced length.
struct SpiCommand {
    std::vector<uint8_t> bytes;
    unsigned total = 0;
    bool ok = false;
};

inline std::vector<uint8_t> ParseHex(const std::string& text) {
    std::vector<uint8_t> out;
    std::istringstream in(text);
    std::string tok;
    while (in >> tok) out.push_back(static_cast<uint8_t>(std::stoul(tok, nullptr, 16)));
    return out;
}

// The request 0x61 transfers of the transcript from line `from` on.
inline std::vector<SpiCommand> SpiCommands(size_t from = 0, const std::string& id = "hub") {
    const std::string prefix = "ctl " + id + " 41 61 ";
    std::vector<SpiCommand> out;
    const auto& lines = sim::Current().transcript.lines;
    for (size_t i = from; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.rfind(prefix, 0) != 0) continue;
        const auto setup = ParseHex(l.substr(prefix.size() - 6, 8 * 3));
        SpiCommand c;
        c.total = setup[2] | (setup[3] << 8);
        const size_t bar = l.find(" | "), arrow = l.find(" -> ");
        if (bar != std::string::npos && arrow != std::string::npos)
            c.bytes = ParseHex(l.substr(bar + 3, arrow - bar - 3));
        c.ok = l.find(" -> ok") != std::string::npos;
        out.push_back(std::move(c));
    }
    return out;
}

// The commands other than status reads, each as hex text, in order.
inline std::vector<std::string> SpiCommandTexts(const std::vector<SpiCommand>& commands, size_t maxBytes = 6) {
    std::vector<std::string> out;
    for (const auto& c : commands) {
        if (!c.bytes.empty() && c.bytes[0] == 0x05) continue;
        std::string s;
        for (size_t i = 0; i < c.bytes.size() && i < maxBytes; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, i ? " %02X" : "%02X", c.bytes[i]);
            s += b;
        }
        out.push_back(s);
    }
    return out;
}

// Whether one of the commands is text; the result lists the commands, so a failed check shows them.
inline ::testing::AssertionResult HasCommand(const std::vector<std::string>& texts, const std::string& text) {
    bool found = false;
    for (const auto& t : texts) found = found || t == text;
    auto result = found ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
    result << "the commands, looking for \"" << text << "\":";
    for (const auto& t : texts) result << "\n  " << t;
    return result;
}

// Lines of the transcript that match a prefix, counted from line `from` on.
inline size_t CountLines(const std::string& prefix, size_t from = 0) {
    size_t n = 0;
    const auto& lines = sim::Current().transcript.lines;
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) ++n;
    return n;
}

}  // namespace hf2test
