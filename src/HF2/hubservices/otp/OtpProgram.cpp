// Appends one configuration block to a hub's OTP area: read the whole area, find room behind the
// data, add the block, its directory entry and a counter bit, write, read back and compare.
#include <algorithm>
#include <cstring>
#include <new>

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/hub/HubRoad.h"
#include "src/HF2/hubservices/otp/OtpArea.h"

namespace {
uint8_t Xor(const uint8_t* bytes, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) x ^= bytes[i];
    return x;
}

void PutEntry(const OtpLayout& l, std::vector<uint8_t>& image, uint16_t slot, uint8_t checksum, uint16_t offset,
              uint16_t length) {
    if (l.format == OTP_DIR_FIVE_BYTE) {
        const uint8_t entry[kFiveByteEntrySize] = {checksum, static_cast<uint8_t>(offset >> 8),
                                                   static_cast<uint8_t>(offset), static_cast<uint8_t>(length >> 8),
                                                   static_cast<uint8_t>(length)};
        std::memcpy(image.data() + slot, entry, sizeof entry);
    } else {
        const ConfigRecordIndexEntry entry = ConfigRecordIndexEntry::Make(checksum, offset, length);
        std::memcpy(image.data() + slot, &entry, sizeof entry);
    }
}

// The hub finds a block through the directory that its size register places at the top of its
// area: the block read back is where the hub looks only while that size is still the one the block
// was placed by.
uint32_t CheckSizeWhereHubLooks(uint8_t hubIndex, const OtpLayout& layout) {
    uint16_t sizeNow = 0;
    if (GetOtpSize(hubIndex, &sizeNow) != HUB_SUCCESS) return HUB_ERR_OS;
    if (sizeNow == layout.size) return HUB_SUCCESS;
    WriteLog(1, "OTPProgramHandler : OTP area size read as %u bytes after the write, %u before",
             static_cast<unsigned>(sizeNow), static_cast<unsigned>(layout.size));
    return HUB_ERR_OS;
}
}  // namespace

uint32_t OTPProgramHandler(uint8_t hubIndex, const uint8_t* block, uint16_t length) {
    CHubClassVirtual* hub = GetHubInstance();
    HubRecord* r = hub->GetHubRecord(hubIndex);
    if (!r) return HUB_ERR_DEVICE_NOT_OPEN;
    if (!block || length == 0) {
        WriteLog(1, "OTPProgramHandler : no block to program");
        return HUB_ERR_UNSUPPORTED;
    }
    uint16_t size = 0;
    // Read once for the whole programming: the walk, the write and the read-back use this size.
    if (GetOtpSizeConfirmed(hubIndex, &size) != HUB_SUCCESS || size == 0) return HUB_ERR_OS;

    std::vector<uint8_t> image, readBack;
    try {
        image.assign(size, 0);
        readBack.assign(size, 0);
    } catch (const std::bad_alloc&) {
        WriteLog(1, "OTPProgramHandler : Unable to allocate the memory");
        return HUB_ERR_UNSUPPORTED;
    }

    const uint8_t format = GetOtpDirectoryFormat(hubIndex);
    if (format == OTP_DIR_UNSUPPORTED) return HUB_ERR_UNSUPPORTED;
    const OtpLayout layout = MakeOtpLayout(r->ChipType(), format, size);

    // The counter mode depends on 0x411D only when the firmware runs from SPI flash; a wrong guess
    // there would burn the wrong counter bit.
    if (!RefreshOtpCounterMode(hubIndex)) {
        if (r->bFirmwareInSpi == 1) {
            WriteLog(1, "OTPProgramHandler : register 0x411D could not be read, the counter mode is unknown");
            return HUB_ERR_OS;
        }
        r->bOtpCounterMode = 1;
    }
    const bool clearing = OtpClearingMode(*r);

    // A hub not yet opened may take the block as a whole area image.
    const bool direct = ChipTraitsOf(*r).otp.smbusImage && RoadOf(*r).smbus;
    uint16_t written = size;
    if (direct) {
        if (length > size) {
            WriteLog(1, "OTPProgramHandler : image of %u bytes does not fit an area of %u bytes",
                     static_cast<unsigned>(length), static_cast<unsigned>(size));
            return HUB_ERR_OTP_FULL;
        }
        std::copy(block, block + length, image.begin());
        written = length;
    } else {
        uint32_t got = 0;
        if (hub->OtpRead(hubIndex, 0, image.data(), size, &got) != HUB_SUCCESS) return HUB_ERR_OS;
        // Only an image read whole may be written back: OTP keeps whatever is burnt.
        if (got != size) {
            WriteLog(1, "OTPProgramHandler : OTP area read delivered %u of %u bytes", static_cast<unsigned>(got),
                     static_cast<unsigned>(size));
            return HUB_ERR_UNSUPPORTED;
        }
        uint16_t end = 0, slot = 0;
        if (FindOtpEnd(layout, image, end, slot) != HUB_SUCCESS) {
            WriteLog(1, "Unable to Get OTP Storage End Offset...OTP Configuration Fails");
            return HUB_ERR_OTP_END_NOT_FOUND;
        }
        // One byte always stays free between the data and the directory.
        if (length >= slot - end) return HUB_ERR_OTP_FULL;
        std::copy(block, block + length, image.begin() + end);
        PutEntry(layout, image, slot, Xor(block, length), end, length);
    }
    AdvanceOtpCounter(layout, image, clearing, !direct, g_CmdFlags.otpLock != 0);

    uint32_t moved = 0;
    if (hub->OtpWrite(hubIndex, 0, image.data(), written, &moved) != HUB_SUCCESS) return HUB_ERR_OS;
    moved = 0;
    if (hub->OtpRead(hubIndex, 0, readBack.data(), written, &moved) != HUB_SUCCESS || moved != written)
        return HUB_ERR_OS;
    // Compared on every road: a write that did not take is no success.
    if (!std::equal(image.begin(), image.begin() + written, readBack.begin())) return HUB_ERR_OTP_READBACK;
    return direct ? HUB_SUCCESS : CheckSizeWhereHubLooks(hubIndex, layout);
}
