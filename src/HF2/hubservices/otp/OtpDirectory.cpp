// The directory of an OTP configuration area: finding the end of the data and the next free slot,
// and the recovery from an entry whose block does not match its checksum.
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/otp/OtpArea.h"

namespace {
uint16_t Be16(std::span<const uint8_t> a, size_t at) { return static_cast<uint16_t>(a[at] << 8 | a[at + 1]); }

uint8_t Xor(std::span<const uint8_t> bytes) {
    uint8_t x = 0;
    for (uint8_t b : bytes) x ^= b;
    return x;
}

bool Indexed(uint8_t format) {
    return format == OTP_DIR_INDEXED || format == OTP_DIR_INDEXED_4 || format == OTP_DIR_INDEXED_5;
}
}  // namespace

uint16_t EndOfBurntData(const OtpLayout& l, std::span<const uint8_t> image, uint16_t slot) {
    for (int i = slot; i >= static_cast<int>(l.dataStart); --i)
        if (image[i] != 0) return static_cast<uint16_t>(i + 1);
    return l.dataStart;
}

uint32_t WalkOtpArea(const OtpLayout& l, std::span<const uint8_t> image, bool checksums, bool recover,
                     uint16_t& endOfData, uint16_t& nextSlot, std::vector<uint16_t>* badSlots) {
    const bool indexed = Indexed(l.format);
    if ((!indexed && l.format != OTP_DIR_FIVE_BYTE) || l.size == 0 || image.size() < l.size) return HUB_ERR_UNSUPPORTED;
    const int dataStart = l.dataStart;
    const int step = l.entrySize;
    int end = dataStart;
    bool valid = true;
    int slot = static_cast<int>(l.size) - step;
    for (;; slot -= step) {
        // Every slot down to the data is taken: no free slot is left inside the area.
        if (slot < dataStart) return HUB_ERR_UNSUPPORTED;
        uint16_t offset = 0, length = 0;
        if (indexed) {
            if (image[slot] != 'I' || image[slot + 1] != 'D' || image[slot + 2] != 'X') break;
            offset = Be16(image, slot + 4);
            length = Be16(image, slot + 6);
        } else {
            offset = Be16(image, slot + 1);
            length = Be16(image, slot + 3);
            if (offset == 0x00FF || offset == 0xFF00) break;
            if (offset == 0 && length == 0) break;  // a blank slot: the directory ends here
        }
        // Device data: the block, offset and length together, lies in the data part of the area.
        if (offset < dataStart || static_cast<uint32_t>(offset) + length > l.size) return HUB_ERR_UNSUPPORTED;
        if (indexed && checksums && recover && Xor(image.subspan(offset, length)) != image[slot + 3]) {
            if (badSlots) badSlots->push_back(static_cast<uint16_t>(slot));
            valid = false;
            continue;
        }
        if (valid) end = offset + length;
    }
    if (!valid) end = EndOfBurntData(l, image, static_cast<uint16_t>(slot));
    if (slot <= end) return HUB_ERR_UNSUPPORTED;
    endOfData = static_cast<uint16_t>(end);
    nextSlot = static_cast<uint16_t>(slot);
    return HUB_SUCCESS;
}

uint32_t GetOtpEndOffset(uint8_t hubIndex, std::span<uint8_t> image, uint16_t* endOfData, uint16_t* nextSlot) {
    const HubRecord* r = GetHubInstance()->GetHubRecord(hubIndex);
    if (!r) return HUB_ERR_DEVICE_NOT_OPEN;
    if (!endOfData || !nextSlot) return HUB_ERR_UNSUPPORTED;
    const uint8_t format = GetOtpDirectoryFormat(hubIndex);
    if (format == OTP_DIR_UNSUPPORTED) return HUB_ERR_UNSUPPORTED;
    uint16_t size = 0;
    if (GetOtpSize(hubIndex, &size) != HUB_SUCCESS) return HUB_ERR_UNSUPPORTED;
    if (size == 0) return HUB_ERR_OS;
    return FindOtpEnd(MakeOtpLayout(r->ChipType(), format, size), image, *endOfData, *nextSlot);
}

uint32_t FindOtpEnd(const OtpLayout& layout, std::span<uint8_t> image, uint16_t& endOfData, uint16_t& nextSlot) {
    std::vector<uint16_t> bad;
    const uint32_t code = WalkOtpArea(layout, image, true, g_CmdFlags.autoReprogram != 0, endOfData, nextSlot, &bad);
    if (code != HUB_SUCCESS) return code;
    // The entries of blocks that do not match are marked invalid in the image to be written back.
    for (uint16_t slot : bad) image[slot + 3] = 0xFF;
    return HUB_SUCCESS;
}

uint32_t WalkOtpDirectory(uint8_t hubIndex, std::span<const uint8_t> image, uint16_t* nextSlot, uint16_t* endOfData) {
    const HubRecord* r = GetHubInstance()->GetHubRecord(hubIndex);
    if (!r) return HUB_ERR_DEVICE_NOT_OPEN;
    if (!endOfData || !nextSlot) return HUB_ERR_UNSUPPORTED;
    const uint8_t format = GetOtpDirectoryFormat(hubIndex);
    if (format != OTP_DIR_FIVE_BYTE && format != OTP_DIR_INDEXED) return HUB_ERR_UNSUPPORTED;
    // The SPI configuration area is always 2048 bytes with its data from byte 2.
    OtpLayout layout = MakeOtpLayout(2, format, 2048);
    return WalkOtpArea(layout, image, false, false, *endOfData, *nextSlot, nullptr);
}
