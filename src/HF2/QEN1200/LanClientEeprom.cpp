// EEPROM commands: byte and block reads, bracketed writes, the erase.
#include <cstring>

#include "src/HF2/QEN1200/LanClientSend.h"

// The word travels in the parameter field; no data byte is filled, though the length sent counts
// one past the header. The writes and the erase hand this function to LanBracketed to send their
// enable and disable words.
uint32_t eeprom_command(uint32_t index, uint32_t word) {
    LanRequest request(LAN_CMD_EEPROM_COMMAND, index);
    request.Block().param.value = word;
    return request.Send(LAN_IOCTL_HEADER_SIZE + 1);
}

// Needs no write-enable bracket. On a nonzero result *out keeps its old value, so callers must
// test the result first.
uint32_t eeprom_read_byte(uint32_t index, uint16_t offset, uint8_t* out) {
    LanRequest request(LAN_CMD_EEPROM_READ_BYTE, index);
    request.Block().param.range.offset = offset;
    const uint32_t result = request.Read();
    if (result == 0) *out = request.Block().data[0];
    return result;
}

uint32_t eeprom_write_byte(uint32_t index, uint16_t offset, uint8_t value) {
    return LanBracketed(index, eeprom_command, kEepromWriteEnable, kEepromWriteDisable, [&] {
        LanRequest request(LAN_CMD_EEPROM_WRITE_BYTE, index);
        request.Block().param.range.offset = offset;
        request.Block().param.range.length = 1;
        request.Block().data[0] = value;
        return request.Send(LAN_IOCTL_HEADER_SIZE + 1);
    });
}

uint32_t eeprom_read_block(uint32_t index, uint16_t offset, uint16_t length, uint8_t* out) {
    // The data area bounds the copy below; a longer length would read past the block. Length 0
    // passes and copies nothing.
    if (length > LAN_IOCTL_DATA_SIZE) return QEN1200_ERROR_INVALID_PARAMETER;
    LanRequest request(LAN_CMD_EEPROM_READ, index);
    request.Block().param.range.offset = offset;
    request.Block().param.range.length = length;
    const uint32_t result = request.Read();
    if (result == 0) std::memcpy(out, request.Block().data, length);
    return result;
}

// There is no offset parameter: a block always starts at byte 0, so a change further in needs the
// bytes before it as well, or eeprom_write_byte.
uint32_t eeprom_write_block(uint32_t index, uint16_t length, const uint8_t* data) {
    if (length > LAN_IOCTL_DATA_SIZE) return QEN1200_ERROR_INVALID_PARAMETER;
    return LanBracketed(index, eeprom_command, kEepromWriteEnable, kEepromWriteDisable, [&] {
        LanRequest request(LAN_CMD_EEPROM_WRITE, index);
        request.Block().param.range.offset = 0;
        request.Block().param.range.length = length;
        std::memcpy(request.Block().data, data, length);
        return request.Send(static_cast<DWORD>(LAN_IOCTL_HEADER_SIZE + length));
    });
}

// The erase is itself a command word, so enable, erase and disable all pass through
// eeprom_command, in that order.
uint32_t eeprom_erase_all(uint32_t index) {
    // Like every write, the erase ends with the write-disable word.
    return LanBracketed(index, eeprom_command, kEepromWriteEnable, kEepromWriteDisable,
                        [&] { return eeprom_command(index, kEepromEraseAll); });
}
