#pragma once
#include <cstdint>

// The codes left as an adapter's last error. 0 to 6 have names (eth_error_names).
enum LanErrorCode : uint32_t {
    QEN1200_ERROR_SUCCESS = 0,
    QEN1200_ERROR_FAIL = 1,
    QEN1200_ERROR_DEVICE_NOT_FOUND = 2,
    QEN1200_ERROR_INVALID_HANDLE = 3,
    QEN1200_ERROR_INVALID_PARAMETER = 4,
    QEN1200_ERROR_ACCESS_DENIED = 5,
    QEN1200_ERROR_ADAPTER_BUSY = 6,
    LAN_ERROR_OTP_UNREADABLE = 11,            // OTP not readable for verification or before a write
    LAN_ERROR_BAD_INPUT_FILE = 18,            // neither ".ini" nor ".bin"
    LAN_ERROR_IMAGE_TOO_LARGE = 0x1002,       // larger than the EEPROM or the OTP room left
    LAN_ERROR_SYSTEM_ACCESS_DENIED = 0x6000,  // open or I/O control refused: not administrator
    LAN_ERROR_DRIVER_STATUS = 0x6001,         // the driver answered a status other than success
    LAN_ERROR_SYSTEM = 0x6002,                // any other system failure, a failed bracketing word
    LAN_ERROR_NO_EEPROM_OTP_BLANK = 0x6003,
    LAN_ERROR_NO_EEPROM_OTP_HAS_ROOM = 0x6004,
    LAN_ERROR_OTP_FULL_NO_EEPROM = 0x6005,
    LAN_ERROR_OTP_FULL_EEPROM = 0x6006,
    LAN_ERROR_EEPROM_BLANK_OTP_BLANK = 0x6007,
    LAN_ERROR_EEPROM_BLANK_OTP_INVALID = 0x6008,
    LAN_ERROR_NO_EEPROM_OTP_INVALID = 0x6009,
    LAN_ERROR_ERASE_NO_EEPROM = 0x600A,
};

// The names of the codes 0 to 6, "QEN1200_ERROR_SUCCESS" to "QEN1200_ERROR_ADAPTER_BUSY";
// no other code has one.
constexpr uint32_t kEthErrorNameCount = 7;
extern const char* const eth_error_names[kEthErrorNameCount];
