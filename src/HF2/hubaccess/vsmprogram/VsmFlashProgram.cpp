// Programming and reading the SPI flash behind a hub through the filter driver. Whatever the new
// data is merged with (the rest of a tagged image, the bytes of its sectors outside the data) is read
// before the first erase; a read that fails stops the programming with the flash untouched. What was
// programmed is read back; a programming of the boot tag that failed or did not read back loses it.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/vsmprogram/CTamboroParser.h"
#include "src/HF2/hubaccess/vsmprogram/VsmProgram.h"
#include "src/HF2/hubaccess/vsmprogram/VsmRetry.h"

namespace {

enum class EraseKind { WholeImage, ConfigSector, Sectors };

// What the flash is to hold from start once programmed, and how it is erased.
struct FlashPlan {
    uint32_t start = 0;
    std::vector<uint8_t> image;
    EraseKind erase = EraseKind::Sectors;
};

bool Allocate(std::vector<uint8_t>& v, size_t n) {
    try {
        v.assign(n, 0xFF);
        return true;
    } catch (const std::bad_alloc&) {
        WriteLog(1, "Memory allocation failed\n");
        return false;
    }
}

int ReadPart(IVsmAccess* access, uint32_t address, uint8_t* to, uint32_t count) {
    const int r = VsmFlashRead(access, address, to, count);
    if (r != 0) WriteLog(1, "Not able to read %u bytes of the flash at 0x%X, error %d\n", count, address, r);
    return r;
}

// The sectors the data touches, with their bytes before and after the data read from the flash.
int PlanSectors(IVsmAccess* access, uint32_t address, const uint8_t* data, uint32_t length, FlashPlan& plan) {
    plan.start = address & ~(kVsmFlashSector - 1);
    const uint32_t end = (address + length + kVsmFlashSector - 1) & ~(kVsmFlashSector - 1);
    if (!Allocate(plan.image, end - plan.start)) return VSMP_NO_OBJECT;
    const uint32_t head = address - plan.start;
    const uint32_t tail = end - (address + length);
    if (head) {
        if (const int r = ReadPart(access, plan.start, plan.image.data(), head)) return r;
    }
    std::memcpy(plan.image.data() + head, data, length);
    if (tail) {
        if (const int r = ReadPart(access, address + length, plan.image.data() + head + length, tail)) return r;
    }
    return 0;
}

int Plan(IVsmAccess* access, uint32_t address, const uint8_t* data, uint32_t length, FlashPlan& plan) {
    if (address == 0 && length == kFirmwareImageSize) {
        plan.erase = EraseKind::WholeImage;
        if (!Allocate(plan.image, length)) return VSMP_NO_OBJECT;
        std::memcpy(plan.image.data(), data, length);
        return 0;
    }
    if (address != kVsmPseudoOtpAddress) return PlanSectors(access, address, data, length, plan);

    uint8_t tag[4] = {};
    if (const int r = ReadPart(access, kFirmwareTagOffset, tag, sizeof tag)) return r;
    if (std::memcmp(tag, "2DFU", 4) != 0) {
        plan.erase = EraseKind::ConfigSector;
        return PlanSectors(access, address, data, length, plan);
    }
    if (length > kFirmwareTagOffset - address) {
        WriteLog(1, "Configuration block of %u bytes reaches the image tag\n", length);
        return VSMP_NO_OBJECT;
    }
    plan.erase = EraseKind::WholeImage;
    if (!Allocate(plan.image, kFirmwareImageSize)) return VSMP_NO_OBJECT;
    if (const int r = ReadPart(access, 0, plan.image.data(), kFirmwareImageSize)) return r;
    std::memcpy(plan.image.data() + address, data, length);
    return 0;
}

int Erase(IVsmAccess* access, const FlashPlan& plan, uint32_t address) {
    if (plan.erase == EraseKind::WholeImage) {
        const int r = RetryVsmStep(
            4, [&] { return access->BlockErase(0); }, VsmZero);
        if (r != 0) WriteLog(1, "ChipErase failed, error %d", r);
        return r;
    }
    std::vector<uint8_t> readBack(kVsmFlashSector);
    const uint32_t sectors = static_cast<uint32_t>(plan.image.size() / kVsmFlashSector);
    // The sector of the boot tag goes first: a programming cut short after any erase must not leave
    // the old tag over an image that is partly another.
    const uint32_t tagSector = kFirmwareTagOffset & ~(kVsmFlashSector - 1);
    const uint32_t first = tagSector >= plan.start && tagSector - plan.start < plan.image.size()
                               ? (tagSector - plan.start) / kVsmFlashSector
                               : 0;
    for (uint32_t n = 0; n < sectors; ++n) {
        const uint32_t k = n == 0 ? first : n <= first ? n - 1 : n;
        const uint32_t sector = plan.start + k * kVsmFlashSector;
        const int r = RetryVsmStep(
            4, [&] { return access->SectorErase(sector); }, VsmZero);
        if (plan.erase == EraseKind::ConfigSector) {
            if (r != 0) {
                WriteLog(1, "SectorErase failed at address %u", std::max(sector, address));
                return r;
            }
            continue;
        }
        if (r != 0) {
            WriteLog(1, "Erase sector failed at address %u, error: %d", sector, r);
            WriteLog(1, "The device may not be in a working state.");
            return VSMP_FAILED;
        }
        const ReadMark erased(ReadTrust::CheckedByValue);  // only logged: it decides nothing
        if (VsmFlashRead(access, sector, readBack.data(), kVsmFlashSector) != 0)
            WriteLog(1, "After erasing %dth sector of device not \t\t\t\t\t\t\table to read it\n", static_cast<int>(k));
    }
    return 0;
}

// Pages never cross a page boundary: the plan starts on a sector.
int WritePages(IVsmAccess* access, const FlashPlan& plan) {
    for (size_t off = 0; off < plan.image.size(); off += kVsmFlashPage) {
        const auto n = static_cast<uint16_t>(std::min<size_t>(kVsmFlashPage, plan.image.size() - off));
        const uint32_t at = plan.start + static_cast<uint32_t>(off);
        const int r = RetryVsmStep(
            4, [&] { return access->PageProgram(at, plan.image.data() + off, n); }, VsmZero);
        if (r != 0) {
            WriteLog(1, "PageProgram failed at address %ld\n", static_cast<long>(at));
            return r;
        }
    }
    return 0;
}

// What was programmed reads back as planned, a chunk at a time; a chunk that differs is read once
// more before it counts.
int ReadBack(IVsmAccess* access, const FlashPlan& plan) {
    const ReadMark judged(ReadTrust::CheckedByValue);
    std::vector<uint8_t> back(kVsmFlashReadChunk);
    for (size_t off = 0; off < plan.image.size(); off += kVsmFlashReadChunk) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(kVsmFlashReadChunk, plan.image.size() - off));
        const uint32_t at = plan.start + static_cast<uint32_t>(off);
        const auto want = plan.image.begin() + static_cast<std::ptrdiff_t>(off);
        bool same = false;
        for (int attempt = 0; attempt < 2 && !same; ++attempt) {
            if (const int r = ReadPart(access, at, back.data(), n)) return r;
            same = std::equal(want, want + n, back.begin());
        }
        if (!same) {
            const auto diff = std::mismatch(want, want + n, back.begin());
            WriteLog(1, "The flash read back differs from what was programmed at 0x%X: 0x%02X written, 0x%02X read\n",
                     at + static_cast<uint32_t>(diff.first - want), *diff.first, *diff.second);
            return VSMP_MISMATCH;
        }
    }
    return 0;
}

// Whether the plan writes the boot tag: a programming of it that did not read back whole may
// leave the tag over an image that is not.
bool WritesTag(const FlashPlan& plan) {
    const uint64_t end = plan.start + plan.image.size();
    if (plan.start > kFirmwareTagOffset || end < kFirmwareTagOffset + 4) return false;
    return std::memcmp(plan.image.data() + (kFirmwareTagOffset - plan.start), "2DFU", 4) == 0;
}

// After a programming that failed or did not read back: the block of the boot tag is erased, so
// that the hub never boots an image that did not go in whole. Best effort: a flash that no longer
// answers keeps what it has.
void EraseTagBlock(IVsmAccess* access) {
    const int r = RetryVsmStep(
        4, [&] { return access->BlockErase(kFirmwareTagOffset); }, VsmZero);
    if (r == 0)
        WriteLog(1, "The flash did not take the image whole: the block of the boot tag was erased\n");
    else
        WriteLog(1,
                 "The flash did not take the image whole, and the block of the boot tag could not be erased, "
                 "error %d\n",
                 r);
}

int Failed(int result) {
    WriteLog(1, "Programming block to external ROM failed, error %d\n", result);
    return result;
}

}  // namespace

int VsmFlashRead(IVsmAccess* access, uint32_t address, uint8_t* buffer, uint32_t count) {
    if (!access || !buffer || count == 0 || address >= kVsmFlashAddressSpace || count > kVsmFlashAddressSpace - address)
        return VSMP_NO_OBJECT;
    static const uint8_t kZeros[kVsmFlashReadChunk] = {};
    while (count) {
        const auto n = static_cast<uint16_t>(std::min(count, kVsmFlashReadChunk));
        access->WriteRam(0, kZeros, kVsmFlashReadChunk);  // no stale bytes where the chunk lands
        const int r = RetryVsmStep(
            3, [&] { return access->FastRead(address, buffer, n); }, VsmZero);
        if (r != 0) return r;
        address += n;
        buffer += n;
        count -= n;
    }
    return 0;
}

int VsmFlashProgram(IVsmAccess* access, uint32_t address, const uint8_t* data, uint32_t length) {
    WriteLog(1, "SPI programming Started");
    if (!access || !data || length == 0 || address >= kVsmFlashAddressSpace || length > kVsmFlashAddressSpace - address)
        return Failed(VSMP_NO_OBJECT);
    FlashPlan plan;
    if (const int r = Plan(access, address, data, length, plan)) return Failed(r);

    const int unprotect = RetryVsmStep(
        4, [&] { return access->WriteStatus(0); }, VsmZero);
    if (unprotect != 0) {
        WriteLog(1, "WriteStatus failed with error: %d\n", unprotect);
        return Failed(unprotect);
    }
    // From the first erase on, a programming that ends short leaves no boot tag behind.
    int r = Erase(access, plan, address);
    if (r == 0) r = WritePages(access, plan);
    if (r == 0) r = ReadBack(access, plan);
    if (r == 0) return VSMP_OK;
    if (WritesTag(plan)) EraseTagBlock(access);
    return Failed(r);
}
