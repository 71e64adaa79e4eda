#pragma once
// One command block in a fresh zeroed buffer, sent and mapped; and the bracketing of accesses
// that need the EEPROM write-enabled or the OTP powered.
#include <cstdint>

#include "src/HF2/QEN1200/lan/LanControlClient.h"

class LanRequest {
public:
    LanRequest(LanContext& context, uint32_t command, uint32_t index);
    LanIoctlBlock& Block() { return block_; }
    void Range(uint16_t offset, uint16_t length) {
        block_.param.range.offset = offset;
        block_.param.range.length = length;
    }
    // Sends inLength bytes (the output is always the whole block) and maps the outcome. The driver
    // must answer the header and answerBytes of data: a shorter answer left the rest of the block
    // as it was sent, the request's own index standing where the status belongs, and is 0x6002.
    uint32_t Send(DWORD inLength, DWORD answerBytes = 0);
    // Sends the whole block: what every reading command does.
    uint32_t Read(DWORD answerBytes) { return Send(LAN_IOCTL_BLOCK_SIZE, answerBytes); }
    // The answer's byte count as the driver reported it.
    DWORD Returned() const { return returned_; }

private:
    HANDLE device_;
    LanIoctlBlock block_;
    DWORD returned_ = 0;
};

// A reading command whose answer is one u32 at byte 16, of which the driver answers answerBytes
// (a 16-bit PHY value: 2).
uint32_t LanReadWord(LanContext& context, uint32_t command, uint32_t index, uint32_t param, uint32_t* out,
                     DWORD answerBytes = sizeof(uint32_t));
// A writing command of one u32 at byte 16, sent with inLength bytes.
uint32_t LanWriteWord(LanContext& context, uint32_t command, uint32_t index, uint32_t param, uint32_t value,
                      DWORD inLength);

// A reading command of length bytes from offset, answered at byte 16 into out.
uint32_t LanReadRange(LanContext& context, uint32_t command, uint32_t index, uint16_t offset, uint16_t length,
                      uint8_t* out);
// A writing command of length bytes to offset: exactly the header and the data are sent. *status
// (optional) takes the answer's status word.
uint32_t LanWriteRange(LanContext& context, uint32_t command, uint32_t index, uint16_t offset, uint16_t length,
                       const uint8_t* data, uint32_t* status = nullptr);

// Two answers of one read that differ: logged and noted for the command's failure line; 0x6002.
uint32_t LanReadsDisagreed(uint32_t index);

// The result code of a system error of the I/O control.
uint32_t LanMapSystemError(DWORD error);

// Sends openWord with the command-word command, runs access, then the closeWord whatever access
// gave: nothing is left write-enabled or powered. A failed opening word is 0x6002 and nothing
// more is sent; access's own failure is its code; a failed closing word after a good access is
// 0x6002.
template <class Access>
uint32_t LanBracketed(LanContext& context, uint32_t index, uint32_t (*word)(LanContext&, uint32_t, uint32_t),
                      uint32_t openWord, uint32_t closeWord, Access access) {
    if (word(context, index, openWord) != 0) return LAN_ERROR_SYSTEM;
    const uint32_t result = access();
    const uint32_t closed = word(context, index, closeWord);
    if (result != 0) return result;
    return closed != 0 ? static_cast<uint32_t>(LAN_ERROR_SYSTEM) : 0u;
}
