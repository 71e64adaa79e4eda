// Reads that decide what a write puts into a memory: each is taken twice, so that one faulted
// answer stops the command before it decides a byte.
#include <array>
#include <cstring>

#include "src/HF2/QEN1200/lan/LanClientSend.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/RefusalNote.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

namespace {

// Guards reads whose bytes decide a later write. Both public functions pass their single read as a
// lambda to ReadTwice, which runs it into two local buffers and releases the bytes only if both
// reads succeed and match. A mismatch goes through LanReadsDisagreed, which logs it, notes it and
// supplies the error code.
template <class Read>
uint32_t ReadTwice(uint32_t index, uint16_t length, uint8_t* out, Read read) {
    if (length > LAN_IOCTL_DATA_SIZE) return QEN1200_ERROR_INVALID_PARAMETER;
    std::array<uint8_t, LAN_IOCTL_DATA_SIZE> first{}, second{};
    uint32_t result = read(first.data());
    // A failed first read skips the second, and its own code is returned.
    if (result == 0) result = read(second.data());
    if (result != 0) return result;
    // Only length bytes are compared; a length of 0 matches trivially and copies nothing.
    if (std::memcmp(first.data(), second.data(), length) != 0) return LanReadsDisagreed(index);
    std::memcpy(out, first.data(), length);
    return 0;
}

}  // namespace

uint32_t LanReadsDisagreed(uint32_t index) {
    const std::string reason =
        StringPrintf("LAN adapter %u did not read the same twice: nothing was written", static_cast<unsigned>(index));
    WriteLog(0, "%s", reason.c_str());
    NoteRefusal(reason);
    return LAN_ERROR_SYSTEM;
}

uint32_t eeprom_read_block_twice(LanContext& context, uint32_t index, uint16_t offset, uint16_t length, uint8_t* out) {
    return ReadTwice(index, length, out,
                     [&](uint8_t* into) { return eeprom_read_block(context, index, offset, length, into); });
}

uint32_t lan_otp_read_twice(LanContext& context, uint32_t index, uint16_t offset, uint16_t length, uint8_t* out) {
    return ReadTwice(index, length, out,
                     [&](uint8_t* into) { return lan_otp_read(context, index, offset, length, into); });
}
