// What the SPI side reads back from a hub's flash, from any bytes: the first three are the JEDEC ID
// the part answers, the rest lies over the 2 KiB configuration area at 0x10000 (0xFF behind the
// input). Byte 0 of the rest picks the QHB6390 hub of either directory format; then the flash is
// identified and a block merged with the area read from it, as "/pspi" with "/p" does.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/Machine.h"
#include "src/HF2/hubaccess/spi/SpiFlash.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/spi/SpiProgramming.h"
#include "tests/fuzz/FuzzReach.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {
struct FlashHub {
    const char* model;
    uint16_t pid;
};
constexpr FlashHub kHubs[] = {{"qhb6398", 0x6398}, {"qhb6396", 0x6396}};
// Sets the vendor ID (0x3000) as it is already.
constexpr uint8_t kBlock[] = {0x80, 0x30, 0x00, 0x02, 0x5C, 0x1D, 0xFF};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (hf2fuzz::StartMachine(), true);
    (void)started;
    if (size < 4 || size > 3 + kSpiConfigAreaSize + 1) return 0;
    const FlashHub& h = kHubs[data[3] % std::size(kHubs)];
    sim::HubDevice& model = *sim::Current().hubs.Find(h.model);
    model.Flash().faults.idAnswer = std::array<uint8_t, 3>{data[0], data[1], data[2]};
    auto flash = model.Flash().MutableMemory();
    for (size_t i = 0; i < kSpiConfigAreaSize; ++i) flash[kSpiConfigAreaAt + i] = 4 + i < size ? data[4 + i] : 0xFF;
    const int index = hf2fuzz::OpenHub(h.pid);
    if (index >= 0) {
        const auto i = static_cast<uint8_t>(index);
        SPI_GetJEDECID(i);
        std::vector<uint8_t> image(kSpiFirmwareImageSize, kSpiImageFill);
        hf2fuzz::ReadBackIf(ServicesHelp::MergeSpiConfigArea(i, kBlock, image, 0, sizeof kBlock));
        GetL3Services().TlvnUsbClose(static_cast<uint32_t>(index));
    }
    model.Flash().faults.idAnswer.reset();
    hf2fuzz::ForgetRun();
    return 0;
}
