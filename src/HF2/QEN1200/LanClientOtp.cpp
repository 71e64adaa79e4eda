// OTP commands: reads and writes between a power-up word and the power-down word.
#include <cstring>

#include "src/HF2/QEN1200/LanClientSend.h"

uint32_t otp_command(uint32_t index, uint32_t word) {
    LanRequest request(LAN_CMD_OTP_COMMAND, index);
    request.Block().param.value = word;
    return request.Send(LAN_IOCTL_HEADER_SIZE + 1);
}

// Unlike an EEPROM read, an OTP read needs a bracket too. out is filled inside it, before the
// power-down word is sent, and only when the read itself succeeded.
uint32_t lan_otp_read(uint32_t index, uint16_t offset, uint16_t length, uint8_t* out) {
    if (length > LAN_IOCTL_DATA_SIZE) return QEN1200_ERROR_INVALID_PARAMETER;
    return LanBracketed(index, otp_command, kOtpPowerUpRead, kOtpPowerDown, [&] {
        LanRequest request(LAN_CMD_OTP_READ, index);
        request.Block().param.range.offset = offset;
        request.Block().param.range.length = length;
        const uint32_t result = request.Read();
        if (result == 0) std::memcpy(out, request.Block().data, length);
        return result;
    });
}

uint32_t lan_otp_write(uint32_t index, uint16_t offset, uint16_t length, const uint8_t* data) {
    // Tested ahead of the bracket, so a refused length sends no power-up word.
    if (length > LAN_IOCTL_DATA_SIZE) return QEN1200_ERROR_INVALID_PARAMETER;
    // Programming has its own power-up word, distinct from the one for reading. The caller picks
    // the offset, for example 0x101 for a second configuration behind the first.
    return LanBracketed(index, otp_command, kOtpPowerUpProgram, kOtpPowerDown, [&] {
        LanRequest request(LAN_CMD_OTP_WRITE, index);
        request.Block().param.range.offset = offset;
        request.Block().param.range.length = length;
        std::memcpy(request.Block().data, data, length);
        return request.Send(static_cast<DWORD>(LAN_IOCTL_HEADER_SIZE + length));
    });
}
