// One hub operation of the program on the bench HF2_BENCH names, for scripts/bench: the calls the
// command handler will make, until its commands are there. Any other first argument is a bare
// start: the bench read and written back, nothing done. Exit code 0 when the operation succeeded.
//   hf2opbench program-otp PID FILE   programs the block file into the hub's OTP area
//   hf2opbench write-spi PID FILE     writes the image file into the hub's SPI flash
//   hf2opbench dump-otp PID           dumps the hub's OTP area into a file
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sim/Machine.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/spi/SpiFlashWrite.h"
#include "src/HF2/hubservices/L3Services.h"

namespace {

// Lists the hubs and opens the one of this product ID; kNoHubIndex when none opens.
uint32_t OpenByPid(uint16_t pid) {
    L3Services& s = GetL3Services();
    std::vector<std::string> hubs;
    s.get_usb_hubs(hubs);
    for (uint32_t i = 0; i < s.hubCount; ++i)
        if (GetHubInstance()->GetHubRecord(static_cast<uint8_t>(i))->wProductId == pid && s.TlvnUsbOpen(i, false, 0))
            return i;
    return kNoHubIndex;
}

int Run(const std::string& op, int argc, char** argv) {
    if (argc < 3) return 2;
    const uint32_t index = OpenByPid(static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 16)));
    if (index == kNoHubIndex) return 3;
    L3Services& s = GetL3Services();
    if (op == "program-otp" && argc > 3) return s.program_file(index, argv[3]) ? 0 : 1;
    if (op == "dump-otp") {
        std::string name;
        return s.read_memory(index, 0, true, name) ? 0 : 1;
    }
    if (op == "write-spi" && argc > 3) {
        std::ifstream in(argv[3], std::ios::binary | std::ios::ate);
        std::vector<uint8_t> image(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()))) return 2;
        const auto length = static_cast<uint32_t>(image.size());
        image.resize(kSpiVerifyBufferSize, 0xFF);
        return WriteSpiFlashImage(image, GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index)), false, length) ==
                       0
                   ? 0
                   : 1;
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    sim::Current();  // the bench, as the program's own start reads it
    const std::string op = argc > 1 ? argv[1] : "";
    if (op != "program-otp" && op != "write-spi" && op != "dump-otp") return 0;
    return Run(op, argc, argv);
}
