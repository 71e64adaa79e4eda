// The EEPROM through the controller's command and data registers.
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/device/EepromOtp.h"

namespace {

constexpr ULONG kEepromPolls = 300;
constexpr ULONG kEepromRead = 0x80000000u, kEepromWrite = 0xB0000000u, kEepromReload = 0xF0000000u;
constexpr ULONG kChipSharedPins = 0x1200;
constexpr ULONG kLedPins = 0x300000;  // REG_HW_CONFIG bits 20-21

// One EEPROM operation: on chip 0x1200 the EEPROM pins double as LED outputs and are taken back
// for the operation, then handed back to the LEDs whatever its outcome.
class EepromFrame {
public:
    explicit EepromFrame(AdapterContext* a) : a_(a) {}
    ~EepromFrame() {
        if (restore_) WriteRegister(a_, REG_HW_CONFIG, hwConfig_);
    }
    EepromFrame(const EepromFrame&) = delete;
    EepromFrame& operator=(const EepromFrame&) = delete;

    // Releases the pins and clears a stale time-out. A failed read of REG_HW_CONFIG fails too: with
    // the pins in an unknown state the EEPROM's answers could not be trusted.
    ULONG Open() {
        if ((a_->chipIdValue >> 16) == kChipSharedPins) {
            if (ReadRegister(a_, REG_HW_CONFIG, &hwConfig_) != 0) return 1;
            hwConfig_ &= ~HW_CONFIG_COMMANDS;
            if (hwConfig_ & kLedPins) {
                if (WriteRegister(a_, REG_HW_CONFIG, hwConfig_ & ~kLedPins) != 0) return 1;
                restore_ = true;
            }
        }
        return WriteRegister(a_, REG_EEPROM_COMMAND, EEPROM_TIMED_OUT);
    }

private:
    AdapterContext* a_;
    ULONG hwConfig_ = 0;
    bool restore_ = false;
};

ULONG WaitDone(AdapterContext* a) {
    for (ULONG poll = 0; poll < kEepromPolls; ++poll) {
        ULONG command = 0;
        if (ReadRegister(a, REG_EEPROM_COMMAND, &command) != 0 || (command & EEPROM_TIMED_OUT)) return 1;
        if (!(command & EEPROM_BUSY)) return 0;
    }
    return 1;
}

ULONG ReadOne(AdapterContext* a, ULONG offset, UCHAR* byte) {
    *byte = 0;
    ULONG data = 0;
    if (WriteRegister(a, REG_EEPROM_COMMAND, kEepromRead | offset) != 0 || WaitDone(a) != 0 ||
        ReadRegister(a, REG_EEPROM_DATA, &data) != 0)
        return 1;
    *byte = static_cast<UCHAR>(data);
    return 0;
}

}  // namespace

ULONG ReadEepromByte(AdapterContext* a, ULONG offset, UCHAR* byte) {
    *byte = 0;
    if (offset >= EEPROM_SIZE_MAX) return 1;
    EepromFrame frame(a);
    if (frame.Open() != 0) return 1;
    return ReadOne(a, offset, byte);
}

ULONG WriteEepromByte(AdapterContext* a, ULONG offset, UCHAR byte) {
    if (offset >= EEPROM_SIZE_MAX) return 1;
    EepromFrame frame(a);
    if (frame.Open() != 0 || WriteRegister(a, REG_EEPROM_DATA, byte) != 0 ||
        WriteRegister(a, REG_EEPROM_COMMAND, kEepromWrite | offset) != 0)
        return 1;
    return WaitDone(a);
}

ULONG ReadEepromBlock(AdapterContext* a, ULONG offset, ULONG length, UCHAR* buffer) {
    if (length == 0 || offset >= EEPROM_SIZE_MAX || length > EEPROM_SIZE_MAX - offset) return 1;
    EepromFrame frame(a);
    if (frame.Open() != 0) return 1;
    for (ULONG i = 0; i < length; ++i)
        if (ReadOne(a, offset + i, &buffer[i]) != 0) return 1;
    return 0;
}

ULONG IssueEepromCommand(AdapterContext* a, ULONG word) {
    if (word & ~EEPROM_COMMAND_MASK) return 1;
    EepromFrame frame(a);
    if (frame.Open() != 0 || WriteRegister(a, REG_EEPROM_COMMAND, word | EEPROM_BUSY) != 0) return 1;
    return WaitDone(a);
}

ULONG ReloadEeprom(AdapterContext* a) {
    EepromFrame frame(a);
    if (frame.Open() != 0 || WriteRegister(a, REG_EEPROM_COMMAND, EEPROM_LOADED) != 0 ||
        WriteRegister(a, REG_EEPROM_COMMAND, kEepromReload) != 0 || WaitDone(a) != 0)
        return 1;
    ULONG command = 0;
    if (ReadRegister(a, REG_EEPROM_COMMAND, &command) != 0 || !(command & EEPROM_LOADED)) return 1;
    return WriteRegister(a, REG_EEPROM_COMMAND, EEPROM_LOADED);
}
