#pragma once
// The control-device protocol spoken by the driver and hf2main: one I/O control, one command
// block for one adapter at a time. Both deliverables include this header and nothing else of
// each other, so it uses only fixed-width types of the standard library.
#include <cstddef>
#include <cstdint>

// User-mode name of the control device, and the kernel names it is registered under.
#define LAN_IOCTL_DEVICE_NAME "\\\\.\\QEN1200_IOCTL"
#define LAN_IOCTL_KERNEL_DEVICE_NAME "\\Device\\QEN1200_IOCTL"
#define LAN_IOCTL_SYMBOLIC_LINK_NAME "\\DosDevices\\QEN1200_IOCTL"

// Device type 0x12 (network), function 0x900, buffered, any access.
inline constexpr uint32_t IOCTL_LAN_COMMAND = 0x00122400;

// Major number in the high 16 bits, minor in the low 16 bits.
inline constexpr uint32_t LAN_IOCTL_VERSION = 0x00020001;  // 2.1, what hf2main sends
inline constexpr uint32_t LAN_IOCTL_VERSION_2_0 = 0x00020000;
inline constexpr uint32_t LAN_IOCTL_VERSION_1_2 = 0x00010002;  // index ignored: the registering adapter

inline constexpr size_t LAN_IOCTL_HEADER_SIZE = 16;
inline constexpr size_t LAN_IOCTL_BLOCK_SIZE = 4096;  // what the client always sends
inline constexpr size_t LAN_IOCTL_DATA_SIZE = LAN_IOCTL_BLOCK_SIZE - LAN_IOCTL_HEADER_SIZE;  // 4080

inline constexpr uint32_t LAN_MAX_ADAPTERS = 96;

// Little-endian on the wire; request and answer share the buffer.
#pragma pack(push, 1)
struct LanIoctlBlock {
    uint32_t version;
    uint32_t command;
    uint32_t indexOrStatus;  // adapter index in, LAN_STATUS_* out
    union {
        uint32_t value;  // register number, PhyAddressWord, controller command word
        struct {
            uint16_t offset;
            uint16_t length;
        } range;
    } param;
    uint8_t data[LAN_IOCTL_DATA_SIZE];
};
#pragma pack(pop)
// The wire's layout: a field that moved would speak another protocol.
static_assert(sizeof(LanIoctlBlock) == LAN_IOCTL_BLOCK_SIZE, "the command block is 4096 bytes");
static_assert(offsetof(LanIoctlBlock, version) == 0 && offsetof(LanIoctlBlock, command) == 4 &&
                  offsetof(LanIoctlBlock, indexOrStatus) == 8 && offsetof(LanIoctlBlock, param) == 12,
              "the header's words at bytes 0, 4, 8 and 12");
static_assert(offsetof(LanIoctlBlock, param.range.offset) == 12 && offsetof(LanIoctlBlock, param.range.length) == 14,
              "a range's offset at byte 12, its length at 14");
static_assert(offsetof(LanIoctlBlock, data) == LAN_IOCTL_HEADER_SIZE, "the data start at byte 16");

enum LanCommand : uint32_t {
    LAN_CMD_NOP = 0,
    LAN_CMD_EEPROM_READ_BYTE = 1,
    LAN_CMD_EEPROM_WRITE_BYTE = 2,
    LAN_CMD_EEPROM_READ = 3,
    LAN_CMD_EEPROM_WRITE = 4,
    LAN_CMD_EEPROM_COMMAND = 5,
    LAN_CMD_EEPROM_RELOAD = 6,
    LAN_CMD_DRIVER_VERSION = 7,
    LAN_CMD_REG_READ = 8,
    LAN_CMD_REG_WRITE = 9,
    LAN_CMD_PHY_READ = 10,
    LAN_CMD_PHY_WRITE = 11,
    LAN_CMD_STATISTICS = 12,
    LAN_CMD_ADAPTER_DUMP = 13,
    LAN_CMD_ADAPTER_FLAGS = 14,
    LAN_CMD_SET_MEDIA = 15,
    LAN_CMD_ADAPTER_BITMAP = 16,
    LAN_CMD_ADAPTER_LOCATION = 17,
    LAN_CMD_ADAPTER_REGISTRY_KEY = 18,
    LAN_CMD_ADAPTER_PDO = 19,
    LAN_CMD_ADAPTER_PORT = 20,
    LAN_CMD_OTP_READ_WORD = 21,
    LAN_CMD_OTP_WRITE_WORD = 22,
    LAN_CMD_OTP_READ = 23,
    LAN_CMD_OTP_WRITE = 24,
    LAN_CMD_OTP_COMMAND = 25,
    LAN_CMD_FORCE_LINK_DOWN = 26,
    LAN_CMD_CABLE_TEST = 27,
    LAN_CMD_USB_PHY_STATISTICS = 28,
    LAN_CMD_COUNT = 29,
};

enum LanStatus : uint32_t {
    LAN_STATUS_SUCCESS = 0,
    LAN_STATUS_FAILED = 1,
    LAN_STATUS_NOT_PERMITTED = 2,
    LAN_STATUS_BUFFER_TOO_SMALL = 3,
    LAN_STATUS_BUSY = 4,
    LAN_STATUS_VERSION_MISMATCH = 5,
    LAN_STATUS_BAD_ADAPTER_INDEX = 6,
};

// PhyAddressWord: the selector of LAN_CMD_PHY_READ and LAN_CMD_PHY_WRITE.
inline constexpr uint32_t PHY_SEL_EXTENDED = 1u << 29;
inline constexpr uint32_t PHY_SEL_MMD = 1u << 30;
inline constexpr uint32_t PHY_SEL_WIDE = 1u << 31;
inline constexpr uint32_t PHY_SEL_FORM_MASK = PHY_SEL_EXTENDED | PHY_SEL_MMD | PHY_SEL_WIDE;

inline constexpr uint32_t PhySelRegister(uint32_t sel) { return sel & 0x1F; }
inline constexpr uint32_t PhySelMmdAddress(uint32_t sel) { return sel & 0xFFFF; }
inline constexpr uint32_t PhySelPage(uint32_t sel) { return (sel >> 16) & 0x1F; }  // or MMD device
inline constexpr uint32_t PhySelMiiAddress(uint32_t sel) { return (sel >> 24) & 0x1F; }
inline constexpr uint32_t PhySelTokenAddress(uint32_t sel) { return sel & 0x3F; }
inline constexpr uint32_t PhySelTokenNode(uint32_t sel) { return (sel >> 8) & 0xF; }
inline constexpr uint32_t PhySelTokenChannel(uint32_t sel) { return (sel >> 12) & 0x3; }

// 4 for a token-ring selector (bit 29 alone), a two-register selector (bit 31 alone) and a
// two-register MMD selector (bits 30 and 31, 29 either way); 2 for every other form.
inline constexpr uint32_t PhySelValueWidth(uint32_t sel) {
    const uint32_t form = sel & PHY_SEL_FORM_MASK;
    if (form == PHY_SEL_EXTENDED || form == PHY_SEL_WIDE) return 4;
    if ((form & (PHY_SEL_MMD | PHY_SEL_WIDE)) == (PHY_SEL_MMD | PHY_SEL_WIDE)) return 4;
    return 2;
}

// The answer of LAN_CMD_DRIVER_VERSION: major, minor, build, QFE.
inline constexpr uint32_t LAN_DRIVER_VERSION[4] = {3, 5, 3, 0};

// The media modes of LAN_CMD_SET_MEDIA.
enum LanMediaMode : uint32_t {
    LAN_MEDIA_10_HALF = 1,
    LAN_MEDIA_10_FULL = 2,
    LAN_MEDIA_100_HALF = 3,
    LAN_MEDIA_100_FULL = 4,
    LAN_MEDIA_1000_FULL = 5,
};

// The controller's statistics block (vendor request 0xA2): 47 little-endian u32 counters.
enum EthernetStatisticsIndex : uint32_t {
    STAT_RX_CRC_ERRORS,
    STAT_RX_ALIGNMENT_ERRORS,
    STAT_RX_FRAGMENT_ERRORS,
    STAT_RX_JABBER_ERRORS,
    STAT_RX_RUNT_FRAME_ERRORS,
    STAT_RX_FRAME_TOO_LONG_ERRORS,
    STAT_RX_DROPPED_FRAMES,
    STAT_RX_GOOD_UNICAST_BYTES,
    STAT_RX_GOOD_BROADCAST_BYTES,
    STAT_RX_GOOD_MULTICAST_BYTES,
    STAT_RX_GOOD_UNICAST_FRAMES,
    STAT_RX_GOOD_BROADCAST_FRAMES,
    STAT_RX_GOOD_MULTICAST_FRAMES,
    STAT_RX_PAUSE_FRAMES,
    STAT_RX_GOOD_64_BYTE_FRAMES,
    STAT_RX_GOOD_65_TO_127_BYTE_FRAMES,
    STAT_RX_GOOD_128_TO_255_BYTE_FRAMES,
    STAT_RX_GOOD_256_TO_511_BYTE_FRAMES,
    STAT_RX_GOOD_512_TO_1023_BYTE_FRAMES,
    STAT_RX_GOOD_1024_TO_1518_BYTE_FRAMES,
    STAT_RX_GOOD_GREATER_1518_BYTE_FRAMES,
    STAT_EEE_RX_LPI_TRANSITIONS,
    STAT_EEE_RX_LPI_TIME,
    STAT_TX_CRC_ERRORS,
    STAT_TX_EXCESSIVE_DEFERRAL_ERRORS,
    STAT_TX_CARRIER_ERRORS,
    STAT_TX_BAD_BYTES,
    STAT_TX_SINGLE_COLLISIONS,
    STAT_TX_MULTIPLE_COLLISIONS,
    STAT_TX_EXCESSIVE_COLLISION_ERRORS,
    STAT_TX_LATE_COLLISION_ERRORS,
    STAT_TX_GOOD_UNICAST_BYTES,
    STAT_TX_GOOD_BROADCAST_BYTES,
    STAT_TX_GOOD_MULTICAST_BYTES,
    STAT_TX_GOOD_UNICAST_FRAMES,
    STAT_TX_GOOD_BROADCAST_FRAMES,
    STAT_TX_GOOD_MULTICAST_FRAMES,
    STAT_TX_PAUSE_FRAMES,
    STAT_TX_GOOD_64_BYTE_FRAMES,
    STAT_TX_GOOD_65_TO_127_BYTE_FRAMES,
    STAT_TX_GOOD_128_TO_255_BYTE_FRAMES,
    STAT_TX_GOOD_256_TO_511_BYTE_FRAMES,
    STAT_TX_GOOD_512_TO_1023_BYTE_FRAMES,
    STAT_TX_GOOD_1024_TO_1518_BYTE_FRAMES,
    STAT_TX_GOOD_GREATER_1518_BYTE_FRAMES,
    STAT_EEE_TX_LPI_TRANSITIONS,
    STAT_EEE_TX_LPI_TIME,
    ETHERNET_STATISTICS_COUNTERS,
};
static_assert(ETHERNET_STATISTICS_COUNTERS == 47, "47 counters");

struct EthernetStatisticsBlock {
    uint32_t counter[ETHERNET_STATISTICS_COUNTERS];
};
static_assert(sizeof(EthernetStatisticsBlock) == 188, "188 bytes");

// The USB PHY statistics block (vendor request 0xA3): 16 little-endian u32 counters.
struct UsbPhyStatisticsBlock {
    uint32_t LtssmU0U1Count;
    uint32_t LtssmU0U2Count;
    uint32_t LtssmU0U3Count;
    uint32_t LtssmWResetCount;
    uint32_t LtssmHResetCount;
    uint32_t LtssmU0RecovFailCount;
    uint32_t LtssmU1RecovFailCount;
    uint32_t LtssmU2RecovFailCount;
    uint32_t LtssmU3RecovFailCount;
    uint32_t LtssmPollFailCount;
    uint32_t LtssmU0RecovOkCount;
    uint32_t RxValidZeroCount;
    uint32_t RxStatus4Count;
    uint32_t RxStatus5Count;
    uint32_t RxStatus6Count;
    uint32_t RxStatus7Count;
};
static_assert(sizeof(UsbPhyStatisticsBlock) == 64, "64 bytes");
