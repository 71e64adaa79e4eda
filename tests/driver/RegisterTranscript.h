#pragma once
// The adapter's control transfers as the transcript shows them: register requests with their
// values, and the MII cycles they start.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "ethernet/qen1200/windows/ndis6/device/Registers.h"
#include "tests/driver/QenAdapterRun.h"

namespace drivertest {

struct Request {
    unsigned type = 0, request = 0, index = 0;
    bool hasValue = false;
    uint32_t value = 0;
    std::string outcome;
};

inline std::vector<Request> Requests(const QenAdapterRun& run, size_t from) {
    std::vector<Request> out;
    for (const auto& line : run.Transfers(from)) {
        unsigned b[8];
        if (std::sscanf(line.c_str(), "%X %X %X %X %X %X %X %X", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6],
                        &b[7]) != 8)
            continue;
        Request r;
        r.type = b[0];
        r.request = b[1];
        r.index = b[4] | b[5] << 8;
        const auto bar = line.find(" | ");
        unsigned d[4];
        if (bar != std::string::npos &&
            std::sscanf(line.c_str() + bar + 3, "%X %X %X %X", &d[0], &d[1], &d[2], &d[3]) == 4) {
            r.hasValue = true;
            r.value = d[0] | d[1] << 8 | d[2] << 16 | uint32_t{d[3]} << 24;
        }
        r.outcome = line.substr(line.find("-> ") + 3);
        out.push_back(r);
    }
    return out;
}

// The MII cycles started, as (phy, register, write, data written).
struct Cycle {
    unsigned phy, reg;
    bool write;
    unsigned data;
    bool operator==(const Cycle&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Cycle& c) {
    return os << (c.write ? "W" : "R") << " phy " << c.phy << " reg " << c.reg << " = 0x" << std::hex << c.data
              << std::dec;
}
inline std::vector<Cycle> Cycles(const QenAdapterRun& run, size_t from) {
    std::vector<Cycle> out;
    uint32_t data = 0;
    for (const auto& r : Requests(run, from)) {
        if (r.request != 0xA0) continue;
        if (r.index == REG_MII_DATA) data = r.value;
        if (r.index == REG_MII_ACCESS)
            out.push_back({.phy = (r.value >> 11) & 0x1F,
                           .reg = (r.value >> 6) & 0x1F,
                           .write = (r.value & 2) != 0,
                           .data = (r.value & 2) ? data & 0xFFFF : 0});
    }
    return out;
}

// The register requests as "W 040=00000400" and "R 040", in order.
inline std::vector<std::string> RegisterOps(const QenAdapterRun& run, size_t from) {
    std::vector<std::string> out;
    for (const auto& r : Requests(run, from)) {
        char b[32];
        if (r.request == 0xA0)
            std::snprintf(b, sizeof b, "W %03X=%08X", r.index, r.value);
        else if (r.request == 0xA1)
            std::snprintf(b, sizeof b, "R %03X", r.index);
        else
            continue;
        out.push_back(b);
    }
    return out;
}

// The register writes to one address from index from on.
inline std::vector<uint32_t> WritesTo(const QenAdapterRun& run, size_t from, unsigned address) {
    std::vector<uint32_t> out;
    for (const auto& r : Requests(run, from))
        if (r.request == 0xA0 && r.index == address) out.push_back(r.value);
    return out;
}

// Every control transfer from the nth on fails (three in a row: a register access's three
// attempts), as a device that stops answering at that step.
inline void FailTransfersFrom(QenAdapterRun& run, int nth) {
    for (int i = 0; i < 3; ++i) run.machine.faults.Add(sim::FailCall("qen:ctl", 0, nth + i));
}

}  // namespace drivertest
