#pragma once
// The client of the driver's control device: one operation per driver command, each one command
// block sent on the context's control-device handle, each outcome one Ethernet result code (LanErrorCode):
// 0 success; 1 the device has gone (file not found); 3 invalid handle; 0x6000 access denied;
// 0x6001 the driver answered a status other than success; 0x6002 any other system error or a
// failed bracketing word. Answer data reach the caller only when the result is 0.
#include <cstdint>

#include "platform/win32/win32.h"
#include "protocol/qen1200/LanIoctl.h"
#include "src/HF2/QEN1200/base/LanErrorCode.h"

struct LanContext;

// Whether the context holds a control-device handle (LanContext::device).
bool LanDeviceHandleValid(const LanContext& context);

// EEPROM command words (LAN_CMD_EEPROM_COMMAND).
constexpr uint32_t kEepromWriteEnable = 0x20000000;   // EWEN
constexpr uint32_t kEepromWriteDisable = 0x10000000;  // EWDS
constexpr uint32_t kEepromEraseAll = 0x60000000;      // ERAL
// OTP command words (LAN_CMD_OTP_COMMAND).
constexpr uint32_t kOtpPowerUpRead = 0x02000000;
constexpr uint32_t kOtpPowerUpProgram = 0x06000002;
constexpr uint32_t kOtpPowerDown = 0x01000000;

// The caller's buffer for a text answer: 256 bytes, always terminated.
constexpr uint32_t kLanTextBytes = 256;
constexpr uint32_t kLanTextChars = kLanTextBytes / sizeof(WCHAR);

struct LanDriverVersion {
    uint32_t major;
    uint32_t minor;
    uint32_t build;
    uint32_t qfe;
};

// Information (LanClientInfo.cpp).
uint32_t get_ethernet_statistics(LanContext& context, uint32_t index, EthernetStatisticsBlock* out);
uint32_t get_usb_phy_statistics(LanContext& context, uint32_t index, UsbPhyStatisticsBlock* out);
uint32_t get_driver_version(LanContext& context, LanDriverVersion* out);  // sent for adapter 0
uint32_t get_adapter_bitmap(LanContext& context, uint32_t (*words)[3]);  // slots 0-31, 32-63, 64-95; sent for adapter 0
// Wide texts into text[kLanTextChars]: at most kLanTextChars - 1 characters, then a 0.
uint32_t get_adapter_location(LanContext& context, uint32_t index, WCHAR* text);
uint32_t get_adapter_registry_key(LanContext& context, uint32_t index, WCHAR* text);
uint32_t get_adapter_pdo_name(LanContext& context, uint32_t index, WCHAR* text);
uint32_t get_adapter_port(LanContext& context, uint32_t index, uint32_t* out);

// Registers and PHY registers (LanClientRegisters.cpp).
uint32_t read_register(LanContext& context, uint32_t index, uint32_t address, uint32_t* out);
uint32_t write_register(LanContext& context, uint32_t index, uint32_t address, uint32_t value);
uint32_t read_phy_register(LanContext& context, uint32_t index, uint32_t selector, uint32_t* out);  // PhyAddressWord
uint32_t write_phy_register(LanContext& context, uint32_t index, uint32_t selector, uint32_t value);

// EEPROM (LanClientEeprom.cpp). Writes and the erase run between write-enable and write-disable.
uint32_t eeprom_command(LanContext& context, uint32_t index, uint32_t word);
uint32_t eeprom_read_byte(LanContext& context, uint32_t index, uint16_t offset, uint8_t* out);
// *reached (optional): the write itself was sent and not turned away unrun, so the byte may have
// changed even when the result is a failure.
uint32_t eeprom_write_byte(LanContext& context, uint32_t index, uint16_t offset, uint8_t value,
                           bool* reached = nullptr);
// length at most LAN_IOCTL_DATA_SIZE (4080); a longer one is refused with
// QEN1200_ERROR_INVALID_PARAMETER before anything is sent (also for lan_otp_read and lan_otp_write).
uint32_t eeprom_read_block(LanContext& context, uint32_t index, uint16_t offset, uint16_t length, uint8_t* out);
uint32_t eeprom_write_block(LanContext& context, uint32_t index, uint16_t length,
                            const uint8_t* data);  // from offset 0
uint32_t eeprom_erase_all(LanContext& context, uint32_t index);

// EEPROM size probe (LanClientEepromSize.cpp): 256 or 512 into *size on success; *size is left
// alone on failure. Two halves that read differently (and again so) are 512 bytes; otherwise the
// last byte of the low half, past the end of a signed image, is written at 511, read back and put
// back on every path the device lets the probe take; a signed image that reaches that byte is 256
// bytes, without a write. *answered
// (optional) tells whether byte 0 could be read at all: a failure with it set is a fitted EEPROM
// whose probe was refused or broke off.
uint32_t get_eeprom_size(LanContext& context, uint32_t index, uint32_t* size, bool* answered = nullptr);

// A driver that met a failed transfer answers busy until NDIS's hang check (every two seconds) has
// had the adapter reset (LanClientRecovery.cpp). True when the adapter answered busy and, within
// a bound of the machine's clock, answers a read again; false when it was not busy or never came
// back.
bool lan_adapter_back_from_busy(LanContext& context, uint32_t index);

// OTP (LanClientOtp.cpp). Reads and writes run between a power-up and the power-down word.
uint32_t otp_command(LanContext& context, uint32_t index, uint32_t word);
uint32_t lan_otp_read(LanContext& context, uint32_t index, uint16_t offset, uint16_t length, uint8_t* out);
uint32_t lan_otp_write(LanContext& context, uint32_t index, uint16_t offset, uint16_t length, const uint8_t* data);

// Reads that decide what a write puts into a memory (LanClientTwice.cpp): taken twice, and two
// whole answers that differ are no answer, 0x6002, with the reason logged and noted for the
// command's failure line.
uint32_t eeprom_read_block_twice(LanContext& context, uint32_t index, uint16_t offset, uint16_t length, uint8_t* out);
uint32_t lan_otp_read_twice(LanContext& context, uint32_t index, uint16_t offset, uint16_t length, uint8_t* out);
