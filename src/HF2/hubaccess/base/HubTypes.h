#pragma once
#include <atomic>
#include <cstdint>

#include "platform/win32/win32.h"

class IVsmAccess;

enum HubFamily : uint32_t {
    HUB_FAMILY_QHB6390 = 0,
    HUB_FAMILY_QHB31XX = 1,
    HUB_FAMILY_QHB3391 = 2,
    HUB_FAMILY_QHB32XX = 3,
    HUB_FAMILY_NONE = 4,
};

enum HubState : uint32_t {
    HUB_STATE_EMPTY = 0,
    HUB_STATE_FOUND = 1,
    HUB_STATE_OPENED = 2,
    HUB_STATE_CLOSED = 3,
};

enum HubConnectionKind : uint32_t {
    HUB_CONNECTION_NONE = 0,
    HUB_CONNECTION_WINUSB = 1,
    HUB_CONNECTION_FILTER = 2,
};

// Result codes of the hub side, kept as a hub's last error and returned as the exit code.
enum HubErrorCode : uint32_t {
    HUB_SUCCESS = 0,
    HUB_ERR_NOT_OPENED = 1,
    HUB_ERR_OUT_OF_RANGE = 2,
    HUB_ERR_DEVICE_NOT_OPEN = 3,
    HUB_ERR_OS = 4,
    HUB_ERR_RESTART_NEEDED = 5,
    HUB_ERR_FILTER_INSTALL = 6,
    HUB_ERR_CONFIG_EMPTY = 8,
    HUB_ERR_CONFIG_UNREADABLE = 9,
    HUB_ERR_FILTER_NOT_ACTIVE = 19,
    HUB_ERR_NO_ADMIN = 20,
    HUB_ERR_LOW_POWER = 21,
    HUB_ERR_OTP_END_NOT_FOUND = 23,
    HUB_ERR_OTP_READBACK = 24,
    // The block is in the area and verified, but the size register did not read the same twice
    // after the write: programming again would burn a second copy.
    HUB_ERR_OTP_SIZE_UNTRUSTED = 25,
    // The block is in the area, but a listed entry or the usage counter did not burn as written and
    // cannot take the bits it lacks: programming again would list a second copy or count over a
    // wrong counter.
    HUB_ERR_OTP_COUNTER = 26,
    HUB_ERR_OTP_FULL = 0x3000,
    HUB_ERR_UNSUPPORTED = 0xFFFF,
    HUB_ERR_FILE = 0x1000,
    HUB_ERR_SRAM_WRITE = 0x1001,
    HUB_ERR_FILE_SIZE = 0x1002,
    HUB_ERR_SPI_TRANSFER = 0x1003,
    HUB_ERR_SPI_ENTER = 0x1004,
    HUB_ERR_NO_SPI_FLASH = 0x1005,
    HUB_ERR_SPI_EXIT = 0x1008,
    HUB_ERR_SPI_ID_READ = 0x1009,
    HUB_ERR_SPI_READBACK = 0x100B,
    HUB_ERR_SRAM_VERIFY = 0x100E,
    HUB_ERR_SPI_SIGNATURE = 0x100F,
    HUB_ERR_JSON_INVALID = 0x1011,
    HUB_ERR_OTPGEN_CONFIG = 0x1012,
    HUB_ERR_SPI_UNSUPPORTED = 0x1014,
    HUB_ERR_BRIDGE_ENABLE = 0x2000,
    HUB_ERR_BRIDGE_TRANSFER = 0x2002,
    HUB_ERR_VENDOR_WRITE6 = 0x4001,
    HUB_ERR_CHUNK_EMPTY = 0x4002,
    HUB_ERR_CHUNK_FAILED = 0x4003,
    HUB_ERR_READ_STATUS1 = 0x4004,
    HUB_ERR_READ_STATUS = 0x4005,
    HUB_ERR_READ_THREAD = 0x4006,
    HUB_ERR_READ_BUSY = 0x4007,
    HUB_ERR_READ_TIMEOUT = 0x4008,
    HUB_ERR_READ_TRANSFER = 0x4009,
    HUB_ERR_READ_SHORT = 0x400B,
};

constexpr int kMaxHubs = 20;
constexpr int kMaxHceDevices = 5;
constexpr size_t kDevicePathSize = 8192;
constexpr size_t kInstanceIdSize = 260;
constexpr size_t kPortChainSize = 520;

// One enumerated hub. Plain data: records are zeroed as a whole.
struct HubRecord {
    uint16_t wVendorId;
    uint16_t wProductId;
    uint16_t wDeviceRelease;
    uint8_t bPortCount;
    uint16_t wProductNumber;
    uint32_t dwConnectionKind;  // HubConnectionKind
    HANDLE hHub;
    WINUSB_INTERFACE_HANDLE hWinUsb;
    uint32_t dwPortNumber;
    char szDevicePath[kDevicePathSize];
    char szInstanceId[kInstanceIdSize];
    char szPortChain[kPortChainSize];
    uint8_t abHubInfo[6];  // firmware revision (2, LE), config format, chip type, variant, flags
    HANDLE hHceFile;
    uint8_t bIndex;
    uint8_t bOtpCounterMode;
    uint8_t bFilterInstalled;
    uint8_t bFirmwareInSpi;
    uint8_t bSpiSupported;
    uint32_t dwFamily;       // HubFamily
    uint32_t dwState;        // HubState
    uint32_t dwLastError;    // HubErrorCode
    IVsmAccess* pVsmAccess;  // owned; released by TlvnUsbClose

    uint16_t FirmwareRevision() const { return static_cast<uint16_t>(abHubInfo[0] | (abHubInfo[1] << 8)); }
    uint8_t ConfigFormat() const { return abHubInfo[2]; }
    uint8_t ChipType() const { return abHubInfo[3]; }
    uint8_t Variant() const { return abHubInfo[4]; }
    uint8_t Flags() const { return abHubInfo[5]; }
};

constexpr int kMaxAltSettings = 9;
constexpr int kMaxPipes = 7;

struct HceAltSetting {
    USB_INTERFACE_DESCRIPTOR descriptor;
    WINUSB_PIPE_INFORMATION pipes[kMaxPipes];
};

struct HceInterface {
    WINUSB_INTERFACE_HANDLE hInterface;
    uint8_t bAltCount;
    HceAltSetting alt[kMaxAltSettings];
};

// One hub-controller device opened by its device interface.
struct HceDeviceRecord {
    HANDLE hDevice;  // -1 when closed
    uint8_t bInterfaceCount;
    uint8_t abDeviceDescriptor[18];
    HceInterface interfaces[5];
};

// Parameter block of a read that a worker thread carries out under a time-out.
struct ReadTimeoutBlock {
    WINUSB_INTERFACE_HANDLE hWinUsb;
    uint8_t* pBuffer;  // one byte beyond the requested length for the status byte
    uint32_t dwRequested;
    uint32_t dwTransferred;
    HANDLE hCompletionEvent;
    uint32_t dwResult;
    std::atomic<uint32_t> dwBusy;
    std::atomic<uint32_t> dwStop;  // written by the caller, read by the worker
};
