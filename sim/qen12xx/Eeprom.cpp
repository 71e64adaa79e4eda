/*
 * Models the part as a byte array plus a command register and a write-enable latch. A register
 * write with the busy bit set runs its command to the end within the call, so there is no pending
 * state to poll. Reads hand their byte back through the data argument, and a reload only reports
 * to the caller, which does the loading.
 */
#include "sim/qen12xx/Eeprom.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace sim {

Eeprom::Eeprom(uint32_t size, std::vector<uint8_t> image) {
    if (size != 0 && size != 256 && size != 512)
        throw std::runtime_error("an EEPROM has 0, 256 or 512 bytes, not " + std::to_string(size));
    if (!image.empty() && image.size() != size)
        throw std::runtime_error("EEPROM image has " + std::to_string(image.size()) + " bytes; the part has " +
                                 std::to_string(size));
    bytes_ = image.empty() ? std::vector<uint8_t>(size, 0xFF) : std::move(image);
}

void Eeprom::PowerOn() {
    // The stored bytes and the changed mark outlive a power cycle; only the register and the latch
    // reset.
    command_ = 0;
    writeEnabled_ = false;
}

bool Eeprom::WriteCommand(uint32_t value, uint32_t& data, bool pinsFree) {
    // Status bits stay until written as 1: after a timeout, a value without 0x400 keeps that bit.
    // The mask below drops the busy bit, so a command reads back as finished.
    const uint32_t status = command_ & (kTimedOut | kLoaded) & ~(value & (kTimedOut | kLoaded));
    command_ = (value & 0x700001FFu) | status;
    if (!(value & kBusy)) return false;
    if (!Fitted() || !pinsFree) {
        command_ |= kTimedOut;
        return false;
    }
    // The fitted check above keeps this modulo from dividing by zero.
    const uint32_t offset = (value & 0x1FF) % bytes_.size();
    switch ((value >> 28) & 7) {
        case kRead:
            data = bytes_[offset];
            return false;
        case kWriteDisable:
            writeEnabled_ = false;
            return false;
        case kWriteEnable:
            writeEnabled_ = true;
            return false;
        case kWrite:
            if (writeEnabled_ && bytes_[offset] != (data & 0xFF)) {
                bytes_[offset] = static_cast<uint8_t>(data);
                changed_ = true;
            }
            return false;
        case kEraseAll:
            if (writeEnabled_ && std::any_of(bytes_.begin(), bytes_.end(), [](uint8_t b) { return b != 0xFF; })) {
                std::fill(bytes_.begin(), bytes_.end(), 0xFF);
                changed_ = true;
            }
            return false;
        case kReload:
            command_ |= kLoaded;
            return true;
        default:
            return false;  // commands the part has no use for here end at once
    }
}

}  // namespace sim
