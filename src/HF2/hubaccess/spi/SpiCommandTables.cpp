// The flash writer's two command tables: unprotect, erase the blocks the image needs, program,
// and wait for the last program to end.
#include "src/HF2/hubaccess/spi/SpiFlashWrite.h"

namespace {
constexpr uint8_t kStatusRead = 0x05;
constexpr uint8_t kWriteStatus = 0x01;
constexpr uint8_t kEnableWriteStatus = 0x50;
constexpr uint8_t kNoOperation = 0xFF;
constexpr uint8_t kGlobalUnlock = 0x98;
constexpr uint8_t kBlockErase = 0xD8;
}  // namespace

void SpiWriteTable::Write(std::initializer_list<uint8_t> bytes, uint16_t total) {
    auto& b = buffers_.emplace_back(bytes);
    if (b.size() < total) b.resize(total, 0x00);
    steps_.push_back(SpiCommandStep{kSpiStepWrite, b, static_cast<uint16_t>(bytes.size()), total});
}

void SpiWriteTable::Read(uint16_t total) {
    auto& b = buffers_.emplace_back(total, 0x00);
    steps_.push_back(SpiCommandStep{kSpiStepRead, b, 0, total});
}

void SpiWriteTable::Poll(uint16_t total) {
    Write({kStatusRead, 0x00}, total);
    Read(total);
}

void SpiWriteTable::Program() { steps_.push_back(SpiCommandStep{kSpiStepProgram, {}, 0, 0}); }

void SpiWriteTable::End() { steps_.push_back(SpiCommandStep{kSpiStepEnd, {}, 0, 0}); }

SpiWriteTable::SpiWriteTable(bool unlockFamily, bool wordProgram, bool eraseConfigBlock) {
    Write({kSpiJedecCommand}, kSpiJedecTotal);
    Read(kSpiJedecTotal);
    WriteEnable();
    Poll();
    if (unlockFamily) {
        Write({kGlobalUnlock}, 1);
        Poll();
        // The low 64 KiB of these parts are parameter blocks; one erase per block start.
        for (uint8_t high : {0x00, 0x20, 0x40, 0x60, 0x80}) {
            WriteEnable();
            Poll();
            Write({kBlockErase, 0x00, high, 0x00}, 4);
            Poll();
        }
    } else {
        // The enable-write-status command only where the part needs it; elsewhere a no-op byte.
        Write({wordProgram ? kEnableWriteStatus : kNoOperation}, 1);
        Write({kWriteStatus, 0x00}, 2);  // status register := 0: every block unprotected
        Poll();
        WriteEnable();
        Poll();
        Write({kBlockErase, 0x00, 0x00, 0x00}, 4);
        Poll();
    }
    WriteEnable();
    Poll();
    if (eraseConfigBlock)
        Write({kBlockErase, 0x01, 0x00, 0x00}, 4);
    else
        Write({0x00, 0x00, 0x00, 0x00}, 4);
    Poll();
    Poll();
    WriteEnable();
    Poll();
    Program();
    Poll(3);
    End();
}
