// What hf2main reads back from an adapter, as any device could answer it: every configuration
// value by name from a boot-memory image ("/cvl" and the listing's identity), the statistics
// blocks and a register dump as they are printed.
//
// Input: byte 0 bits 0-1 the boot memory (a 256- or 512-byte EEPROM, the OTP, a second OTP
// configuration), bits 2-7 the register count; then the image (as many bytes as that memory
// gives), the Ethernet and USB PHY statistics blocks and the register values, each cut short or
// zero-filled as the input runs out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "src/HF2/QEN1200/command/LanPrinters.h"
#include "src/HF2/QEN1200/values/LanValueRead.h"
#include "src/HF2/QEN1200/values/LanValueTable.h"
#include "tests/fuzz/FuzzReach.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// Takes n bytes from the input into out, zero-filled past its end.
void Take(const uint8_t*& data, size_t& size, void* out, size_t n) {
    const size_t k = std::min(n, size);
    std::memset(out, 0, n);
    std::memcpy(out, data, k);
    data += k;
    size -= k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hf2fuzz::StartMachine();
    static const std::unique_ptr<LanValueMaps> maps = [] {
        auto m = std::make_unique<LanValueMaps>();
        BuildLanWidgetTable(*m);
        return m;
    }();
    if (size < 1 || size > 4096) return 0;
    const uint8_t head = *data++;
    --size;
    static const size_t kLengths[] = {256, 512, 512, 256};
    // Exactly the bytes of the memory, on the heap: a read past them is caught.
    std::vector<uint8_t> image(kLengths[head & 3]);
    Take(data, size, image.data(), image.size());
    const LanImageView view{image, (head & 3) == 3 ? 128 : 0};
    for (const LanValueRow& row : LanValueRows())
        hf2fuzz::ReadBackIf(read_value_by_name(*maps, view, row.name).has_value());

    EthernetStatisticsBlock ethernet;
    UsbPhyStatisticsBlock usbPhy;
    Take(data, size, &ethernet, sizeof ethernet);
    Take(data, size, &usbPhy, sizeof usbPhy);
    PrintEthernetStatistics(ethernet);
    PrintUsbPhyStatistics(usbPhy);
    const uint32_t count = head >> 2;
    std::vector<uint32_t> values(std::max<uint32_t>(count, 1));
    Take(data, size, values.data(), values.size() * sizeof(uint32_t));
    PrintRegisterDump(values.data(), values[0] & 0xFFFC, (head & 4) != 0, count);
    hf2fuzz::ForgetRun();
    return 0;
}
