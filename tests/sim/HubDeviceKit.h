/*
 * Builds one simulated hub per test and sends it requests over two roads that share one 8-byte
 * setup packet: VendorRequest takes types 0x41 and 0xC1, FilterTransfer takes 0x40 and 0xC0. Make
 * has to come first, because the request helpers dereference hub. On the filter road a block is
 * written to RAM, a command word starts it, and the status word is polled while the test moves the
 * clock forward.
 */
#pragma once
// A hub model on a clock of its own, with small host-side helpers for both roads.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/Clock.h"
#include "sim/Faults.h"
#include "sim/Transcript.h"
#include "sim/hub/HubDevice.h"

namespace hubkit {

using Bytes = std::vector<uint8_t>;

inline sim::HubConfig Config(uint8_t chipType, const std::string& part = "", const std::string& flash = "W25X40") {
    sim::HubConfig c;
    c.id = "hubT";
    c.part = part;
    c.info.chipType = chipType;
    c.info.variant = chipType == 4 ? 3 : 0;
    c.flash = flash;
    return c;
}

struct Result {
    sim::Reply reply;
    size_t transferred = 0;
    Bytes data;  // the data stage after the request
    bool ok() const { return reply.ok(); }
};

class HubFixture : public ::testing::Test {
protected:
    // The callbacks are attached after construction and append to leaves and comebacks. A second
    // Make replaces the hub but does not clear either record.
    void Make(sim::HubConfig c, sim::HubMemories mem = {}) {
        hub = std::make_unique<sim::HubDevice>(std::move(c), clock, &faults, &transcript, std::move(mem));
        hub->onLeaveBus = [this](uint32_t ms) { leaves.push_back(ms); };
        hub->onComeBack = [this] { ++comebacks; };
    }

    static Bytes Setup(uint8_t type, uint8_t req, uint16_t value, uint16_t index, size_t len) {
        // Each 16-bit field goes low byte first, so value 0x1234 becomes 34 12. len must fit 16
        // bits; higher bits are dropped.
        return {type,           req,
                uint8_t(value), uint8_t(value >> 8),
                uint8_t(index), uint8_t(index >> 8),
                uint8_t(len),   uint8_t(len >> 8)};
    }

    // WinUSB road: OUT requests (0x41) carry data, IN requests (0xC1) read len bytes.
    Result Out(uint8_t req, uint16_t value, Bytes data = {}, uint16_t index = 0) {
        Result r;
        r.data = data;
        r.reply = hub->VendorRequest(Setup(0x41, req, value, index, data.size()), r.data, r.transferred);
        return r;
    }
    Result In(uint8_t req, uint16_t value, size_t len, uint16_t index = 0) {
        Result r;
        // The 0xEE fill makes bytes the device did not write stand out from zeros, and the later
        // resize cuts the buffer to the count actually transferred.
        r.data.assign(len, 0xEE);
        r.reply = hub->VendorRequest(Setup(0xC1, req, value, index, len), r.data, r.transferred);
        r.data.resize(r.transferred);
        return r;
    }
    Bytes XRead(uint16_t addr, size_t len) { return In(0x04, addr, len).data; }
    bool XWrite(uint16_t addr, Bytes data) { return Out(0x03, addr, std::move(data)).ok(); }

    // Filter road.
    Result VOut(uint8_t req, uint16_t value, uint16_t index, Bytes data = {}) {
        Result r;
        r.data = data;
        r.reply = hub->FilterTransfer(Setup(0x40, req, value, index, data.size()), r.data, r.transferred);
        return r;
    }
    Result VIn(uint8_t req, uint16_t value, uint16_t index, size_t len) {
        Result r;
        r.data.assign(len, 0xEE);
        r.reply = hub->FilterTransfer(Setup(0xC0, req, value, index, len), r.data, r.transferred);
        r.data.resize(r.transferred);
        return r;
    }
    bool WriteRam(uint16_t offset, Bytes data) { return VOut(0x02, offset, 0, std::move(data)).ok(); }
    Bytes ReadRam(uint16_t offset, size_t len) { return VIn(0x03, offset, 0, len).data; }
    // A command word: the code goes out high byte first in wValue.
    bool Command(uint16_t code, int word = 0) {
        // Setup sends the low byte first, so the code is swapped here: 0x1234 becomes wValue
        // 0x3412 and travels as 12 34. wIndex is twice word.
        return VOut(0x00, uint16_t((code >> 8) | (code << 8)), uint16_t(2 * word)).ok();
    }
    uint16_t Status() {
        const Bytes b = VIn(0x01, 0, 0, 2).data;
        // A short answer gives 0xFFFF, which lies outside WaitStatus's final range and so keeps it
        // polling.
        return b.size() == 2 ? uint16_t((b[0] << 8) | b[1]) : 0xFFFF;
    }
    // Polls the status word the way the host does, sleeping on the clock; returns the final status.
    uint16_t WaitStatus(uint32_t pollMs = 1, uint32_t boundMs = 3000) {
        uint32_t elapsed = 0;
        for (;;) {
            const uint16_t s = Status();
            // Only 1 to 1000 ends the wait early. On a timeout the last status comes back, so
            // callers must check its value. With pollMs 1000 and boundMs 2500 the reads fall at 0,
            // 1000, 2000 and 3000 ms; pollMs must not be 0.
            if (s >= 1 && s <= 1000) return s;
            if (elapsed >= boundMs) return s;
            clock.Advance(pollMs);
            elapsed += pollMs;
        }
    }
    // A command with its block at RAM offset 0, waited for.
    uint16_t Run(uint16_t code, Bytes block) {
        EXPECT_TRUE(WriteRam(0, block));
        EXPECT_TRUE(Command(code));
        return WaitStatus();
    }
    Bytes SpiBlock(uint8_t dir, Bytes cmd, uint16_t dataLen, Bytes data = {}) {
        // The header is 12 bytes: direction, command length, up to 8 command bytes at 2 to 9, then
        // the data length high byte first. A longer cmd would run into the length at 10. dataLen
        // is independent of data, so a block can announce a length and carry no bytes.
        Bytes b(12, 0);
        b[0] = dir;
        b[1] = uint8_t(cmd.size());
        std::copy(cmd.begin(), cmd.end(), b.begin() + 2);
        b[10] = uint8_t(dataLen >> 8);
        b[11] = uint8_t(dataLen);
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }

    // These three are declared before hub and so destroyed after it; the hub is given the clock
    // and pointers to the other two.
    sim::Clock clock;
    sim::Faults faults;
    sim::Transcript transcript;
    std::unique_ptr<sim::HubDevice> hub;
    std::vector<uint32_t> leaves;
    int comebacks = 0;
};

}  // namespace hubkit
