// EEPROM commands: byte and block reads, bracketed writes, the erase.
#include "src/HF2/QEN1200/lan/LanClientSend.h"

uint32_t eeprom_command(LanContext& context, uint32_t index, uint32_t word) {
    // Header and one byte: the driver's exact length for a command word.
    return LanWriteWord(context, LAN_CMD_EEPROM_COMMAND, index, word, 0, LAN_IOCTL_HEADER_SIZE + 1);
}

uint32_t eeprom_read_byte(LanContext& context, uint32_t index, uint16_t offset, uint8_t* out) {
    LanRequest request(context, LAN_CMD_EEPROM_READ_BYTE, index);
    request.Range(offset, 0);
    const uint32_t result = request.Read(1);
    if (result == 0) *out = request.Block().data[0];
    return result;
}

namespace {

bool TurnedAwayUnrun(uint32_t status) {
    return status == LAN_STATUS_NOT_PERMITTED || status == LAN_STATUS_BUSY || status == LAN_STATUS_VERSION_MISMATCH ||
           status == LAN_STATUS_BAD_ADAPTER_INDEX;
}

}  // namespace

uint32_t eeprom_write_byte(LanContext& context, uint32_t index, uint16_t offset, uint8_t value, bool* reached) {
    if (reached) *reached = false;
    return LanBracketed(context, index, eeprom_command, kEepromWriteEnable, kEepromWriteDisable, [&] {
        uint32_t status = LAN_STATUS_SUCCESS;
        const uint32_t result = LanWriteRange(context, LAN_CMD_EEPROM_WRITE_BYTE, index, offset, 1, &value, &status);
        // Only a status the driver gives a command it turned away unrun leaves the byte as it was;
        // a failed transfer, a request that came back without an answer, a command that failed on
        // its way or an answer garbled into a status the driver never gives may have written it.
        if (reached) *reached = result != LAN_ERROR_DRIVER_STATUS || !TurnedAwayUnrun(status);
        return result;
    });
}

uint32_t eeprom_read_block(LanContext& context, uint32_t index, uint16_t offset, uint16_t length, uint8_t* out) {
    if (length > LAN_IOCTL_DATA_SIZE) return QEN1200_ERROR_INVALID_PARAMETER;
    return LanReadRange(context, LAN_CMD_EEPROM_READ, index, offset, length, out);
}

uint32_t eeprom_write_block(LanContext& context, uint32_t index, uint16_t length, const uint8_t* data) {
    if (length > LAN_IOCTL_DATA_SIZE) return QEN1200_ERROR_INVALID_PARAMETER;
    return LanBracketed(context, index, eeprom_command, kEepromWriteEnable, kEepromWriteDisable,
                        [&] { return LanWriteRange(context, LAN_CMD_EEPROM_WRITE, index, 0, length, data); });
}

uint32_t eeprom_erase_all(LanContext& context, uint32_t index) {
    // Like every write, the erase ends with the write-disable word.
    return LanBracketed(context, index, eeprom_command, kEepromWriteEnable, kEepromWriteDisable,
                        [&] { return eeprom_command(context, index, kEepromEraseAll); });
}
