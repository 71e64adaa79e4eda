#pragma once
// The default bench with flash contents of its own, firmware images, and what the SPI operations
// left in a hub's flash.
#include <map>
#include <string>

#include "sim/Machine.h"
#include "sim/bench/Bench.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/otp/OtpProgramBench.h"

namespace hf2test {

inline constexpr size_t kFlash512K = 512 * 1024;  // W25X40 of the QHB6398 and QHB6396
inline constexpr size_t kFlash256K = 256 * 1024;  // W25X20 of the QHB3198

// The default bench, patched, with these hubs' flashes ("<id>.spi.bin") given before power-on.
inline std::function<void(sim::Machine&)> SpiBench(JsonPatch patch = {}, std::map<std::string, Bytes> flashes = {},
                                                   std::function<void(sim::Machine&)> after = {}) {
    return [patch, flashes, after](sim::Machine& m) {
        TempDir d;
        nlohmann::json j = nlohmann::json::parse(sim::DefaultBenchJson());
        if (patch) patch(j);
        WriteText(d.File("bench.json"), j.dump(2));
        for (const auto& [id, bytes] : flashes)
            WriteText(d.File(id + ".spi.bin"), std::string(bytes.begin(), bytes.end()));
        sim::LoadBench(d.path(), m);
        m.benchDir.clear();
        m.clock.SetStart({2024, 1, 2, 3, 4, 5, 0});
        if (after) after(m);
    };
}

// Firmware of length bytes that the hub boots from (tagged "2DFU" at 0xFFFA when long enough),
// no two neighbouring bytes alike.
inline Bytes Firmware(size_t length, uint32_t seed = 0x2545F491) {
    Bytes fw(length);
    for (size_t i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        fw[i] = static_cast<uint8_t>(seed >> 16);
    }
    if (length >= 0xFFFE) {
        const char tag[] = "2DFU";
        std::copy(tag, tag + 4, fw.begin() + 0xFFFA);
    }
    return fw;
}

// A blank flash of size bytes holding the firmware from 0.
inline Bytes FlashWith(size_t size, const Bytes& firmware) {
    Bytes f(size, 0xFF);
    std::copy(firmware.begin(), firmware.end(), f.begin());
    return f;
}

inline Bytes FlashBytes(const BenchHub& h, size_t offset, size_t n) {
    const auto mem = HubModel(h).Flash().Memory();
    return Bytes(mem.begin() + offset, mem.begin() + offset + n);
}

inline void WriteFile(const std::string& name, const Bytes& bytes) {
    WriteText(name, std::string(bytes.begin(), bytes.end()));
}

inline Bytes ReadFile(const std::string& name) {
    const std::string text = ReadText(name);
    return Bytes(text.begin(), text.end());
}

// The 2 KiB area with one block at 2 and its entry at 2040, counter 0xFFFE.
inline Bytes AreaWithBlock(const Bytes& block) {
    Bytes area(0x800, 0xFF);
    area[0] = 0xFF;
    area[1] = 0xFE;
    std::copy(block.begin(), block.end(), area.begin() + 2);
    uint8_t x = 0;
    for (uint8_t b : block) x ^= b;
    const Bytes entry{'I', 'D', 'X', x, 0x00, 0x02, 0x00, static_cast<uint8_t>(block.size())};
    std::copy(entry.begin(), entry.end(), area.begin() + 2040);
    return area;
}

// Transcript lines of this hub from line `from` on that start with the setup bytes.
inline size_t RequestsSince(const BenchHub& h, const std::string& setupStart, size_t from) {
    const std::string prefix = std::string("ctl ") + h.model + " " + setupStart;
    size_t n = 0;
    const auto& lines = sim::Current().transcript.lines;
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) ++n;
    return n;
}

inline size_t Mark() { return sim::Current().transcript.lines.size(); }

// The ID entries in the hub's OTP area: 8-byte slots from its end down while they start with "ID".
inline size_t OtpEntries(const BenchHub& h) {
    const auto otp = HubModel(h).Otp();
    size_t n = 0;
    for (size_t slot = otp.size() - 8; slot > 0 && otp[slot] == 'I' && otp[slot + 1] == 'D'; slot -= 8) ++n;
    return n;
}

}  // namespace hf2test
