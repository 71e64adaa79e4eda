// Request 0x05: the hub runs code at an address. From its XDATA RAM it runs the routines it is
// given at 0x4800, once the SRAM mapping register at 0x0844 maps that RAM into code space; it
// stalls (does not answer) for code it cannot run.
#include <algorithm>

#include "sim/hub/HubDevice.h"
#include "sim/hub/SramRoutines.h"

namespace sim {

namespace {
constexpr uint16_t kRoutineBase = 0x4800;
constexpr uint16_t kParams = 0x4032;
constexpr uint16_t kSpiTx = 0x2408;
constexpr uint16_t kSpiRx = 0x2410;
constexpr uint8_t kCodeBank = 0xF9;  // the code-bank register, in the internal memory's upper half

uint32_t Be32(std::span<const uint8_t> x, size_t at) {
    return (uint32_t{x[at]} << 24) | (uint32_t{x[at + 1]} << 16) | (uint32_t{x[at + 2]} << 8) | x[at + 3];
}

void PutBe32(std::span<uint8_t> x, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) x[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The flash address at the start of the 32 KiB code window that a bank value maps, or -1.
int64_t BankBase(uint8_t bank) {
    switch (bank) {
        case 0x98:
            return 0x00000;
        case 0xBA:
            return 0x08000;
        case 0xDC:
            return 0x10000;
        case 0xFE:
            return 0x18000;
        default:
            return -1;
    }
}
}  // namespace

Reply HubDevice::StartRoutine(uint16_t start) {
    const uint8_t chip = config_.info.chipType;
    if (start == 0x8DFA) return Reply{};  // the ROM's OTP access set-up of chip types 4 and 5
    const SramRoutine r = RecogniseSramRoutine(std::span<const uint8_t>(xdata_).subspan(kRoutineBase));
    const bool mapped2 = xdata_[0x0844] == 0x10 && xdata_[0x0845] == 0x02;
    const bool mapped4 = xdata_[0x0844] == 0x5E && xdata_[0x0845] == 0x82;
    if (start == 0x8000 && chip != 4 && chip != 5 && mapped2) {
        if (r == SramRoutine::FlashRead)
            RunFlashRead();
        else if (r == SramRoutine::JedecChip2)
            RunJedec(true);
        else if (r == SramRoutine::SignatureErase)
            RunSignatureErase();
        else
            return Reply{Answer::Stall, 0};
        return Reply{};
    }
    if (start == 0xF400 && chip == 4 && mapped4 && r == SramRoutine::JedecChip4) {
        RunJedec(false);
        return Reply{};
    }
    return Reply{Answer::Stall, 0};
}

std::vector<uint8_t> HubDevice::FlashCommand(std::vector<uint8_t> mosi) {
    std::copy(mosi.begin(), mosi.end(), xdata_.begin() + kSpiTx);
    xdata_[0x2401] = static_cast<uint8_t>(mosi.size());
    auto miso = flash_.Transfer(mosi);
    std::copy(miso.begin(), miso.end(), xdata_.begin() + kSpiRx);
    return miso;
}

// Copies one window of flash through the code bank the parameter block names, as the routine's
// code fetches do: the window is code space 0x8000-0xFFFF, past its end the common lower half.
void HubDevice::RunFlashRead() {
    auto p = std::span<uint8_t>(xdata_).subspan(kParams, 13);
    const uint32_t addr = Be32(p, 0);
    uint16_t dest = static_cast<uint16_t>((p[4] << 8) | p[5]);
    const uint16_t len = static_cast<uint16_t>((p[6] << 8) | p[7]);
    const int64_t bank = BankBase(p[8]);
    const uint32_t offset = addr - Be32(p, 9);
    PutBe32(p, 0, offset);
    const auto mem = flash_.Memory();
    auto flashByte = [&](int64_t a) -> uint8_t {
        return a >= 0 && static_cast<size_t>(a) < mem.size() ? mem[static_cast<size_t>(a)] : 0xFF;
    };
    for (uint32_t i = 0; i < len; ++i) {
        const uint16_t code = static_cast<uint16_t>(0x8000u + offset + i);
        uint8_t b = 0xFF;
        if (code >= 0x8000)
            b = bank < 0 ? 0xFF : flashByte(bank + code - 0x8000);
        else
            b = flashByte(code);
        xdata_[dest++] = b;
    }
    p[4] = static_cast<uint8_t>(dest >> 8);
    p[5] = static_cast<uint8_t>(dest & 0xFF);
    internal_[kCodeBank] = 0x98;
}

// Write enable (chip type 2 only), then the JEDEC ID with a transaction of four bytes: the ID
// follows at 0x2411.
void HubDevice::RunJedec(bool chip2) {
    if (chip2) {
        flash_.FinishPending();
        FlashCommand({0x06});
    }
    FlashCommand({0x9F, 0x00, 0x00, 0x00});
}

// Erases the start of the flash (the blocks the firmware's signature lies in) at once, then, after
// its two waits, marks the erase and resets the hub by itself. A reset before then ends it.
void HubDevice::RunSignatureErase() {
    // The routine waits for the flash after its commands: on a part that never gets ready it stays there.
    auto flashReady = [this] {
        flash_.FinishPending();
        return !flash_.Busy();
    };
    if (!flashReady()) return;
    FlashCommand({0x06});
    const auto id = FlashCommand({0x9F, 0x00, 0x00, 0x00});
    if (id[1] == 0xBF && id[2] == 0x26) {
        FlashCommand({0x98});
        for (uint32_t a : {0x0000u, 0x2000u, 0x4000u, 0x6000u, 0x8000u}) {
            FlashCommand({0x06});
            FlashCommand({0xD8, static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8), 0x00});
            if (!flashReady()) return;
        }
    } else {
        FlashCommand({0x01, 0x00});
        if (!flashReady()) return;
        FlashCommand({0x06});
        FlashCommand({0xD8, 0x00, 0x00, 0x00});
    }
    Schedule(kRoutineWaitMs, [this] {
        xdata_[0x4038] = 0x00;
        xdata_[0x4039] = 0x02;
        xdata_[0x0804] |= 0x04;
        Schedule(kRoutineWaitMs, [this] {
            xdata_[0x080A] = 0x40;
            LeaveBus(config_.resetDelayMs, Boot::Normal);
        });
    });
}

}  // namespace sim
