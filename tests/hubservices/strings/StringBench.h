#pragma once
// Opened bench hubs with string areas preset, and the edits a builder made, for comparison.
#include <cstdio>
#include <string>
#include <vector>

#include "src/HF2/hubmodel/HubFamilyTables.h"
#include "src/HF2/hubservices/otp/OtpConfigRecord.h"
#include "src/HF2/hubservices/strings/StringAreas.h"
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
inline StringEdit WriteEdit(uint16_t address, const Bytes& data) { return {address, 0, data}; }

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

// Old strings of every group the bench hub's family has, as its register presets: "Maker", "Hub",
// "0001" in place, with the USB 3 table and the hub-controller descriptors.
inline const char* const kOldStrings[3] = {"Maker", "Hub", "0001"};

inline Pokes OldStrings(int family) {
    const auto& kOld = kOldStrings;
    Pokes p{{0x3008, {0x01}}};
    if (family == kHubFamilyQhb6390) {
        p.push_back({0x3013, {5, 3, 4}});
        p.push_back({0x3016, Utf16(std::string(kOld[0]) + kOld[1] + kOld[2])});
    } else {
        p.push_back({0x3013, {1, 2, 3}});
        p.push_back({0x426D, Hex("01 07 00 0C 43 29 01 08 00 08 43 35 01 09 00 0A 43 3D")});
        p.push_back({0x4329, Join({Desc(kOld[0]), Desc(kOld[1]), Desc(kOld[2])})});
        const uint16_t table = StringAreas::Usb3SizeRegister(static_cast<uint32_t>(family), 0);
        p.push_back({table, Hex("0C 00 00 01 08 00 0C 01 0A 00 14 01")});
        const uint8_t first = StringAreas::Usb3StringIndex(static_cast<uint32_t>(family), 0);
        p.push_back({0x444E, {first, static_cast<uint8_t>(first + 1), static_cast<uint8_t>(first + 2)}});
        p.push_back({0x4500, Desc(kOld[0])});
        p.push_back({0x450C, Desc(kOld[1])});
        p.push_back({0x4514, Desc(kOld[2])});
    }
    p.push_back({0x4194, Join({Hex("04 03 09 04"), Desc(kOld[0]), Desc(kOld[1]), Desc(kOld[2])})});
    p.push_back({StringAreas::HceIndexRegister(static_cast<uint32_t>(family), 0), {1, 2, 3}});
    return p;
}

// The bench's QHB32XX hub on the WinUSB road.
inline constexpr BenchHub kQhb3298Usb{"qhb3298", 0x3298};

// The bench patch that presets them (and puts the QHB32XX hub on the WinUSB road unless told not to).
inline JsonPatch OldStringPresets(const BenchHub& h, int family, bool winUsb = true) {
    return [h, family, winUsb](nlohmann::json& j) {
        if (family == kHubFamilyQhb32xx && winUsb) Qhb3298OnWinUsb(j);
        auto& regs = j["hubs"][h.model]["registers"];
        for (const Poke& p : OldStrings(family))
            for (size_t i = 0; i < p.bytes.size(); ++i) {
                char at[8];
                std::snprintf(at, sizeof at, "0x%04X", static_cast<unsigned>(p.at + i));
                regs[at] = p.bytes[i];
            }
    };
}

}  // namespace hf2test
