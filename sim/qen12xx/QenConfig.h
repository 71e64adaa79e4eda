#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/Registry.h"

namespace sim {

// The USB speed the adapter runs at; "Auto" takes it from the descriptor's bcdUSB (SuperSpeed from
// 0x0300, high speed below).
enum class QenSpeed { Auto, Full, High, Super };

// One endpoint of the adapter's single interface.
struct QenEndpoint {
    enum class Type : uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };
    Type type = Type::Bulk;
    bool in = true;
    uint8_t address = 0x81;  // bEndpointAddress
    uint16_t maxPacket = 512;
};

// The PHY behind the controller: its identity as the identifier word the driver assembles from
// registers 2 and 3, and where it answers on the MII bus.
struct QenPhyConfig {
    uint32_t identifier = 0x3B5C;  // bits 16-17 are never set (no register bit feeds them)
    uint8_t model = 19;            // register 3 bits 4-9
    uint8_t revision = 0;          // register 3 bits 0-3
    uint8_t address = 1;           // MII address 0-31
};

// What the PHY's cable test finds on the cable's pairs: per pair a fault and the distance to it
// (the cable's length on a good pair). Result register of a pair: fault in bits 14-15, metres in
// bits 0-13.
struct QenCableTest {
    enum Fault : uint8_t { Good = 0, Open = 1, Short = 2 };
    Fault fault[3] = {Good, Good, Good};
    uint16_t metres[3] = {0, 0, 0};
    uint32_t durationMs = 2500;  // from the start bit to its clearing
    bool finishes = true;        // false: the start bit never clears
    uint16_t Result(int pair) const { return static_cast<uint16_t>(fault[pair] << 14 | (metres[pair] & 0x3FFF)); }
};

// The far end of the cable.
struct QenLinkPartner {
    bool present = true;         // a cable with a partner on it
    uint8_t abilities = 0x1F;    // bit 0 10 half, 1 10 full, 2 100 half, 3 100 full, 4 1000 full
    uint8_t pause = 3;           // bit 0 pause, bit 1 asymmetric pause
    uint16_t eee = 6;            // its EEE ability (MMD 7 register 61): 2 100BASE-TX, 4 1000BASE-T
    bool master = false;         // it takes the master role at 1000 Mbit/s
    uint32_t negotiationMs = 0;  // how long auto-negotiation takes
    QenCableTest cable;
};

// How long the controller's slower units stay at work after their command, counted in reads of
// their status register that still show them at work; kNever: they never finish. The FIFO reset
// finishes within its own write by default: the driver reads its bit once, straight after.
struct QenUnitTimes {
    static constexpr uint32_t kNever = UINT32_MAX;
    uint32_t phyReset = 2;   // REG_POWER_CONTROL bit 4 set and bit 7 clear
    uint32_t macStop = 2;    // REG_MAC_RX or REG_MAC_TX: bit 1 (stopped) not yet shown
    uint32_t fifoStop = 2;   // REG_RX_FIFO_CONTROL or REG_TX_FIFO_CONTROL: bit 20 not yet shown
    uint32_t fifoReset = 0;  // the same registers: bit 30 still set
};

// Everything the bench says about one adapter.
struct QenConfig {
    std::string id;             // the model id the topology's node refers to
    uint16_t chipId = 0x1207;   // REG_CHIP_ID bits 16-31
    uint16_t chipIdLow = 0;     // REG_CHIP_ID bits 0-15
    uint32_t revision = 0;      // REG_REVISION_WORD; also picks the OTP variant
    uint32_t eepromSize = 512;  // 0 (none fitted), 256 or 512
    QenSpeed speed = QenSpeed::Auto;
    bool remoteWake = true;  // reported in the device's traits
    bool multiFrame = true;  // takes multi-frame bulk-in transfers (REG_HW_CONFIG bit 4 sticks)
    std::vector<QenEndpoint> endpoints = {
        {QenEndpoint::Type::Bulk, true, 0x81, 512},
        {QenEndpoint::Type::Bulk, false, 0x02, 512},
        {QenEndpoint::Type::Interrupt, true, 0x83, 16},
    };
    std::map<uint16_t, uint32_t> registers;       // power-on values of plain registers
    std::array<uint32_t, 47> statistics{};        // answered by vendor request 0xA2
    std::array<uint32_t, 16> usbPhyStatistics{};  // answered by vendor request 0xA3
    QenPhyConfig phy;
    QenLinkPartner partner;
    QenUnitTimes units;
    // The adapter's registry keywords under its driver key, as the system's configuration reads
    // them (text values as REG_SZ, numbers as REG_DWORD).
    std::map<std::string, RegValue, NoCaseLess> keywords;
};

// Register 2 and 3 values that assemble into the identifier word, model and revision.
uint16_t PhyIdRegister2(const QenPhyConfig& p);
uint16_t PhyIdRegister3(const QenPhyConfig& p);

}  // namespace sim
