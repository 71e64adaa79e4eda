// The OTP area the programmer reads back before it writes, from any bytes: byte 0 picks one of the
// bench's WinUSB hubs of the three directory formats, the rest becomes its area (blank behind the
// input); then a small block is programmed into it. A fresh area each input: no bit stays burnt.
#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/Machine.h"
#include "src/HF2/hubservices/L3Services.h"
#include "tests/fuzz/FuzzReach.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

struct AreaHub {
    const char* model;
    uint16_t pid;
};
constexpr AreaHub kHubs[] = {{"qhb6398", 0x6398}, {"qhb3198", 0x6198}, {"qhb6396", 0x6396}};

void Start() {
    static const bool started = [] {
        hf2fuzz::StartMachine();
        // Sets the vendor ID (0x3000) as it is already: one write run and the end byte.
        const uint8_t block[] = {0x80, 0x30, 0x00, 0x02, 0x5C, 0x1D, 0xFF};
        hf2fuzz::InputFile("block.cfg", block, sizeof block);
        return true;
    }();
    (void)started;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Start();
    if (size < 1 || size > 8193) return 0;
    const AreaHub& h = kHubs[data[0] % std::size(kHubs)];
    sim::Current().hubs.Find(h.model)->ReplaceOtp(std::span<const uint8_t>(data + 1, size - 1));
    const int index = hf2fuzz::OpenHub(h.pid);
    if (index >= 0) {
        hf2fuzz::ReadBackIf(GetL3Services().program_file(static_cast<uint32_t>(index), "block.cfg"));
        GetL3Services().TlvnUsbClose(static_cast<uint32_t>(index));
    }
    hf2fuzz::ForgetRun();
    return 0;
}
