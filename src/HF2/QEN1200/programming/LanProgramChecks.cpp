// Whether a memory can take a configuration, and which OTP place a configuration goes to.
#include <algorithm>

#include "src/HF2/QEN1200/lan/LanControlClient.h"
#include "src/HF2/QEN1200/programming/LanProgramParts.h"
#include "src/HF2/QEN1200/programming/LanProgramming.h"
#include "src/HF2/hubaccess/base/DbgLog.h"

namespace {

constexpr int kFirstPlaceEnd = 256;  // the second configuration starts at OTP byte 0x101

// A first byte of 0x01 counts as blank too, so both values lead to the first place.
bool OtpBlank(uint8_t first) { return first == 0x00 || first == 0x01; }

// A full OTP is reported with a different code depending on whether an EEPROM is fitted; the place
// itself is refused either way.
uint32_t NoRoomCode(const LanAdapterRecord& record) {
    return LanEepromFitted(record) ? LAN_ERROR_OTP_FULL_EEPROM : LAN_ERROR_OTP_FULL_NO_EEPROM;
}

uint32_t InvalidSignatureCode(const LanAdapterRecord& record) {
    return LanEepromFitted(record) ? LAN_ERROR_EEPROM_BLANK_OTP_INVALID : LAN_ERROR_NO_EEPROM_OTP_INVALID;
}

// The limit is inclusive: an end of 256 leaves the second place free, 257 does not.
bool FirstPlaceLeavesRoom(const LanConfigImage& otp) { return otp_configuration_end(otp) <= kFirstPlaceEnd; }

// The snapshot decides the place the image is burnt into and whether it is free: taken twice.
bool ReadOtpSnapshot(LanContext& context, uint32_t index, LanAdapterRecord& record) {
    return lan_otp_read_twice(context, index, 0, kLanOtpSize, record.otpSnapshot.data()) == 0;
}

}  // namespace

int otp_configuration_end(const LanConfigImage& image) { return LanConfigurationEnd(image.data()); }

// Chooses the OTP place from the first byte of a fresh snapshot and leaves it in OtpSignature and
// otpOffset. load_input_file calls this after it resets the settings, as a later reset would lose
// both values. A refusal leaves the two fields alone and puts its reason in lastError.
bool check_otp_space(LanContext& context, LanAdapterRecord& record, uint32_t index) {
    LanIniSettings& s = record.settings;
    if (!ReadOtpSnapshot(context, index, record)) {
        WriteLog(0, "Failed to read OTP Block");
        record.lastError = LAN_ERROR_OTP_UNREADABLE;
        return false;
    }
    LanConfigImage otp{};
    std::copy(record.otpSnapshot.begin(), record.otpSnapshot.end(), otp.begin());
    const uint8_t first = otp[0];
    if (OtpBlank(first)) {
        s.OtpSignature = kImageSignatureOtpFirst;
        s.otpOffset = 0;
        return true;
    }
    // The second signature in byte 0 means both places have been used, so the end of the
    // configuration no longer matters.
    if (first == kImageSignatureOtpSecond) {
        WriteLog(0, "%s", "Device OTP full (Signature 0xF7), cannot write OTP\n");
        record.lastError = NoRoomCode(record);
        return false;
    }
    if (first == kImageSignatureOtpFirst) {
        const int end = otp_configuration_end(otp);
        // With an end of 200 the image goes to the second place, at offset 0x101; with an end of
        // 300 it would overlap that place and is refused.
        if (end <= kFirstPlaceEnd) {
            s.OtpSignature = kImageSignatureOtpSecond;
            s.otpOffset = kLanOtpSecondOffset;
            return true;
        }
        WriteLog(0, "OTP already using %d bytes. Cannot write OTP\n", end);
        record.lastError = NoRoomCode(record);
        return false;
    }
    WriteLog(0, "Invalid Signature ( %x )found in OTP, cannot write OTP\n", first);
    record.lastError = InvalidSignatureCode(record);
    return false;
}

// Runs before the input file is loaded, because for a missing EEPROM it reads record.image, which
// must still hold the boot configuration. Success leaves lastError untouched.
bool check_memory_state(LanContext& context, uint32_t index) {
    LanAdapterRecord& record = context.adapters[index];
    const uint32_t target = record.targetMemory;
    // No room is checked here for the boot memory itself; for an OTP target, check_otp_space does
    // that when the file is loaded.
    if (target == record.bootMemory) return true;
    if (target == LAN_MEMORY_EEPROM) {
        if (LanEepromFitted(record)) return true;
        // No EEPROM: the code tells what the OTP holds, from the boot configuration read.
        const uint8_t first = record.image[0];
        // An image read from the second place carries the second signature, set by
        // ReadBootConfiguration, and so reports a full OTP.
        if (OtpBlank(first))
            record.lastError = LAN_ERROR_NO_EEPROM_OTP_BLANK;
        else if (first == kImageSignatureOtpFirst)
            record.lastError =
                FirstPlaceLeavesRoom(record.image) ? LAN_ERROR_NO_EEPROM_OTP_HAS_ROOM : LAN_ERROR_OTP_FULL_NO_EEPROM;
        else if (first == kImageSignatureOtpSecond)
            record.lastError = LAN_ERROR_OTP_FULL_NO_EEPROM;
        else
            record.lastError = LAN_ERROR_NO_EEPROM_OTP_INVALID;
        return false;
    }
    if (target == LAN_MEMORY_OTP) {
        // A snapshot that could not be read says nothing about the OTP.
        if (!ReadOtpSnapshot(context, index, record)) {
            record.lastError = LAN_ERROR_OTP_UNREADABLE;
            return false;
        }
        LanConfigImage otp{};
        std::copy(record.otpSnapshot.begin(), record.otpSnapshot.end(), otp.begin());
        const uint8_t first = otp[0];
        if (OtpBlank(first)) return true;
        if (first == kImageSignatureOtpFirst && FirstPlaceLeavesRoom(otp)) return true;
        // A first signature that gets here has an end above 256, so either known signature means
        // no room; other bytes are reported as invalid.
        record.lastError = (first == kImageSignatureOtpFirst || first == kImageSignatureOtpSecond)
                               ? NoRoomCode(record)
                               : InvalidSignatureCode(record);
        return false;
    }
    record.lastError = QEN1200_ERROR_INVALID_PARAMETER;
    return false;
}
