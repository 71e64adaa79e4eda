// The OTP dump printer over any file, and over any block in memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/HF2/main/OtpDump.h"
#include "tests/fuzz/FuzzReach.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hf2fuzz::StartMachine();
    if (size < 1 || size > 8194) return 0;
    hf2fuzz::ReadBackIf(DumpOtpFile(hf2fuzz::InputFile("area.dump", data + 1, size - 1)));
    // A block printed from a start inside the buffer up to its end.
    const std::vector<uint8_t> buffer(data + 1, data + size);
    DumpOtpBlock(buffer.data(), data[0] % (buffer.size() + 1), buffer.size());
    return 0;
}
