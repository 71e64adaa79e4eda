#pragma once
// Register presets poked into an opened bench hub, and XDATA reads made to fail at a chosen address.
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "sim/Faults.h"
#include "tests/hubservices/otp/OtpProgramBench.h"

namespace hf2test {

struct Poke {
    uint16_t at;
    Bytes bytes;
};
using Pokes = std::vector<Poke>;

inline void Apply(const BenchHub& h, const Pokes& pokes) {
    for (const Poke& p : pokes) std::copy(p.bytes.begin(), p.bytes.end(), HubModel(h).Xdata().begin() + p.at);
}

// The same pokes as register presets of a bench hub, in force from power-on and after every reset.
inline void PresetRegisters(nlohmann::json& j, const char* model, const Pokes& pokes) {
    auto& regs = j["hubs"][model]["registers"];
    for (const Poke& p : pokes)
        for (size_t i = 0; i < p.bytes.size(); ++i) {
            char at[8];
            std::snprintf(at, sizeof at, "0x%04X", static_cast<unsigned>(p.at + i));
            regs[at] = p.bytes[i];
        }
}

// "AB" -> 41 00 42 00.
inline Bytes Utf16(const std::string& text) {
    Bytes out;
    for (char c : text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
    }
    return out;
}
// The string descriptor of text: L 03 and the characters as UTF-16LE.
inline Bytes Desc(const std::string& text) {
    Bytes out{static_cast<uint8_t>(2 * text.size() + 2), 0x03};
    const Bytes chars = Utf16(text);
    out.insert(out.end(), chars.begin(), chars.end());
    return out;
}

// XDATA addresses of the vendor reads (request 04) this hub got from transcript line first on.
inline std::vector<uint16_t> XdataReadsSince(const BenchHub& h, size_t first) {
    std::vector<uint16_t> out;
    const auto& lines = sim::Current().transcript.lines;
    const std::string prefix = std::string("ctl ") + h.model + " ";
    for (size_t i = first; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) != 0) continue;
        std::istringstream in(lines[i].substr(prefix.size()));
        std::string type, request, lo, hi;
        in >> type >> request >> lo >> hi;
        if (!(std::stoul(type, nullptr, 16) & 0x80) || request != "04") continue;
        out.push_back(static_cast<uint16_t>(std::stoul(hi, nullptr, 16) << 8 | std::stoul(lo, nullptr, 16)));
    }
    return out;
}

// Runs body once to see which reads it makes, then arms a failure for its first read at address;
// false when body never reads there.
template <typename Body>
bool FailFirstReadAt(const BenchHub& h, uint16_t address, Body body) {
    const size_t mark = sim::Current().transcript.lines.size();
    body();
    const std::vector<uint16_t> reads = XdataReadsSince(h, mark);
    for (size_t i = 0; i < reads.size(); ++i) {
        if (reads[i] != address) continue;
        sim::Current().faults.Add(sim::FailCall(std::string("ctl:04@") + h.model, 31, static_cast<int>(i) + 1));
        return true;
    }
    const auto& lines = sim::Current().transcript.lines;
    std::string seen;
    for (size_t i = mark; i < lines.size(); ++i) seen += lines[i] + "\n";
    ADD_FAILURE() << "no read at " << address << " among:\n" << seen;
    return false;
}

}  // namespace hf2test
