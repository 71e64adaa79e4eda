#pragma once
// The default bench for the OTP programming tests: patched, with areas filled beforehand, and small
// helpers to open a hub through the service object and look at its model.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/Machine.h"
#include "sim/bench/Bench.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/L3Services.h"
#include "tests/hubservices/BlockCodec.h"
#include "tests/hubservices/ServiceBench.h"
#include "tests/support/TestSupport.h"

namespace hf2test {

// A WinUSB-road hub of the bench: model id and the product ID its hub reports.
struct BenchHub {
    const char* model;
    uint16_t pid;
};
inline constexpr BenchHub kQhb6398{"qhb6398", 0x6398};  // chip type 2, directory format 2
inline constexpr BenchHub kQhb3198{"qhb3198", 0x6198};  // chip type 4, directory format 4
inline constexpr BenchHub kQhb6396{"qhb6396", 0x6396};  // chip type 2, directory format 1
inline constexpr BenchHub kQhb3298{"qhb3298", 0x3298};  // chip type 5 (moved to the WinUSB road)

// Puts the chip-type-5 hub on the WinUSB road: its controller is there from power-on.
inline void Qhb3298OnWinUsb(nlohmann::json& j) {
    j["hubs"]["qhb3298"]["road"] = "winusb";
    std::function<void(nlohmann::json&)> walk = [&](nlohmann::json& node) {
        if (node.is_object()) {
            if (node.value("model", "") == "qhb3298" && node.contains("present")) node["present"] = true;
            for (auto& [k, v] : node.items()) walk(v);
        } else if (node.is_array()) {
            for (auto& v : node) walk(v);
        }
    };
    walk(j["usb"]);
}

inline std::function<void(sim::Machine&)> OtpBench(JsonPatch patch = {},
                                                   std::function<void(sim::Machine&)> after = {}) {
    return PatchedDefaultBench(std::move(patch), std::move(after));
}

inline sim::HubDevice& HubModel(const BenchHub& h) { return *sim::Current().hubs.Find(h.model); }

// Lists the hubs and opens the one of this product ID through the service object; 255 when not found.
inline uint8_t OpenBenchHub(const BenchHub& h) {
    L3Services& s = GetL3Services();
    std::vector<std::string> hubs;
    s.get_usb_hubs(hubs);
    for (uint32_t i = 0; i < s.hubCount; ++i) {
        if (GetHubInstance()->GetHubRecord(static_cast<uint8_t>(i))->wProductId != h.pid) continue;
        if (!s.TlvnUsbOpen(i, false, 0)) return 255;
        return static_cast<uint8_t>(i);
    }
    return 255;
}

// Lists the hubs once and opens these; 255 for one not found or not opened.
inline std::vector<uint8_t> OpenBenchHubs(const std::vector<BenchHub>& wanted) {
    L3Services& s = GetL3Services();
    std::vector<std::string> hubs;
    s.get_usb_hubs(hubs);
    std::vector<uint8_t> out;
    for (const BenchHub& h : wanted) {
        uint8_t found = 255;
        for (uint32_t i = 0; i < s.hubCount && found == 255; ++i)
            if (GetHubInstance()->GetHubRecord(static_cast<uint8_t>(i))->wProductId == h.pid &&
                s.TlvnUsbOpen(i, false, 0))
                found = static_cast<uint8_t>(i);
        out.push_back(found);
    }
    return out;
}

// Closes the hub, lets it come back from its reset and opens it again.
inline uint8_t ReopenAfterReset(const BenchHub& h, uint8_t index) {
    GetL3Services().TlvnUsbClose(index);
    Sleep(20000);
    return OpenBenchHub(h);
}

inline Bytes AreaBytes(const BenchHub& h, size_t offset, size_t n) {
    const auto otp = HubModel(h).Otp();
    return Bytes(otp.begin() + offset, otp.begin() + offset + n);
}

inline bool AreaBlank(const BenchHub& h) {
    for (uint8_t b : HubModel(h).Otp())
        if (b != 0) return false;
    return true;
}

// Transcript lines of this hub that start with the given setup bytes.
inline size_t Requests(const BenchHub& h, const std::string& setupStart) {
    const std::string prefix = std::string("ctl ") + h.model + " " + setupStart;
    size_t n = 0;
    for (const auto& l : sim::Current().transcript.lines)
        if (l.rfind(prefix, 0) == 0) ++n;
    return n;
}
// OTP write chunks at offset 0: one per attempt to write the area.
inline size_t AreaWrites(const BenchHub& h) { return Requests(h, "41 00 00 00"); }
inline size_t OtpWritesAny(const BenchHub& h) { return Requests(h, "41 00 "); }

// The worked example: write 12 34 at 0x3000, set 0x80 and clear 0x01 at 0x3006 (XOR 0xDB, 19 bytes).
inline Bytes WorkedBlock() {
    return Encode({{0x3000, 0, 0x12}, {0x3001, 0, 0x34}, {0x3006, 1, 0x80}, {0x3006, 2, 0x01}});
}
// A second block: write 56 at 0x3001 (XOR 0x19, 6 bytes).
inline Bytes SecondBlock() { return Encode({{0x3001, 0, 0x56}}); }

inline void WriteBlockFile(const std::string& name, const Bytes& bytes) {
    WriteText(name, std::string(bytes.begin(), bytes.end()));
}

}  // namespace hf2test
