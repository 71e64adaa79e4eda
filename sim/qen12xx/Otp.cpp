/*
 * Answers register reads and writes for a 512-byte memory in one of two layouts, fixed at
 * construction. In the windowed layout a control word must first select a power state, which then
 * gates each aligned access to the window and is reported in the status bits. In the indexed
 * layout, writes only latch operands until a go write runs the operation and leaves its outcome in
 * the read-data or pass/fail register. Both layouts program through the same OR step, so neither
 * can clear a bit. Read and Write expect an address that Owns accepts, since the window offset is
 * not range-checked again.
 */
#include "sim/qen12xx/Otp.h"

#include <stdexcept>
#include <string>

namespace sim {

Otp::Otp(Variant variant, std::vector<uint8_t> image) : variant_(variant) {
    if (!image.empty() && image.size() != kSize)
        throw std::runtime_error("OTP image has " + std::to_string(image.size()) + " bytes; the OTP has 512");
    // From here on there are exactly kSize bytes, which the offset limits elsewhere rely on.
    bytes_ = image.empty() ? std::vector<uint8_t>(kSize, 0) : std::move(image);
}

// Resets registers only: the memory, the changed flag and the weak bits survive.
void Otp::PowerOn() {
    control_ = status_ = 0;
    power_ = Power::Off;
    powerDown_ = 1;
    addrHi_ = addrLo_ = programData_ = programMode_ = readData_ = function_ = testCommand_ = passFail_ = 0;
}

void Otp::Program(size_t offset, uint8_t value) {
    const auto weak = weakBits.find(offset);
    // Weak bits are dropped from the new value, not from the cell, so a bit already set stays set:
    // cell 0x01, value 0x0F and weak 0x04 give 0x0B.
    if (weak != weakBits.end()) value &= static_cast<uint8_t>(~weak->second);
    const uint8_t now = bytes_[offset] | value;
    if (now != bytes_[offset]) changed_ = true;
    bytes_[offset] = now;
}

uint32_t Otp::WordAt(size_t offset) const {
    return bytes_[offset] | uint32_t{bytes_[offset + 1]} << 8 | uint32_t{bytes_[offset + 2]} << 16 |
           uint32_t{bytes_[offset + 3]} << 24;
}

bool Otp::Owns(uint16_t address) const {
    if (variant_ == Variant::Windowed)
        return address == kWindowControl || address == kWindowStatus || (address >= kBase && address < kBase + kSize);
    return address >= kPowerDown && address <= kStatus;
}

uint32_t Otp::Read(uint16_t address) {
    if (variant_ == Variant::Windowed) {
        if (address == kWindowControl) return control_;
        if (address == kWindowStatus) return status_;
        if (address % 4) return 0;
        // Program state also permits reads, so a word can be checked without a new command. A
        // refused read leaves its error bit until a status write or power-on.
        if (power_ != Power::Read && power_ != Power::Program) {
            status_ |= kNotPowered;
            return 0;
        }
        return WordAt(address - kBase);
    }
    switch (address) {
        case kPowerDown:
            return powerDown_;
        case kAddrHi:
            return addrHi_;
        case kAddrLo:
            return addrLo_;
        case kProgramData:
            return programData_;
        case kProgramMode:
            return programMode_;
        case kReadData:
            return readData_;
        case kFunction:
            return function_;
        case kTestCommand:
            return testCommand_;
        case kPassFail:
            return passFail_;
        case kStatus:
            return 0;  // operations end at once
        default:
            return 0;
    }
}

void Otp::Write(uint16_t address, uint32_t value) {
    if (variant_ == Variant::Windowed) {
        if (address == kWindowControl) {
            WindowCommand(value);
        } else if (address == kWindowStatus) {
            // Errors clear on any write, the done bit when written 1; the power bits are the state's.
            status_ &= ~kErrors;
            if (value & kDone) status_ &= ~kDone;
        } else if (address % 4 == 0) {
            if (power_ != Power::Program) {
                // Done is set on refusal too, so it marks the end of a write, not its success.
                status_ |= kNotPowered | kDone;
                return;
            }
            const size_t offset = address - kBase;
            // Lowest byte first, matching WordAt; zero bytes leave their cells alone, so
            // 0x00000100 written at 0x1004 touches only offset 5.
            for (int i = 0; i < 4; ++i) Program(offset + i, static_cast<uint8_t>(value >> (8 * i)));
            status_ |= kDone;
        }
        return;
    }
    switch (address) {
        case kPowerDown:
            powerDown_ = value & 1;
            break;
        case kAddrHi:
            addrHi_ = value & 0xFF;
            break;
        case kAddrLo:
            addrLo_ = value & 0xFF;
            break;
        case kProgramData:
            programData_ = value & 0xFF;
            break;
        case kProgramMode:
            programMode_ = value;
            break;
        case kFunction:
            function_ = value;
            break;
        case kTestCommand:
            testCommand_ = value;
            break;
        case kGo:
            if (value & 1) Go();
            break;
        default:
            break;  // read-only or unused
    }
}

// The mode follows the word: bit 24 powers down, bit 15 is mode Q, else bits 0-2 (0 reading,
// 1, 2 programming, 4 and 5 leave the power state); 3, 6 and 7 are no mode at all.
void Otp::WindowCommand(uint32_t word) {
    control_ = word;
    // Only the mode bits are rebuilt; earlier error bits outlast a new command.
    status_ &= ~(kModeBit1 | kModeBit2);
    if (word & 0x01000000) {
        power_ = Power::Off;
    } else if (word & 0x8000) {
        power_ = Power::Other;
    } else {
        switch (word & 7) {
            case 0:
                power_ = Power::Read;
                break;
            case 1:
                power_ = Power::Other;
                break;
            case 2:
                power_ = Power::Program;
                break;
            // Keeps the earlier state, so command 4 after command 2 still shows both mode bits.
            case 4:
            case 5:
                break;
            default:
                power_ = Power::Off;
                status_ |= kBadCommand;
        }
    }
    if (power_ == Power::Read) status_ |= kModeBit2;
    if (power_ == Power::Other) status_ |= kModeBit1;
    if (power_ == Power::Program) status_ |= kModeBit1 | kModeBit2;
    status_ |= kDone;
}

// A program is a go after the test command 8 (which clears itself when done); otherwise function 1
// reads. Both need the memory powered up, a program the program mode too; an offset beyond the
// memory reads 0 and fails to program.
void Otp::Go() {
    // High 0x01 and low 0x20 give offset 0x120 (288); a high byte of 2 or more is out of range.
    const size_t offset = addrHi_ << 8 | addrLo_;
    const bool powered = powerDown_ == 0;
    if (testCommand_ == 8) {
        testCommand_ = 0;
        const bool ok = powered && programMode_ == 1 && offset < kSize;
        if (ok) Program(offset, static_cast<uint8_t>(programData_));
        // 2 means the conditions were met, even if weak bits did not take; only reading back shows
        // that.
        passFail_ = ok ? 2 : 1;
    } else if (function_ == 1) {
        readData_ = powered && offset < kSize ? bytes_[offset] : 0;
    }
}

}  // namespace sim
