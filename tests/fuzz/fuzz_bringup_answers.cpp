// The register answers of the bring-up as a faulty or hostile device could give them: the chip
// and revision words, the reset and ready bits the driver polls, the loaded address and LTM values,
// the FIFO and MAC status bits and, through the MII registers, the PHY's identity and status; then
// initialisation, a second and a half of the adapter's life (the link's negotiation among it) and
// the halt. Whatever the answers, a run ends, and an initialisation that fails leaves nothing.
//
// Input: entries of 7 bytes each: a byte picking the register, a byte of the read it starts at
// (low 3 bits; every read of that register from it on is changed) and the change (bits 3-4: set to,
// XOR with, OR with, clear the bits of), then a little-endian u32 operand and a byte of form: the
// answer cut short by its low 2 bits when bit 2 is set.
#include <map>

#include "ethernet/qen1200/windows/ndis6/device/Registers.h"
#include "tests/driver/HandlerRun.h"
#include "tests/fuzz/DriverFuzz.h"
#include "tests/fuzz/FuzzReach.h"

namespace {

constexpr size_t kMaxEntries = 12;
constexpr uint16_t kRegisters[] = {
    REG_CHIP_ID,         REG_REVISION_WORD,   REG_INT_STATUS,       REG_HW_CONFIG,
    REG_POWER_CONTROL,   REG_DATAPORT_SELECT, REG_DATAPORT_COMMAND, REG_DATAPORT_DATA,
    REG_EEPROM_COMMAND,  REG_EEPROM_DATA,     REG_USB_CONFIG0,      REG_USB_CONFIG1,
    REG_U1_EXIT_LATENCY, REG_U2_EXIT_LATENCY, REG_USB_STATUS,       REG_RX_FILTER_CONTROL,
    REG_RX_FIFO_CONTROL, REG_TX_FIFO_CONTROL, REG_LTM_BELT_IDLE0,   REG_LTM_INACTIVE1,
    REG_MAC_CONTROL,     REG_MAC_RX,          REG_MAC_TX,           REG_MAC_ADDR_HI,
    REG_MAC_ADDR_LO,     REG_MII_ACCESS,      REG_MII_DATA,         REG_OTP_WINDOW_CONTROL,
};

struct Change {
    uint32_t fromRead, op, operand;
};

uint32_t Apply(const Change& c, uint32_t v) {
    switch (c.op) {
        case 0:
            return c.operand;
        case 1:
            return v ^ c.operand;
        case 2:
            return v | c.operand;
        default:
            return v & ~c.operand;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 7 * kMaxEntries) return 0;
    driverfuzz::Input in{data, size};
    std::multimap<uint16_t, Change> changes;
    std::vector<sim::FaultRule> cuts;
    for (size_t i = 0; i < kMaxEntries && in.size > 0; ++i) {
        const uint16_t reg = in.Pick(kRegisters);
        const uint8_t how = in.Byte();
        const uint32_t operand = in.Le(4);
        const uint8_t form = in.Byte();
        changes.emplace(reg, Change{how & 7u, (how >> 3) & 3u, operand});
        // A read answered short: the nth control read of the start, counted over all registers.
        if (form & 4) cuts.push_back(sim::ShortCall("qen:ctl:a1", form & 3, 1 + (form >> 3)));
    }
    drivertest::HandlerRun run(drivertest::DefaultQen());
    std::map<uint16_t, uint32_t> reads;
    run.model->onRegisterRead = [&](uint16_t address, uint32_t value) {
        const uint32_t n = reads[address]++;
        const auto [first, last] = changes.equal_range(address);
        for (auto it = first; it != last; ++it)
            if (n >= it->second.fromRead) value = Apply(it->second, value);
        return value;
    };
    for (auto& cut : cuts) run.machine.faults.Add(std::move(cut));
    if (run.Initialize() == NDIS_STATUS_SUCCESS) {
        hf2fuzz::ReadBack();
        run.Advance(1500);
        run.Halt();
    }
    run.model->onRegisterRead = nullptr;
    driverfuzz::CheckClean(run);
    if (!wdkstandin::Host().wdfObjects.empty()) driverfuzz::Finding("framework objects left");
    return 0;
}
