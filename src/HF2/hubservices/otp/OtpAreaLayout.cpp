// Size, directory format and layout of a hub's OTP configuration area.
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/RefusalNote.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/hub/HubRoad.h"
#include "src/HF2/hubservices/otp/OtpArea.h"

// Both numbers are stored high byte first, whatever the byte order of the host: offset 0x0123
// becomes 0x01, 0x23, which Offset() joins again.
ConfigRecordIndexEntry ConfigRecordIndexEntry::Make(uint8_t checksum, uint16_t offset, uint16_t length) {
    return {{'I', 'D', 'X'},
            checksum,
            {static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset)},
            {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)}};
}

uint8_t OtpDirectoryFormatOf(uint8_t chipType, uint16_t firmware, uint8_t configFormat) {
    switch (ChipTraitsOfType(chipType).area.directory) {
        case OtpDirectoryRule::Firmware:
            // Only revision 0x0108 itself uses five-byte entries; 0x0109 and later are indexed,
            // and 0x0107 and earlier are unsupported.
            if (firmware == 0x0108) return OTP_DIR_FIVE_BYTE;
            return firmware > 0x0108 ? OTP_DIR_INDEXED : OTP_DIR_UNSUPPORTED;
        case OtpDirectoryRule::FormatByte:
            if (configFormat == 0x00) return OTP_DIR_INDEXED_4;
            if (configFormat == 0x01 || configFormat == 0xA0 || configFormat == 0xB0) return OTP_DIR_INDEXED_5;
            return OTP_DIR_UNSUPPORTED;
        case OtpDirectoryRule::None:
            break;
    }
    return OTP_DIR_UNSUPPORTED;
}

OtpLayout MakeOtpLayout(uint8_t chipType, uint8_t format, uint16_t size) {
    const HubChipTraits& chip = ChipTraitsOfType(chipType);
    OtpLayout l;
    l.counter = chip.area.counter;
    l.lockBit = chip.area.lockBit;
    l.format = format;
    l.size = size;
    l.counterAt = chip.area.counterAt;
    l.dataStart = chip.area.dataStart;
    // The entry size also places the first slot, as the walk starts at size minus entry size: in
    // 2048 bytes that is 2043 for format 1 and 2040 otherwise.
    l.entrySize = format == OTP_DIR_FIVE_BYTE ? kFiveByteEntrySize : sizeof(ConfigRecordIndexEntry);
    return l;
}

uint32_t GetOtpSize(uint8_t hubIndex, uint16_t* size) {
    if (!size) return HUB_ERR_OUT_OF_RANGE;
    CHubClassVirtual* hub = GetHubInstance();
    HubRecord* r = hub->GetHubRecord(hubIndex);
    if (!r) return HUB_ERR_DEVICE_NOT_OPEN;
    const HubChipTraits& chip = ChipTraitsOf(*r);
    if (chip.otp.sizeRegister) {
        uint8_t reg = 0;
        if (!hub->XDataRead(hubIndex, 0x201C, &reg, 1, nullptr)) return HUB_ERR_OS;
        // Bits 1 and 2 of the register pick the size: 0x02 gives index 1 and 1024 bytes, 0x06
        // gives index 3 and 512. The mask keeps the index inside the table.
        static const uint16_t kSizes[4] = {2048, 1024, 1024, 512};
        *size = kSizes[(reg >> 1) & 3];
    } else if (chip.otp.size != 0) {
        *size = static_cast<uint16_t>(chip.otp.size);
    }
    // Success does not prove that a size was stored, so callers start from 0 and treat a remaining
    // 0 as a failure.
    return HUB_SUCCESS;
}

uint32_t GetOtpSizeConfirmed(uint8_t hubIndex, uint16_t* size) {
    if (!size) return HUB_ERR_OUT_OF_RANGE;
    // The size places the directory, for a programming and for a dump alike.
    const ReadMark twice(ReadTrust::TakenTwice);
    return GetOtpSize(hubIndex, size);
}

uint8_t GetOtpDirectoryFormat(uint8_t hubIndex) {
    const HubRecord* r = GetHubInstance()->GetHubRecord(hubIndex);
    // Without a record the format is unsupported, which callers refuse before they build a layout.
    if (!r) return OTP_DIR_UNSUPPORTED;
    return OtpDirectoryFormatOf(r->ChipType(), r->FirmwareRevision(), r->ConfigFormat());
}
