#pragma once
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace sim {

// The controller's 512-byte one-time-programmable memory with its two register sets: the windowed
// variant of the earlier revisions (a command word register, a status register and the memory as
// 128 words at 0x1000) and the indexed variant of the later ones (address, data, function and go
// registers from 0x1000). Programming only ever sets bits; reads and programs need the memory
// powered up for them.
class Otp {
public:
    static constexpr size_t kSize = 512;
    enum class Variant { Windowed, Indexed };
    static constexpr uint16_t kWindowControl = 0x900, kWindowStatus = 0x904;
    static constexpr uint16_t kBase = 0x1000;
    // Indexed registers.
    static constexpr uint16_t kPowerDown = 0x1000, kAddrHi = 0x1004, kAddrLo = 0x1008, kProgramData = 0x1010,
                              kProgramMode = 0x1014, kReadData = 0x1018, kFunction = 0x1020, kTestCommand = 0x1024,
                              kGo = 0x1028, kPassFail = 0x102C, kStatus = 0x1030;
    // Windowed status bits.
    static constexpr uint32_t kBusyBit = 0x1, kModeBit1 = 0x2, kModeBit2 = 0x4, kDone = 0x80, kErrors = 0xF00;
    static constexpr uint32_t kBadCommand = 0x100, kNotPowered = 0x200;

    // An empty image is blank (all 0). Throws std::runtime_error for an image that is not 512 bytes.
    Otp(Variant variant, std::vector<uint8_t> image);

    Variant Which() const { return variant_; }
    std::span<const uint8_t> Bytes() const { return bytes_; }
    bool Changed() const { return changed_; }
    void ClearChanged() { changed_ = false; }
    // Programs one byte: its bits are ORed into the cell, but for its weak bits.
    void Program(size_t offset, uint8_t value);

    // Weak cells, armed by a test on the part it wants to break: at each offset, the bits that do
    // not burn whatever is programmed there, so a program reads back different from what was sent.
    std::map<size_t, uint8_t> weakBits;

    // Whether a register address belongs to the variant's register set, and its reads and writes.
    bool Owns(uint16_t address) const;
    uint32_t Read(uint16_t address);
    void Write(uint16_t address, uint32_t value);
    void PowerOn();

private:
    enum class Power { Off, Read, Program, Other };
    void WindowCommand(uint32_t word);
    void Go();
    uint32_t WordAt(size_t offset) const;

    Variant variant_;
    std::vector<uint8_t> bytes_;
    bool changed_ = false;
    // Windowed.
    uint32_t control_ = 0, status_ = 0;
    Power power_ = Power::Off;
    // Indexed.
    uint32_t powerDown_ = 1, addrHi_ = 0, addrLo_ = 0, programData_ = 0, programMode_ = 0, readData_ = 0, function_ = 0,
             testCommand_ = 0, passFail_ = 0;
};

}  // namespace sim
