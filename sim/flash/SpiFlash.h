#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "sim/Clock.h"
#include "sim/LazyMemory.h"
#include "sim/flash/FlashParts.h"
#include "sim/flash/SpiFlashFaults.h"

namespace sim {

// An SPI NOR flash as the silicon behaves: a program only clears bits and wraps inside its page,
// erases set 0xFF, and both need the write-enable latch and an unprotected array and keep the busy
// bit set for the part's time on the machine's clock. While busy, only the status read is obeyed.
// Without a part (no flash fitted) every byte reads 0x00, so the JEDEC ID reads 00 00 00; a part of
// size 0 stands for a data line pulled up with nothing fitted: every byte reads 0xFF.
class SpiFlash {
public:
    // A status poll made while the clock stands still still lets this much flash time pass, so a
    // host that polls without sleeping sees the operation end (as each poll is a real transfer).
    static constexpr uint32_t kPollCostUs = 250;

    static constexpr uint8_t kBusy = 0x01;
    static constexpr uint8_t kWel = 0x02;
    static constexpr uint8_t kProtectBits = 0x3C;

    SpiFlash(const FlashPart* part, const Clock& clock, std::vector<uint8_t> image = {});

    bool Present() const { return part_ != nullptr && part_->size != 0; }
    const FlashPart* Part() const { return part_; }
    uint32_t Size() const { return part_ ? part_->size : 0; }

    // One transaction: chip select low, the bytes of mosi clocked out, as many clocked in; select high.
    std::vector<uint8_t> Transfer(std::span<const uint8_t> mosi);

    uint8_t Status();  // the status register as of now
    bool Busy();
    // Ends the running operation at once: for the hub's own routines, which poll the flash themselves.
    void FinishPending();

    std::span<const uint8_t> Memory() const { return mem_.Bytes(); }
    // One byte of the array, without making a blank memory.
    uint8_t Byte(uint32_t address) const { return mem_.Peek(address); }
    std::span<uint8_t> MutableMemory();  // marks the memory changed
    bool Changed() const { return changed_; }
    void ClearChanged() { changed_ = false; }
    bool WordProgramActive() const { return aai_; }

    SpiFlashFaults faults;  // armed by tests

private:
    uint64_t NowUs() const;
    void Settle();
    void StartBusy(uint64_t us);
    bool MayModify() const;
    uint32_t Address(std::span<const uint8_t> mosi) const;
    void Erase(uint32_t start, uint32_t len, uint32_t ms);
    void Program(uint32_t addr, std::span<const uint8_t> data);
    void BlockRange(uint32_t addr, uint32_t& start, uint32_t& len) const;

    const FlashPart* part_;
    const Clock& clock_;
    LazyMemory mem_{0, 0xFF};  // blank until first used
    uint8_t status_ = 0;       // block-protect and lock bits; busy and the latch are kept apart
    bool wel_ = false;
    bool ewsr_ = false;    // 0x50 was sent: the next 0x01 is allowed
    bool locked_ = false;  // the block-protection register of the parts with a global unlock
    bool aai_ = false;     // word-program mode
    uint32_t aaiAddr_ = 0;
    uint64_t busyUntilUs_ = 0;
    bool welEndsWithBusy_ = false;
    uint64_t creditUs_ = 0;
    bool changed_ = false;
    bool hung_ = false;  // faults.busyForever struck: busy for good
};

}  // namespace sim
