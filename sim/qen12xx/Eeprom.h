#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

// The serial EEPROM behind the controller's EEPROM command and data registers. A 256-byte part
// ignores the ninth address bit, so offset 256 lands on offset 0. Writes and erase-all take effect
// only while the write-enable latch is set, as on the three-wire parts.
class Eeprom {
public:
    static constexpr uint32_t kBusy = 0x80000000u;
    static constexpr uint32_t kTimedOut = 0x400;  // set when no part answers; written 1 to clear
    static constexpr uint32_t kLoaded = 0x200;    // set by a reload; written 1 to clear
    enum Command : uint8_t { kRead = 0, kWriteDisable = 1, kWriteEnable = 2, kWrite = 3, kEraseAll = 6, kReload = 7 };

    // size 0 (none fitted), 256 or 512; an empty image is blank (0xFF). Throws std::runtime_error
    // for another size or an image that does not match it.
    Eeprom(uint32_t size, std::vector<uint8_t> image);

    bool Fitted() const { return !bytes_.empty(); }
    size_t Size() const { return bytes_.size(); }
    std::span<const uint8_t> Bytes() const { return bytes_; }
    uint8_t At(uint32_t offset) const { return Fitted() ? bytes_[offset % bytes_.size()] : 0xFF; }
    bool WriteEnabled() const { return writeEnabled_; }
    bool Changed() const { return changed_; }
    void ClearChanged() { changed_ = false; }

    // REG_EEPROM_COMMAND as read, and a write of it: the command runs at once. pinsFree false means
    // the pins are driving LEDs and the part cannot be reached. Answers true when a reload ran, so
    // that the controller loads its configuration.
    uint32_t CommandRegister() const { return command_; }
    bool WriteCommand(uint32_t value, uint32_t& data, bool pinsFree);
    void PowerOn();

private:
    std::vector<uint8_t> bytes_;
    uint32_t command_ = 0;
    bool writeEnabled_ = false;
    bool changed_ = false;
};

}  // namespace sim
