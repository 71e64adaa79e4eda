/*
 * Plays an SPI NOR flash one transaction at a time: Transfer takes the opcode from the first byte,
 * answers reads at once and puts changes through the latch and protection checks. A change alters
 * the array immediately and only sets a deadline, which Settle compares with the flash's own time,
 * the clock plus a credit. Polls and FinishPending add to that credit, so an operation can end
 * while the clock stands still.
 */
#include "sim/flash/SpiFlash.h"

#include <algorithm>
#include <array>

namespace sim {

namespace {
constexpr uint32_t kPage = 256;
constexpr uint32_t kSector = 4096;
constexpr uint32_t kBlock = 64 * 1024;
}  // namespace

// An empty image is passed on as it is; any other is padded with 0xFF or cut to the part's size.
// The part and the clock are only referred to and must outlive this object.
SpiFlash::SpiFlash(const FlashPart* part, const Clock& clock, std::vector<uint8_t> image) : part_(part), clock_(clock) {
    if (!part_) return;
    if (!image.empty()) image.resize(part_->size, 0xFF);
    mem_ = LazyMemory(part_->size, 0xFF, std::move(image));
    status_ = part_->powerUpStatus;
    locked_ = part_->globalUnlock;
}

uint64_t SpiFlash::NowUs() const { return clock_.NowMs() * 1000 + creditUs_; }

// A deadline of 0 means idle. Nothing fires when an operation ends, so this has to run before the
// busy or latch state is read.
void SpiFlash::Settle() {
    if (hung_) return;
    if (busyUntilUs_ && NowUs() >= busyUntilUs_) {
        busyUntilUs_ = 0;
        if (welEndsWithBusy_) wel_ = false;
        welEndsWithBusy_ = false;
    }
}

void SpiFlash::StartBusy(uint64_t us) {
    // At least 1 us, so that the deadline can't be 0, which would read as idle.
    busyUntilUs_ = NowUs() + std::max<uint64_t>(us, 1);
    // In word-program mode the latch outlives each word, so aai_ has to be set before this call.
    welEndsWithBusy_ = !aai_;
    if (faults.busyForever) hung_ = true;
}

bool SpiFlash::Busy() {
    Settle();
    return busyUntilUs_ != 0;
}

void SpiFlash::FinishPending() {
    if (hung_) return;
    // Credits the time still missing instead of clearing the deadline, so Settle ends the
    // operation in the usual way: with 3000 us left, the flash's time jumps by 3000 us.
    if (busyUntilUs_ > NowUs()) creditUs_ += busyUntilUs_ - NowUs();
    Settle();
}

uint8_t SpiFlash::Status() {
    if (!part_) return 0;
    if (part_->size == 0) return 0xFF;
    Settle();
    uint8_t s = status_ & 0xBC;
    if (wel_) s |= kWel;
    if (busyUntilUs_) s |= kBusy;
    return s;
}

std::span<uint8_t> SpiFlash::MutableMemory() {
    // Set on handing out the span, as writes through it can't be seen here.
    changed_ = true;
    return mem_;
}

bool SpiFlash::MayModify() const { return wel_ && !locked_ && (status_ & kProtectBits) == 0; }

uint32_t SpiFlash::Address(std::span<const uint8_t> mosi) const {
    // Needs four bytes, which the callers check. Higher addresses repeat the array: on a 512 KiB
    // part 0x090000 means 0x010000.
    const uint32_t a = (uint32_t{mosi[1]} << 16) | (uint32_t{mosi[2]} << 8) | mosi[3];
    return a % part_->size;
}

// Parts with parameter blocks split their first 64 KiB into four blocks of 8 KiB and one of 32
// KiB: 0x5123 gives start 0x4000 and length 0x2000.
void SpiFlash::BlockRange(uint32_t addr, uint32_t& start, uint32_t& len) const {
    if (part_->parameterBlocks && addr < 0x8000) {
        start = addr & ~uint32_t{0x1FFF};
        len = 0x2000;
    } else if (part_->parameterBlocks && addr < 0x10000) {
        start = 0x8000;
        len = 0x8000;
    } else {
        start = addr & ~(kBlock - 1);
        len = kBlock;
    }
}

void SpiFlash::Erase(uint32_t start, uint32_t len, uint32_t ms) {
    // A refused erase starts no busy time and leaves the latch as it was.
    if (!MayModify()) return;
    const uint32_t end = std::min<uint32_t>(start + len, part_->size);
    if (mem_.Made()) std::fill(mem_.begin() + start, mem_.begin() + end, 0xFF);  // blank stays blank
    changed_ = true;
    StartBusy(uint64_t{ms} * 1000);
}

// The page latch takes the bytes at their place in the page, wrapping at its end; later bytes
// replace earlier ones. The cells then keep only the bits that are 0 in both.
void SpiFlash::Program(uint32_t addr, std::span<const uint8_t> data) {
    if (!MayModify() || data.empty()) return;
    const uint32_t page = addr & ~(kPage - 1);
    const std::span<uint8_t> mem = mem_.Bytes();
    if (part_->wordProgram) {
        mem[addr] &= data[0];  // this family programs one byte per command
    } else if (data.size() <= kPage - (addr - page) && addr + data.size() <= part_->size) {
        // Within the page, nothing wraps or is replaced: the latch holds the bytes and 0xFF elsewhere.
        for (size_t i = 0; i < data.size(); ++i) mem[addr + i] &= data[i];
    } else {
        std::array<uint8_t, kPage> latch;
        latch.fill(0xFF);
        // Four bytes sent to 0x1FE land at 0x1FE, 0x1FF, 0x100 and 0x101; of 300 bytes sent from a
        // page start, the last 44 replace the first 44.
        for (size_t i = 0; i < data.size(); ++i) latch[(addr - page + i) % kPage] = data[i];
        for (uint32_t i = 0; i < kPage && page + i < part_->size; ++i) mem[page + i] &= latch[i];
    }
    KeepStuckBits(faults, mem);
    changed_ = true;
    StartBusy(part_->pageProgramUs);
}

std::vector<uint8_t> SpiFlash::Transfer(std::span<const uint8_t> mosi) {
    std::vector<uint8_t> miso(mosi.size(), 0x00);
    if (!part_ || mosi.empty()) return miso;
    std::fill(miso.begin(), miso.end(), 0xFF);
    if (part_->size == 0) return miso;  // nothing there to answer
    Settle();
    const uint8_t op = mosi[0];
    const size_t n = mosi.size();
    if (op == 0x05) {
        for (size_t i = 1; i < n; ++i) miso[i] = Status();
        // Charged once per transfer and after the answer: with the clock still, a 1000 us
        // operation shows busy in four polls and idle in the fifth.
        if (busyUntilUs_) creditUs_ += kPollCostUs;
        return miso;
    }
    if (busyUntilUs_) return miso;  // a busy part ignores everything but the status read
    // In word-program mode only the next word, the status read and write disable are obeyed.
    if (aai_ && op != 0xAD && op != 0x04) return miso;
    switch (op) {
        case 0x9F: {
            const std::array<uint8_t, 3> id = faults.idAnswer.value_or(
                std::array<uint8_t, 3>{part_->manufacturer, part_->memoryType, part_->capacity});
            for (size_t i = 1; i < n && i <= 3; ++i) miso[i] = id[i - 1];
            break;
        }
        case 0x06:
            wel_ = true;
            break;
        case 0x04:
            wel_ = false;
            aai_ = false;
            break;
        case 0x50:
            ewsr_ = true;
            break;
        case 0x01:
            if (n >= 2 && (wel_ || ewsr_)) {
                status_ = static_cast<uint8_t>((status_ & 0x03) | (mosi[1] & 0xBC));
                ewsr_ = false;
                wel_ = true;  // cleared when the write ends
                StartBusy(uint64_t{part_->writeStatusMs} * 1000);
            }
            break;
        case 0x03:
        case 0x0B: {
            const size_t first = op == 0x03 ? 4 : 5;
            if (n < 4) break;
            // In runs up to the end of the memory, where the address wraps to 0.
            uint32_t a = Address(mosi);
            for (size_t i = first; i < n;) {
                const size_t run = std::min<size_t>(n - i, part_->size - a);
                mem_.PeekInto(a, std::span<uint8_t>(miso).subspan(i, run));
                i += run;
                a = 0;
            }
            break;
        }
        case 0x02:
            if (n >= 5) Program(Address(mosi), mosi.subspan(4));
            break;
        case 0xAD:
            if (!part_->wordProgram) break;
            if (!aai_) {
                if (n < 6 || !MayModify()) break;
                // Words start at even addresses: 0x101 becomes 0x100, and the next command goes on
                // at 0x102.
                aaiAddr_ = Address(mosi) & ~uint32_t{1};
                aai_ = true;
                mosi = mosi.subspan(4, 2);
            } else {
                // Later words skip MayModify: in this mode 0x04 is the only command that could
                // drop the latch, and it ends the mode too.
                if (n < 3) break;
                mosi = mosi.subspan(1, 2);
            }
            mem_[aaiAddr_ % part_->size] &= mosi[0];
            mem_[(aaiAddr_ + 1) % part_->size] &= mosi[1];
            aaiAddr_ += 2;
            KeepStuckBits(faults, mem_);
            changed_ = true;
            StartBusy(part_->wordProgramUs);
            break;
        case 0x20:
        case 0xD7:
            if (n >= 4) Erase(Address(mosi) & ~(kSector - 1), kSector, part_->sectorEraseMs);
            break;
        case 0x52:
            if (n >= 4) Erase(Address(mosi) & ~uint32_t{0x7FFF}, 0x8000, part_->blockEraseMs);
            break;
        case 0xD8:
            if (n >= 4) {
                uint32_t start = 0, len = 0;
                BlockRange(Address(mosi), start, len);
                Erase(start, len, part_->blockEraseMs);
            }
            break;
        case 0x60:
        case 0xC7:
            Erase(0, part_->size, part_->chipEraseMs);
            break;
        case 0x98:
            // No busy time follows, so the latch is dropped here. Until this unlock, MayModify
            // refuses every change on such a part.
            if (part_->globalUnlock && wel_) {
                locked_ = false;
                wel_ = false;
            }
            break;
        default:  // no-ops (0x00, 0xFF) and commands the part does not know
            break;
    }
    return miso;
}

}  // namespace sim
