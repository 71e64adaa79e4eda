// The filter road's configuration blocks of the other format ("CFGB", a count, then entries of a
// kind and an 11-bit length), from any bytes: checked by the parser, then as a file programmed into
// the QHB3391's OTP area through the class filter driver, blank again for every input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/Machine.h"
#include "src/HF2/hubaccess/vsmprogram/IParser.h"
#include "src/HF2/hubaccess/vsmprogram/VsmProgram.h"
#include "src/HF2/hubservices/L3Services.h"
#include "tests/fuzz/FuzzReach.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (hf2fuzz::StartMachine(), true);
    (void)started;
    if (size > 4096) return 0;
    std::unique_ptr<IParser> parser(CreateParser());
    if (!parser) __builtin_trap();
    // The parser gets its own copy: it may read no byte past the size it is given.
    const std::vector<uint8_t> copy(data, data + size);
    const int checked = parser->CheckConfigBlock(copy.data(), static_cast<uint32_t>(copy.size()));
    if (checked != 0 && checked != kParserBadSize && checked != kParserBadSignature) __builtin_trap();
    parser->CheckFirmwareImage(copy.data(), static_cast<uint32_t>(copy.size()));
    sim::Current().hubs.Find("qhb3391")->ReplaceOtp({});
    const int index = hf2fuzz::OpenHub(0x3391, true);
    if (index >= 0) {
        hf2fuzz::ReadBackIf(ProgramOtpOverVsm(static_cast<uint8_t>(index), hf2fuzz::InputFile("x.cfg", data, size)) ==
                            0);
        GetL3Services().TlvnUsbClose(static_cast<uint32_t>(index));
    }
    hf2fuzz::ForgetRun();
    return 0;
}
