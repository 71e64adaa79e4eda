#pragma once
// Opened bench hubs with string areas preset, and the edits a builder made, for comparison.
#include <cstdio>
#include <string>
#include <vector>

#include "src/HF2/hubservices/otp/OtpConfigRecord.h"
#include "tests/hubservices/widgets/WidgetBench.h"

namespace hf2test {

struct StringEdit {
    uint16_t address;
    int mode;
    Bytes data;
    bool operator==(const StringEdit&) const = default;
};
inline void PrintTo(const StringEdit& e, std::ostream* os) {
    char head[24];
    std::snprintf(head, sizeof head, "{%04X m%d: ", e.address, e.mode);
    *os << head << ToHex(e.data) << "}";
}
inline StringEdit W(uint16_t address, const Bytes& data) { return {address, 0, data}; }

inline StringEdit EditOf(const OtpConfigRecord& r) { return {r.address, r.mode, Bytes(r.data, r.data + r.count)}; }
inline std::vector<StringEdit> EditsOf(const std::vector<OtpConfigRecord>& records, int count) {
    std::vector<StringEdit> out;
    for (int i = 0; i < count; ++i) out.push_back(EditOf(records[static_cast<size_t>(i)]));
    return out;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace hf2test
