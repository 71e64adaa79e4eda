#pragma once
// An adapter model on a clock of its own, with the host-side helpers the driver's register and PHY
// layer would use: vendor requests with exact setup bytes, and MII cycles through the registers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/Clock.h"
#include "sim/Faults.h"
#include "sim/Transcript.h"
#include "sim/qen12xx/QenDevice.h"

namespace qenkit {

using Bytes = std::vector<uint8_t>;

inline constexpr uint16_t kHwConfig = 0x010, kPowerControl = 0x014, kMiiAccess = 0x120, kMiiData = 0x124,
                          kEepromCommand = 0x040, kEepromData = 0x044, kMacHi = 0x118, kMacLo = 0x11C;

inline Bytes SetupBytes(uint8_t type, uint8_t req, uint16_t value, uint16_t index, size_t len) {
    return {type,           req,
            uint8_t(value), uint8_t(value >> 8),
            uint8_t(index), uint8_t(index >> 8),
            uint8_t(len),   uint8_t(len >> 8)};
}

struct Transfer {
    sim::UsbResult result;
    Bytes data;
};

class QenFixture : public ::testing::Test {
protected:
    static sim::QenConfig Config(uint16_t chip = 0x1207, uint32_t revision = 0) {
        sim::QenConfig c;
        c.id = "qenT";
        c.chipId = chip;
        c.revision = revision;
        return c;
    }
    void Make(sim::QenConfig c, sim::QenMemories mem = {}) {
        dev = std::make_unique<sim::QenDevice>(std::move(c), clock, &faults, &transcript, std::move(mem));
    }
    void Make() { Make(Config()); }

    Transfer Control(const Bytes& setup, Bytes data) {
        Transfer t;
        t.result = dev->Control(setup, data);
        t.data = std::move(data);
        return t;
    }
    // The driver's register requests: 0xA0 host to device, 0xA1 device to host, 4 bytes.
    sim::UsbResult Write(uint16_t address, uint32_t v) {
        return Control(SetupBytes(0x40, 0xA0, 0, address, 4),
                       {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)})
            .result;
    }
    uint32_t Read(uint16_t address) {
        const Transfer t = Control(SetupBytes(0xC0, 0xA1, 0, address, 4), Bytes(4, 0xEE));
        EXPECT_TRUE(t.result.ok() && t.result.transferred == 4) << "read of " << address;
        return t.data[0] | uint32_t{t.data[1]} << 8 | uint32_t{t.data[2]} << 16 | uint32_t{t.data[3]} << 24;
    }
    // Clause-22 cycles as MiiRead and MiiWrite send them; the busy bit must be clear at the first poll.
    uint16_t Mii(uint8_t phy, uint8_t reg) {
        Write(kMiiAccess, uint32_t(phy & 0x1F) << 11 | uint32_t(reg & 0x1F) << 6 | 0x1);
        EXPECT_EQ(Read(kMiiAccess) & 1, 0u);
        return static_cast<uint16_t>(Read(kMiiData));
    }
    void Mii(uint8_t phy, uint8_t reg, uint16_t v) {
        Write(kMiiData, v);
        Write(kMiiAccess, uint32_t(phy & 0x1F) << 11 | uint32_t(reg & 0x1F) << 6 | 0x3);
        EXPECT_EQ(Read(kMiiAccess) & 1, 0u);
    }

    sim::Clock clock;
    sim::Faults faults;
    sim::Transcript transcript;
    std::unique_ptr<sim::QenDevice> dev;
};

}  // namespace qenkit
