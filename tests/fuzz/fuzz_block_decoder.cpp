// The block decoder and the block grammar over any bytes: byte 0 picks the family, byte 1 where the
// block starts in the buffer; the rest is the buffer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "src/HF2/hubaccess/base/Settings.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/hub/ConfigBlockWalk.h"
#include "src/HF2/hubservices/inputs/ScanConfigBlock.h"
#include "tests/fuzz/FuzzReach.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hf2fuzz::StartMachine();
    if (size < 2 || size > 0xFFFF) return 0;
    const uint32_t family = data[0] % 5;
    // An exact-size copy, so that any read past the buffer is caught.
    const std::vector<uint8_t> buffer(data + 2, data + size);
    const uint16_t start = static_cast<uint16_t>(buffer.empty() ? 0 : data[1] % (buffer.size() + 1));
    const uint16_t length = static_cast<uint16_t>(buffer.size() - start);
    std::vector<std::string> names, values;
    g_DefaultValueMap.clear();
    GetHubInstance()->DecodeConfigBlock(start, length, buffer.data(), family, names, values);
    if (names.size() != values.size()) __builtin_trap();  // the decoder keeps them paired
    hf2fuzz::ReadBackIf(!names.empty());

    std::vector<BlockDataByte> bytes;
    CollectBlockData(buffer, bytes);
    StringSettings settings;
    ScanConfigBlock(settings, buffer.data(), buffer.size());
    return 0;
}
