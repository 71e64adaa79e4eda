#pragma once
// Benches of Ethernet adapters for the Ethernet services, run in a child against the driver on
// the simulated kernel, and the control-device requests the child's transcript recorded.
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "sim/Machine.h"
#include "tests/hubaccess/LogProbe.h"

namespace lantest {

using Bytes = std::vector<uint8_t>;

struct LanAdapter {
    explicit LanAdapter(std::string name) : id(std::move(name)) {}
    std::string id;
    uint16_t chip = 0x1207;
    uint32_t eeprom = 512;  // 0: none fitted
    std::string drvCmdMode = "2";
    std::map<std::string, uint32_t> dwordKeywords;  // further keywords, as REG_DWORD values
    Bytes eepromImage;                              // empty: blank
    Bytes otpImage;                                 // empty: blank
};

// A configured memory image: signature, MAC address at 1, the USB 2.0 device descriptor's word
// pointer at 0x36 and the descriptor's IDs where it points.
struct Identity {
    uint16_t vid;
    uint16_t pid;
    uint8_t mac[6];
};
Bytes EepromImage(uint32_t size, const Identity& id);
Bytes OtpFirstImage(const Identity& id);
// Byte 0 0xF7: the second configuration at 0x100 holds second, the first one first.
Bytes OtpSecondImage(const Identity& first, const Identity& second);
// The identity of the Ethernet tests' adapters.
inline const Identity kIdentity{0x1D5C, 0x7500, {0x00, 0x3B, 0x5C, 0x12, 0x00, 0x07}};

// One control-device request as the transcript shows it.
struct LanIoctl {
    uint32_t command = 0;
    uint32_t index = 0;
    uint32_t param = 0;
    size_t inLength = 0;
    Bytes in;
    bool ok = false;
    uint32_t status = 0;  // the answer's status word, when ok
    std::string line;
};
std::vector<LanIoctl> LanIoctls(const sim::Machine& m, size_t from = 0);
size_t TranscriptSize(const sim::Machine& m);

class LanBench {
public:
    explicit LanBench(std::vector<LanAdapter> adapters);
    // The bench of this text, memories as blank as it leaves them.
    explicit LanBench(const std::string& benchJson);
    // Runs body in a child with the log open, on the machine of the bench; the driver is loaded
    // and its adapters started when the control device is first opened. setup may change the
    // machine after the bench was loaded.
    hf2test::LogRun Run(const std::function<void()>& body, const std::function<void(sim::Machine&)>& setup = {});
    // Changes the bench as its file holds it: prompts, adapters plugged in later.
    void Edit(const std::function<void(nlohmann::json&)>& change);

private:
    hf2test::TempDir dir_;
};

// The bytes of an adapter's memories on the child's machine.
Bytes EepromOf(const std::string& id);
Bytes OtpOf(const std::string& id);
// The bytes of a file of the host.
Bytes FileBytes(const std::string& path);

}  // namespace lantest
