// The 2 KiB configuration area of a QHB6390's SPI flash, laid out as a 2048-byte OTP area: one
// more block, counter bit and directory entry, merged into a firmware image.
#include <algorithm>
#include <bit>
#include <vector>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/base/RefusalNote.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/spi/SpiFlash.h"
#include "src/HF2/hubservices/ServiceHelpers.h"
#include "src/HF2/hubservices/WorkFiles.h"
#include "src/HF2/hubservices/otp/OtpArea.h"
#include "src/HF2/hubservices/spi/SpiProgramming.h"

namespace {
constexpr uint16_t kDataStart = 2;
constexpr uint16_t kFirstTaggedSlot = kSpiConfigAreaSize - sizeof(ConfigRecordIndexEntry);  // 2040
constexpr uint16_t kFirstFiveByteSlot = kSpiConfigAreaSize - kFiveByteEntrySize;            // 2043

bool Tagged(uint8_t format) {
    return format == OTP_DIR_INDEXED || format == OTP_DIR_INDEXED_4 || format == OTP_DIR_INDEXED_5;
}

// Clears the lowest bit still set; an exhausted counter (0) stays.
void AdvanceCounter(std::span<uint8_t> area) {
    auto h = static_cast<uint16_t>(area[0] << 8 | area[1]);
    if (h != 0) h = static_cast<uint16_t>(h & ~(1u << (16 - std::popcount(h))));
    area[0] = static_cast<uint8_t>(h >> 8);
    area[1] = static_cast<uint8_t>(h);
}
}  // namespace

bool ServicesHelp::MergeSpiConfigArea(uint8_t hubIndex, const uint8_t* block, std::span<uint8_t> image, int erase,
                                      uint16_t length) {
    HubRecord* r = GetHubInstance()->GetHubRecord(hubIndex);
    if (!r || !block || image.size() < kSpiMergedImageSize) return FailSpi(r, HUB_ERR_OUT_OF_RANGE, 3, nullptr);
    const uint8_t format = GetOtpDirectoryFormat(hubIndex);
    std::vector<uint8_t> area(kSpiConfigAreaSize, 0xFF);
    uint16_t end = kDataStart;
    uint16_t slot = format == OTP_DIR_FIVE_BYTE ? kFirstFiveByteSlot : kFirstTaggedSlot;
    if (!erase) {
        // By where the firmware runs now: after a signature erase the hub runs from its ROM. Read
        // twice: the blocks already in the area go back into the flash as read.
        const TwiceRead read = ReadTwice(area, [&](std::span<uint8_t> into) {
            return read_spi_memory(hubIndex, kSpiConfigAreaAt, kSpiConfigAreaAt + kSpiConfigAreaSize - 1, into.data());
        });
        if (read == TwiceRead::Failed)
            return FailSpi(r, r->dwLastError != HUB_SUCCESS ? r->dwLastError : HUB_ERR_UNSUPPORTED, 3,
                           "Read Failed SPI Configuration Memory \n");
        if (read == TwiceRead::Disagree) {
            const char* reason = "SPI configuration area read twice with two answers: the area is not trusted";
            WriteLog(0, "MergeSpiConfigArea : %s", reason);
            NoteRefusal(reason);
            return FailSpi(r, HUB_ERR_OS, 3, nullptr);
        }
        if (WalkOtpDirectory(hubIndex, area, &slot, &end) != HUB_SUCCESS)
            return FailSpi(r, HUB_ERR_OTP_END_NOT_FOUND, 3,
                           "Unable to Get OTP Storage End Offset...OTP Configuration Fails");
    }
    // The block must end before the entry's slot: one byte always stays free.
    if (slot <= end || length >= slot - end) {
        WriteLog(3, "MergeSpiConfigArea : no room for a block of %u bytes (%u free)", length,
                 slot > end ? static_cast<unsigned>(slot - end) : 0u);
        return FailSpi(r, HUB_ERR_OTP_FULL, 3, nullptr);
    }
    std::copy_n(block, length, area.begin() + end);
    AdvanceCounter(area);
    uint8_t checksum = 0;
    for (uint16_t i = 0; i < length; ++i) checksum ^= block[i];
    if (Tagged(format)) {
        const ConfigRecordIndexEntry entry = ConfigRecordIndexEntry::Make(checksum, end, length);
        std::copy_n(reinterpret_cast<const uint8_t*>(&entry), sizeof entry, area.begin() + slot);
    } else {
        const uint8_t entry[kFiveByteEntrySize] = {checksum, static_cast<uint8_t>(end >> 8), static_cast<uint8_t>(end),
                                                   static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
        std::copy_n(entry, sizeof entry, area.begin() + slot);
    }
    std::copy(area.begin(), area.end(), image.begin() + kSpiConfigAreaAt);
    const std::string path = GetWorkingDir() + kMergeFileName;
    if (WriteWorkFile(path.c_str(), image.first(kSpiMergedImageSize)) == WorkFileWrite::Failed)
        return FailSpi(r, HUB_ERR_FILE, 3, "WriteBinfile : Failed, Data has not written to the file \n");
    return true;
}
