// Where an adapter boots its configuration from: the EEPROM when its byte 0 is the EEPROM
// signature, else the OTP by its first byte.
#include "src/HF2/QEN1200/lan/LanContext.h"
#include "src/HF2/QEN1200/lan/LanControlClient.h"
#include "src/HF2/hubaccess/base/DbgLog.h"

namespace {

// The probe's outcome goes into the record. A probe that fails (the driver's read-only mode
// refuses its writes) leaves the size 0: the adapter then counts as having no EEPROM. An adapter
// is probed once an enumeration: programming takes the size its enumeration found.
bool EepromFitted(LanContext& context, uint32_t index, LanAdapterRecord& record) {
    if (!record.eepromProbed) {
        uint32_t size = 0;
        record.eepromProbeResult = get_eeprom_size(context, index, &size);
        record.eepromSize = size;
        record.eepromProbed = true;
    }
    return record.eepromSize != 0;
}

// Without an EEPROM configuration: the OTP's first byte decides.
bool OtpConfiguration(LanAdapterRecord& record, uint8_t first, bool eeprom, std::string& kind) {
    switch (first) {
        case kImageSignatureOtpFirst:
            WriteLog(0, "Device is configured using values from byte offset 1 in the OTP");
            kind = "OTP_0x01";
            record.bootMemory = LAN_MEMORY_OTP;
            record.otpConfigInUse = 1;
            return true;
        case kImageSignatureOtpSecond:
            WriteLog(0, "Device is configured using values from byte offset 0x101 in the OTP");
            kind = "OTP_0x101";
            record.bootMemory = LAN_MEMORY_OTP;
            record.otpConfigInUse = 2;
            return true;
        case 0x00:
        case 0x01:
            WriteLog(0, eeprom ? "EEPROM and OTP are not configured" : "EEPROM Absent and OTP is not configured");
            record.lastError = eeprom ? LAN_ERROR_EEPROM_BLANK_OTP_BLANK : LAN_ERROR_NO_EEPROM_OTP_BLANK;
            return false;
        default:
            WriteLog(0, eeprom ? "EEPROM is not configured and OTP is with invalid signature"
                               : "EEPROM is Absent and OTP is with invalid signature");
            record.lastError = eeprom ? LAN_ERROR_EEPROM_BLANK_OTP_INVALID : LAN_ERROR_NO_EEPROM_OTP_INVALID;
            return false;
    }
}

}  // namespace

bool get_lan_memory(LanContext& context, uint32_t index, std::string& kind) {
    kind.clear();
    if (index >= kLanAdapterTableSize) return false;
    LanAdapterRecord& record = context.adapters[index];
    const bool eeprom = EepromFitted(context, index, record);
    if (eeprom) {
        uint8_t first = 0;
        record.lastError = eeprom_read_byte(context, index, 0, &first);
        if (record.lastError != 0) {
            WriteLog(0, "get_lan_memory(): Failed to read EEPROM, error: %d", static_cast<int>(record.lastError));
            return false;
        }
        record.image[0] = first;
        if (first == kImageSignatureEeprom) {
            kind = "EEPROM";
            record.bootMemory = LAN_MEMORY_EEPROM;
            return true;
        }
    }
    uint8_t first = 0;
    record.lastError = lan_otp_read(context, index, 0, 1, &first);
    if (record.lastError != 0) {
        WriteLog(0, "get_lan_memory(): Failed to read OTP memory, error: %d", static_cast<int>(record.lastError));
        return false;
    }
    record.image[0] = first;
    return OtpConfiguration(record, first, eeprom, kind);
}
