// OTP commands: reads and writes between a power-up word and the power-down word.
#include <array>
#include <cstring>

#include "src/HF2/QEN1200/lan/LanClientSend.h"

uint32_t otp_command(LanContext& context, uint32_t index, uint32_t word) {
    return LanWriteWord(context, LAN_CMD_OTP_COMMAND, index, word, 0, LAN_IOCTL_HEADER_SIZE + 1);
}

uint32_t lan_otp_read(LanContext& context, uint32_t index, uint16_t offset, uint16_t length, uint8_t* out) {
    if (length > LAN_IOCTL_DATA_SIZE) return QEN1200_ERROR_INVALID_PARAMETER;
    // The bytes reach the caller only once the power-down word went too: a failed one is a failed read.
    std::array<uint8_t, LAN_IOCTL_DATA_SIZE> read{};
    const uint32_t result = LanBracketed(context, index, otp_command, kOtpPowerUpRead, kOtpPowerDown, [&] {
        return LanReadRange(context, LAN_CMD_OTP_READ, index, offset, length, read.data());
    });
    if (result == 0) std::memcpy(out, read.data(), length);
    return result;
}

uint32_t lan_otp_write(LanContext& context, uint32_t index, uint16_t offset, uint16_t length, const uint8_t* data) {
    if (length > LAN_IOCTL_DATA_SIZE) return QEN1200_ERROR_INVALID_PARAMETER;
    return LanBracketed(context, index, otp_command, kOtpPowerUpProgram, kOtpPowerDown,
                        [&] { return LanWriteRange(context, LAN_CMD_OTP_WRITE, index, offset, length, data); });
}
