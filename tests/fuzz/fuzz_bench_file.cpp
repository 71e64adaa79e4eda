// A bench folder from outside bytes: bench.json and one memory file of each kind beside it. Byte 0
// picks the adapter's or hub's memory file that takes the bytes after the first 0 byte; the bytes
// before it are bench.json. A bench that cannot be used is refused with an error, never a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "sim/Bench.h"
#include "sim/Machine.h"
#include "tests/fuzz/FuzzReach.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

namespace fs = std::filesystem;

const char* const kMemoryFiles[] = {"e1.eeprom.bin", "e1.otp.bin", "h1.otp.bin", "h1.spi.bin"};

void Write(const fs::path& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hf2fuzz::StartMachine();
    if (size < 1 || size > 65536) return 0;
    const fs::path dir = fs::current_path() / "fuzzbench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const uint8_t* text = data + 1;
    const uint8_t* end = data + size;
    const uint8_t* split = std::find(text, end, uint8_t{0});
    Write(dir / "bench.json", text, static_cast<size_t>(split - text));
    if (split != end) Write(dir / kMemoryFiles[data[0] % std::size(kMemoryFiles)], split + 1, end - split - 1);
    sim::Machine m;
    try {
        sim::LoadBench(dir.string(), m);
        hf2fuzz::ReadBack();
    } catch (const std::runtime_error&) {
        // refused, with its reason
    }
    return 0;
}
