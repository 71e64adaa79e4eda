#pragma once
// Writing a firmware image into the SPI flash behind a hub, and erasing the firmware signature so
// that a hub running from its flash boots without it and lends the flash to the pass-through.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <span>
#include <vector>

#include "src/HF2/hubaccess/base/HubTypes.h"
#include "src/HF2/hubaccess/spi/SpiFlash.h"

// ---- Limits ---------------------------------------------------------------------------------

constexpr uint32_t kSpiImageMax = 0x20000;        // the two 64 KiB blocks the writer erases
constexpr uint32_t kSpiConfigBlock = 0x10000;     // the block holding the SPI configuration area
constexpr size_t kSpiVerifyBufferSize = 0x20800;  // room for the image and one read window more
constexpr uint16_t kSpiPageChunk = 256;
constexpr uint16_t kSpiSmallPageChunk = 128;  // firmware revision kSpiSmallChunkFirmware
constexpr uint16_t kSpiSmallChunkFirmware = 0x0108;
constexpr uint16_t kSpiWordChunk = 2;

// Every status wait of the writer ends after this long on the clock, far beyond the worst erase
// or program time of any part, so that a dead flash fails the write instead of hanging it.
constexpr uint32_t kSpiStatusWaitLimitMs = 180000;
constexpr uint8_t kSpiStatusBusy = 0x01;
constexpr uint8_t kSpiStatusNotReady = 0x2D;  // busy and block-protect bits: no program yet

// ---- Command tables -------------------------------------------------------------------------

// A step direction of the writer's tables only: the image is programmed at this point.
constexpr int32_t kSpiStepProgram = 2;

// One of the writer's two command tables, with the buffers its steps point into. The unlock
// table serves the "KFS64QV" parts, the default table every other one. A status read step (0x05)
// is followed by its read step; after the status step goes out, it is repeated with its read until
// the part is no longer busy, and then the read step runs.
class SpiWriteTable {
public:
    SpiWriteTable(bool unlockFamily, bool wordProgram, bool eraseConfigBlock);
    SpiWriteTable(const SpiWriteTable&) = delete;
    SpiWriteTable& operator=(const SpiWriteTable&) = delete;

    // The steps in order, the last one with direction kSpiStepEnd.
    std::span<const SpiCommandStep> Steps() const { return steps_; }

private:
    void Write(std::initializer_list<uint8_t> bytes, uint16_t total);
    void Read(uint16_t total);
    void Poll(uint16_t total = 2);
    void WriteEnable() { Write({0x06}, 1); }
    void Program();
    void End();

    std::deque<std::vector<uint8_t>> buffers_;  // a deque keeps them in place as it grows
    std::vector<SpiCommandStep> steps_;
};

// ---- Operations -----------------------------------------------------------------------------

// Sends a status read (write step, then its read step) until none of the mask's bits is set in
// the status byte, for at most kSpiStatusWaitLimitMs; a failed transfer counts as not ready.
// False when the limit passed.
bool WaitSpiStatus(HubRecord* record, const SpiCommandStep& write, const SpiCommandStep& read, uint8_t mask);

// Programs image[0, length) into the flash through the pass-through and reads it back:
// 0; 2 for a length of 0, above kSpiImageMax or beyond the image (nothing sent); 0x1004 the
// pass-through could not be entered; the identification's code; 0x1003 a program or status wait
// failed; 0x1008 the pass-through could not be left; 0x100B the read-back failed (its code is the
// hub's last error) or differs. The erase-configuration flag erases the block at 0x10000 also for
// an image that does not reach it. The pass-through is left on every road after it was entered.
uint32_t WriteSpiFlashImage(std::span<const uint8_t> image, HubRecord* record, bool eraseConfig, uint32_t length);

// The 8051 routine (474 bytes, for code address 0x8000) that erases the signature on chip type 2.
std::span<const uint8_t> SpiSignatureEraseRoutine();

// How long EraseSpiSignature gives the chip-type-2 routine to reset the hub by itself.
constexpr uint32_t kSignatureRoutineLimitMs = 30000;
constexpr uint32_t kSignatureRoutinePollMs = 500;

// Erases the firmware signature at the start of the flash and resets the hub, which then leaves
// the bus and comes back (possibly under another index). On chip type 2 the uploaded routine
// resets the hub by itself: this waits until it has, and resets the hub itself only when the
// routine did not within kSignatureRoutineLimitMs. Returns the hub's last error (0 success).
uint32_t EraseSpiSignature(uint8_t index);
