#pragma once
// The default bench's filter hub for the programming engine: the hub found by enumeration, bench
// files written before the machine loads, and the filter requests read back as SPI commands,
// register writes and command words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubaccess/VsmBench.h"

namespace hf2test {

using Bytes = std::vector<uint8_t>;

// Runs body in a child with the log open on the filter bench. bench(dir) may add files to the bench
// directory (memories, a patched bench.json) before the machine loads it; setup changes the machine
// after it loaded; files(dir) writes into the working directory.
inline LogRun OnVsmBench(const std::function<void()>& body, const std::function<void(TempDir&)>& files = {},
                         const std::function<void(sim::Machine&)>& setup = {},
                         const std::function<void(const std::string&)>& bench = {}) {
    TempDir benchDir;
    sim::WriteDefaultBench(benchDir.path());
    if (bench) bench(benchDir.path());
    return RunWithLog(
        body,
        [&](sim::Machine& m) {
            LoadVsmBench(benchDir.path(), m);
            if (setup) setup(m);
        },
        files);
}

// The filter hub's index after an enumeration of the bench.
inline uint8_t VsmHubIndex() {
    HubRecord* table = nullptr;
    CHubClassVirtual* hubs = GetHubInstance();
    const uint32_t n = hubs->EnumerateHubs(&table);
    const std::string path = HubDevicePath(sim::Current(), kVsmHub);
    for (uint32_t i = 0; i < n; ++i)
        if (path == hubs->GetHubRecord(static_cast<uint8_t>(i))->szDevicePath) return static_cast<uint8_t>(i);
    ADD_FAILURE() << "the filter hub was not enumerated";
    return 0;
}

inline std::string WorkFile(const std::string& name) { return GetWorkingDirectory() + "\\" + name; }

inline void WriteBytes(const std::string& hostPath, const Bytes& bytes) {
    WriteText(hostPath, std::string(bytes.begin(), bytes.end()));
}

// One filter request from the transcript.
struct VsmRequest {
    Bytes setup, data;
    bool ok = false;
};

inline Bytes ParseHex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string b;
    while (in >> b) out.push_back(static_cast<uint8_t>(std::stoul(b, nullptr, 16)));
    return out;
}

inline std::vector<VsmRequest> VsmRequests(size_t from = 0) {
    std::vector<VsmRequest> out;
    for (const std::string& line : VsmLines(from)) {
        VsmRequest r;
        const size_t arrow = line.find(" -> ");
        const size_t bar = line.find(" | ");
        r.setup = ParseHex(line.substr(0, bar != std::string::npos ? bar : arrow));
        if (bar != std::string::npos) r.data = ParseHex(line.substr(bar + 3, arrow - bar - 3));
        r.ok = line.compare(arrow, 7, " -> ok ") == 0;
        out.push_back(std::move(r));
    }
    return out;
}

inline bool RamWriteAtZero(const VsmRequest& r) {
    return r.setup.size() == 8 && r.setup[0] == 0x40 && r.setup[1] == 0x02 && r.setup[2] == 0 && r.setup[3] == 0 &&
           r.setup[4] == 0 && r.setup[5] == 0;
}

// The SPI commands carried in transfer blocks: opcode, address (when the opcode takes one) and the
// length of the data written or read.
struct SpiOp {
    uint8_t op = 0;
    uint32_t address = 0;
    uint16_t dataLength = 0;
};

inline std::vector<SpiOp> SpiOps(size_t from = 0) {
    std::vector<SpiOp> out;
    for (const VsmRequest& r : VsmRequests(from)) {
        const Bytes& d = r.data;
        if (!RamWriteAtZero(r) || d.size() < 12 || d[0] > 1 || d[1] == 0 || d[1] > 8) continue;
        const uint16_t len = static_cast<uint16_t>((d[10] << 8) | d[11]);
        if (d.size() != (d[0] == 1 ? 12u : 12u + len)) continue;
        SpiOp op{d[2], 0, len};
        if (d[1] >= 4) op.address = (uint32_t{d[3]} << 16) | (uint32_t{d[4]} << 8) | d[5];
        out.push_back(op);
    }
    return out;
}

inline std::vector<SpiOp> SpiOpsOf(uint8_t opcode, size_t from = 0) {
    std::vector<SpiOp> out;
    for (const SpiOp& op : SpiOps(from))
        if (op.op == opcode) out.push_back(op);
    return out;
}

// The bytes fast-read before the first operation op, and after the last one.
struct ReadsAround {
    uint32_t before = 0, after = 0;
};
inline ReadsAround FastReadsAround(uint8_t op) {
    const auto ops = SpiOps();
    size_t first = ops.size(), last = 0;
    for (size_t i = 0; i < ops.size(); ++i)
        if (ops[i].op == op) {
            first = std::min(first, i);
            last = i;
        }
    ReadsAround r;
    for (size_t i = 0; i < ops.size(); ++i)
        if (ops[i].op == 0x0B && i < first)
            r.before += ops[i].dataLength;
        else if (ops[i].op == 0x0B && i > last && last >= first)
            r.after += ops[i].dataLength;
    return r;
}

// Register writes made with register-access blocks: "<address> <bytes>" such as "084C 8B 06".
inline std::vector<std::string> RegisterWrites(size_t from = 0) {
    std::vector<std::string> out;
    for (const VsmRequest& r : VsmRequests(from)) {
        const Bytes& d = r.data;
        if (!RamWriteAtZero(r) || d.size() < 5 || d[0] != 0 || d[1] == 0 || d.size() != 4u + d[1]) continue;
        char head[8];
        std::snprintf(head, sizeof head, "%02X%02X", d[2], d[3]);
        std::string line = head;
        for (size_t i = 4; i < d.size(); ++i) {
            std::snprintf(head, sizeof head, " %02X", d[i]);
            line += head;
        }
        out.push_back(line);
    }
    return out;
}

// The command codes written as command word 0.
inline std::vector<uint16_t> CommandWords(size_t from = 0) {
    std::vector<uint16_t> out;
    for (const VsmRequest& r : VsmRequests(from))
        if (r.setup.size() == 8 && r.setup[0] == 0x40 && r.setup[1] == 0x00 && r.setup[4] == 0 && r.setup[5] == 0)
            out.push_back(static_cast<uint16_t>((r.setup[2] << 8) | r.setup[3]));
    return out;
}

inline size_t CountOf(const std::vector<uint16_t>& v, uint16_t code) {
    return static_cast<size_t>(std::count(v.begin(), v.end(), code));
}

inline size_t CountIn(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A configuration block: "CFGB", the count, then entries of kind, 11-bit length (header
// included) and data.
inline Bytes ConfigBlock(const std::vector<Bytes>& entryData, const char* signature = "CFGB") {
    Bytes b(signature, signature + 4);
    b.push_back(static_cast<uint8_t>(entryData.size()));
    uint8_t kind = 1;
    for (const Bytes& d : entryData) {
        const size_t len = d.size() + 3;
        b.push_back(kind++);
        b.push_back(static_cast<uint8_t>((len >> 8) & 0x07));
        b.push_back(static_cast<uint8_t>(len & 0xFF));
        b.insert(b.end(), d.begin(), d.end());
    }
    return b;
}

// A block of two entries (five bytes, one byte): 17 bytes.
inline const Bytes kTwoEntryBlock = ConfigBlock({{0x11, 0x22, 0x33, 0x44, 0x55}, {0x66}});

// A file of the work directory written with these bytes before the run (name "a.cfg" unless given).
inline std::function<void(TempDir&)> CfgFile(const Bytes& b, const char* name = "a.cfg") {
    return [b, name](TempDir& d) { WriteBytes(d.File(name), b); };
}

// n bytes that step by step from seed, wrapping at 256: no two neighbours alike.
inline Bytes Pattern(size_t n, uint8_t seed, size_t step) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * step + seed) & 0xFF);
    return b;
}

// The simulated hub's flash bytes from from up to to.
inline Bytes FlashBytes(uint32_t from, uint32_t to) {
    const auto m = VsmModel().Flash().Memory();
    return Bytes(m.begin() + from, m.begin() + to);
}

}  // namespace hf2test
