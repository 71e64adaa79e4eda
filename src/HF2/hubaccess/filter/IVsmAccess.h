#pragma once
// Access to a hub through the product line's hub class filter driver: control transfers carried by
// one I/O control on the hub's device, command words answered by a polled status word, command
// blocks placed in the hub's RAM, and SPI flash commands carried in such blocks.
#include <cstdint>

#include "platform/win32/win32.h"

// The filter driver's one I/O control: in, the 8-byte setup packet; out, the data stage.
inline constexpr DWORD IOCTL_VSM_CONTROL_TRANSFER = 0x00238405;

// Command codes, written as command word 0.
inline constexpr uint16_t VSM_CMD_OTP_PROGRAM = 0x8001;
inline constexpr uint16_t VSM_CMD_OTP_READ = 0x8002;
inline constexpr uint16_t VSM_CMD_SPI_TRANSFER = 0x8003;
inline constexpr uint16_t VSM_CMD_REG_ACCESS = 0x8004;
inline constexpr uint16_t VSM_CMD_DATA_ACCESS = 0x8005;
inline constexpr uint16_t VSM_CMD_BLOCK_READ = 0x8006;
inline constexpr uint16_t VSM_CMD_BYTE_ACCESS = 0x8007;
inline constexpr uint16_t VSM_CMD_EXECUTE = 0x8008;
inline constexpr uint16_t VSM_CMD_REBOOT_DFU = 0x8009;
inline constexpr uint16_t VSM_CMD_POST_PROGRAM = 0x800A;

// Results besides 0, the byte counts and the negated device codes.
inline constexpr int32_t VSM_E_FAIL = static_cast<int32_t>(0x80004005);         // read-back mismatch, short read
inline constexpr int32_t VSM_E_INVALIDARG = static_cast<int32_t>(0x80070057);   // a length past its limit; nothing sent
inline constexpr int32_t VSM_E_SEM_TIMEOUT = static_cast<int32_t>(0x80070079);  // the one failure that is retried
inline constexpr int32_t VSM_E_TIMEOUT = static_cast<int32_t>(0x800705B4);   // a command never started within the bound
inline constexpr int32_t VSM_E_NOT_OPEN = static_cast<int32_t>(0x80070006);  // no device open

// Limits of the buffers the transfers use.
inline constexpr uint16_t kVsmMaxVerifiedWrite = 2048;  // ProgramOtpFromRam, Execute
inline constexpr uint16_t kVsmMaxSpiData = 1024;
inline constexpr uint8_t kVsmMaxSpiCommand = 8;
inline constexpr uint8_t kVsmMaxBlockCount = 128;  // register and data access
inline constexpr uint16_t kVsmMaxRegisterWrite = 1023;
inline constexpr uint16_t kVsmMaxOtpWrite = 255;

// The status word of the last command: word 0, read as a register of two bytes at index 0, most
// significant byte first.
struct VsmStatusWord {
    uint16_t value = 0;

    static VsmStatusWord FromWire(const uint8_t bytes[2]) {
        return VsmStatusWord{static_cast<uint16_t>((bytes[0] << 8) | bytes[1])};
    }
    bool Done() const { return value == 1; }
    bool DeviceError() const { return value >= 2 && value <= 1000; }
    bool Running() const { return value == 0 || value > 1000; }
};

// Direction byte of a command block.
inline constexpr uint8_t kVsmWrite = 0;
inline constexpr uint8_t kVsmRead = 1;

class IVsmAccess {
public:
    /* 0 */ virtual int32_t Open(const char* devicePath) = 0;
    /* 1 */ virtual int32_t Close() = 0;
    /* 2 */ virtual int32_t ReadRam(uint16_t ramOffset, uint8_t* buffer, uint16_t count) = 0;
    /* 3 */ virtual int32_t WriteRam(uint16_t ramOffset, const uint8_t* data, uint16_t count) = 0;
    /* 4 */ virtual int32_t GetInfo(uint8_t* info6) = 0;
    /* 5 */ virtual int32_t ControlTransfer(uint8_t requestType, uint8_t* buffer, uint8_t request, uint16_t value,
                                            uint16_t index, uint16_t length) = 0;
    /* 6 */ virtual bool ReadRegister(uint16_t address, uint16_t count, uint8_t* buffer) = 0;
    /* 7 */ virtual bool WriteRegister(uint16_t address, uint16_t count, const uint8_t* data) = 0;
    /* 8 */ virtual int32_t ReadStatusWord(uint16_t n, uint16_t* word) = 0;
    /* 9 */ virtual bool ReadOtp(uint16_t address, uint8_t* buffer, uint16_t count) = 0;
    /* 10 */ virtual bool WriteOtp(uint16_t address, const uint8_t* data, uint16_t count) = 0;
    /* 11 */ virtual int32_t RegisterAccess(uint16_t address, uint8_t direction, uint8_t* buffer, uint8_t count) = 0;
    /* 12 */ virtual int32_t DataAccess(uint8_t address, uint8_t direction, uint8_t* buffer, uint8_t count) = 0;
    /* 13 */ virtual int32_t ByteAccess(uint8_t address, uint8_t direction, uint8_t* byte) = 0;
    /* 14 */ virtual int32_t BlockRead(uint16_t address, uint8_t* buffer, uint8_t count) = 0;
    /* 15 */ virtual int32_t SendCommand(uint16_t code, bool wait) = 0;
    /* 16 */ virtual int32_t ProgramOtpFromRam(uint16_t ramOffset, const uint8_t* data, uint16_t count) = 0;
    /* 17 */ virtual int32_t ReadOtpToRam(uint16_t ramOffset, uint8_t* buffer, uint16_t count) = 0;
    /* 18 */ virtual int32_t PageProgram(uint32_t address, const uint8_t* data, uint16_t count) = 0;
    /* 19 */ virtual int32_t BlockErase(uint32_t address) = 0;
    /* 20 */ virtual int32_t SectorErase(uint32_t address) = 0;
    /* 21 */ virtual int32_t ChipErase() = 0;
    /* 22 */ virtual int32_t WriteEnable() = 0;
    /* 23 */ virtual int32_t ReadJedecId(uint8_t* manufacturer, uint8_t* memoryType, uint8_t* capacity) = 0;
    /* 24 */ virtual int32_t WriteStatus(uint8_t value) = 0;
    /* 25 */ virtual int32_t ReadStatus(uint8_t* status) = 0;
    /* 26 */ virtual int32_t WaitReady(uint32_t boundMs, uint32_t firstMs, uint32_t pollMs) = 0;
    /* 27 */ virtual int32_t FastRead(uint32_t address, uint8_t* buffer, uint16_t count) = 0;
    /* 28 */ virtual int32_t RebootToDfu() = 0;
    /* 29 */ virtual int32_t PostProgram() = 0;
    /* 30 */ virtual int32_t SpiTransfer(const uint8_t* command, uint8_t commandLength, uint8_t direction,
                                         uint8_t* data, uint16_t dataLength) = 0;
    /* 31 */ virtual int32_t Execute(const uint8_t* data, uint16_t count, uint16_t argument, uint32_t boundMs) = 0;
    virtual ~IVsmAccess() = default;
};
