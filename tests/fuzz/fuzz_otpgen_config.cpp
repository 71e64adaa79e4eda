// The OTPGEN_CONFIG ini reader over any file: byte 0 says how many of the list's slots are taken
// already (times 8), so that a full list is reached too; the rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "src/HF2/hubservices/inputs/OtpGenConfig.h"
#include "tests/fuzz/FuzzReach.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hf2fuzz::StartMachine();
    if (size < 1 || size > 40000) return 0;
    static std::vector<OtpConfigRecord> records = NewOtpConfigRecordList();
    const int taken = std::min<int>(data[0] * 8, static_cast<int>(records.size()));
    const char* path = hf2fuzz::InputFile("otp.ini", data + 1, size - 1);
    int index = taken;
    ReadOtpGenConfig(path, index, records);
    if (index < taken || index > static_cast<int>(records.size())) __builtin_trap();
    hf2fuzz::ReadBackIf(index > taken);
    for (int i = taken; i < index; ++i) {
        if (records[static_cast<size_t>(i)].count > kOtpRecordDataSize) __builtin_trap();
        records[static_cast<size_t>(i)] = OtpConfigRecord{};
    }
    return 0;
}
