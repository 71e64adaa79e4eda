#pragma once
// Reads of the boot configuration in the EEPROM (signature 0xA5 at byte 0) or in one of the two
// OTP images (0xF3: the image at 0; 0xF7: the image at 256), in the adapter's OTP variant.
#include "ethernet/qen1200/windows/ndis6/device/EepromOtp.h"

inline constexpr UCHAR EEPROM_SIGNATURE = 0xA5;
inline constexpr UCHAR OTP_SIGNATURE_FIRST = 0xF3, OTP_SIGNATURE_SECOND = 0xF7;
inline constexpr ULONG OTP_SECOND_IMAGE = 256;

// Image offsets.
inline constexpr ULONG IMAGE_MAC_ADDRESS = 1;
inline constexpr ULONG IMAGE_PHY_SETTING_29 = 12;
inline constexpr ULONG IMAGE_LTM_LENGTH = 63;
inline constexpr ULONG IMAGE_LTM_POINTER = 64;
inline constexpr ULONG IMAGE_PHY_SETTING_30 = 88;
inline constexpr UCHAR LTM_BLOCK_LENGTH = 24;

// The configuration loads keep no OTP status.
inline ULONG OtpReadBlock(AdapterContext* a, ULONG offset, ULONG length, UCHAR* buffer) {
    ULONG status = 0;
    return OtpReadBlock(a, offset, length, buffer, &status);
}

// Powers the OTP up for reading and finds the image in use: *base 0 or 256, or false in *inUse.
inline ULONG FindOtpImage(AdapterContext* a, ULONG* base, bool* inUse) {
    ULONG status = 0;
    *inUse = false;
    const ULONG st = OtpIsWindowed(a) ? OtpWindowCommand(a, OTP_POWER_UP_READ, &status)
                                      : OtpIndexedCommand(a, OTP_POWER_UP_READ, &status);
    if (st) return st;
    UCHAR signature = 0;
    if (ULONG r = OtpReadBlock(a, 0, 1, &signature)) return r;
    *inUse = signature == OTP_SIGNATURE_FIRST || signature == OTP_SIGNATURE_SECOND;
    *base = signature == OTP_SIGNATURE_SECOND ? OTP_SECOND_IMAGE : 0;
    return 0;
}

// Whether the EEPROM holds a configuration; a missing EEPROM or a failed read is none.
inline bool EepromHoldsConfiguration(AdapterContext* a) {
    UCHAR signature = 0;
    return ReadEepromByte(a, 0, &signature) == 0 && signature == EEPROM_SIGNATURE;
}
