/*
 * Gives the register code its address map, request codes and bit masks, all as compile-time
 * constants. An offset is a USHORT because it travels as the index of a control request, and a
 * mask is a ULONG because a register is read and written as one 32-bit word. Offsets are byte
 * addresses in steps of 4. ReadRegister and WriteRegister take the offsets, and callers combine
 * the masks with the values that pass through them. The two OTP layouts share addresses, so those
 * names are only meaningful for the matching variant.
 */
#pragma once
// The controller's registers (the wIndex of the register requests) and the vendor requests.
#include "platform/wdk/wdk.h"

// The register requests carry exactly 4 bytes and put the register offset in the index. The
// statistics request goes through ReadVendorBlock instead, with index 0 and the whole block as its
// data.
inline constexpr UCHAR VendorRequestWriteRegister = 0xA0;
inline constexpr UCHAR VendorRequestReadRegister = 0xA1;
inline constexpr UCHAR VendorRequestGetStatistics = 0xA2;
inline constexpr UCHAR VendorRequestGetUsbPhyStatistics = 0xA3;

// CheckChipId compares the upper 16 bits with the chip numbers it accepts.
inline constexpr USHORT REG_CHIP_ID = 0x000;
inline constexpr USHORT REG_REVISION_WORD = 0x004;
inline constexpr USHORT REG_INT_STATUS = 0x00C;
inline constexpr USHORT REG_HW_CONFIG = 0x010;
inline constexpr USHORT REG_POWER_CONTROL = 0x014;
inline constexpr USHORT REG_GPIO_CONFIG0 = 0x018;
inline constexpr USHORT REG_GPIO_CONFIG1 = 0x01C;
inline constexpr USHORT REG_GPIO_WAKE = 0x020;
inline constexpr USHORT REG_DATAPORT_SELECT = 0x024;
inline constexpr USHORT REG_DATAPORT_COMMAND = 0x028;
inline constexpr USHORT REG_DATAPORT_ADDRESS = 0x02C;
inline constexpr USHORT REG_DATAPORT_DATA = 0x030;
inline constexpr USHORT REG_EEPROM_COMMAND = 0x040;
inline constexpr USHORT REG_EEPROM_DATA = 0x044;
inline constexpr USHORT REG_SCRATCH = 0x070;
inline constexpr USHORT REG_USB_CONFIG0 = 0x080;
// UpdateLinkPowerSettings changes bits 10 and 12 by reading, modifying and writing back, so the
// other bits survive.
inline constexpr USHORT REG_USB_CONFIG1 = 0x084;
inline constexpr USHORT REG_RX_BURST_CAP = 0x090;
inline constexpr USHORT REG_BULK_IN_DELAY = 0x094;
inline constexpr USHORT REG_INT_EP_CONTROL = 0x098;
// Exit latencies in microseconds: the link-power code uses the low 8 bits of this one and the low
// 16 bits of the U2 one.
inline constexpr USHORT REG_U1_EXIT_LATENCY = 0x0A0;
inline constexpr USHORT REG_U2_EXIT_LATENCY = 0x0A4;
inline constexpr USHORT REG_USB_STATUS = 0x0A8;
inline constexpr USHORT REG_USB_CONFIG2 = 0x0AC;
inline constexpr USHORT REG_RX_FILTER_CONTROL = 0x0B0;
// Masks stand below the register they belong to; these are bits 11 and 12 of
// REG_RX_FILTER_CONTROL.
inline constexpr ULONG RX_FILTER_IP_CHECKSUM = 0x800, RX_FILTER_TCP_UDP_CHECKSUM = 0x1000;
inline constexpr USHORT REG_VLAN_ETHERTYPE = 0x0B4;
inline constexpr USHORT REG_RX_FIFO_CONTROL = 0x0C0;
inline constexpr USHORT REG_TX_FIFO_CONTROL = 0x0C4;
// Both FIFO control registers.
inline constexpr ULONG FIFO_CONTROL_ENABLE = 1u << 31, FIFO_CONTROL_RESET = 1u << 30, FIFO_CONTROL_STOPPED = 1u << 20;
inline constexpr USHORT REG_RX_FIFO_END = 0x0C8;
inline constexpr USHORT REG_TX_FIFO_END = 0x0CC;
inline constexpr USHORT REG_FIFO_FLOW = 0x0D0;
// The LTM registers hold 16-bit latency values. In IDLE0 and ACT0 the gigabit value is in the
// upper half and the 100 Mbit value in the lower; IDLE1 and ACT1 carry the 10 Mbit value in the
// lower half.
inline constexpr USHORT REG_LTM_BELT_IDLE0 = 0x0E0;
inline constexpr USHORT REG_LTM_BELT_IDLE1 = 0x0E4;
inline constexpr USHORT REG_LTM_BELT_ACT0 = 0x0E8;
inline constexpr USHORT REG_LTM_BELT_ACT1 = 0x0EC;
inline constexpr USHORT REG_LTM_INACTIVE0 = 0x0F0;
inline constexpr USHORT REG_LTM_INACTIVE1 = 0x0F4;
inline constexpr USHORT REG_MAC_CONTROL = 0x100;
inline constexpr USHORT REG_MAC_RX = 0x104;
inline constexpr ULONG MAC_RX_ENABLE = 0x1, MAC_RX_STOPPED = 0x2, MAC_RX_VLAN = 0x4;
inline constexpr USHORT REG_MAC_TX = 0x108;
inline constexpr USHORT REG_FLOW_CONTROL = 0x10C;
inline constexpr USHORT REG_ERROR_STATUS = 0x114;
inline constexpr USHORT REG_MAC_ADDR_HI = 0x118;
inline constexpr USHORT REG_MAC_ADDR_LO = 0x11C;
inline constexpr USHORT REG_MII_ACCESS = 0x120;
inline constexpr USHORT REG_MII_DATA = 0x124;
inline constexpr USHORT REG_RGMII_DELAY = 0x128;
inline constexpr USHORT REG_EEE_TX_LPI_REQUEST_DELAY = 0x130;
inline constexpr USHORT REG_EEE_TIME_WAIT_TX = 0x134;
inline constexpr USHORT REG_EEE_TX_LPI_AUTO_EXIT_DELAY = 0x138;
inline constexpr USHORT REG_WAKE_CONTROL = 0x140;
inline constexpr USHORT REG_WAKE_SOURCE = 0x144;
// The last entry, n = 31, is at 0x1CC, below the masks that start at 0x200.
inline constexpr USHORT REG_WAKE_FILTER_CONFIG = 0x150;  // + 4n, n < 32
// The last word, k = 127, is at 0x3FC, directly before REG_ADDR_FILTER_HI.
inline constexpr USHORT REG_WAKE_FILTER_MASK = 0x200;    // + 4k, k < 128
inline constexpr USHORT REG_ADDR_FILTER_HI = 0x400;
inline constexpr USHORT REG_ADDR_FILTER_LO = 0x404;
inline constexpr USHORT REG_WAKE_CONTROL2 = 0x600;
inline constexpr USHORT REG_RGMII_DELAY_LINE0 = 0x708;
inline constexpr USHORT REG_RGMII_DELAY_LINE1 = 0x70C;
// OTP, windowed variant: the command word, the status, and the memory as 128 words from 0x1000.
inline constexpr USHORT REG_OTP_WINDOW_CONTROL = 0x900;
inline constexpr USHORT REG_OTP_WINDOW_STATUS = 0x904;
// The 128 words run to 0x11FC and so cover every address of the indexed variant below. The OTP
// variant must be known before anything from 0x1000 up is accessed.
inline constexpr USHORT REG_OTP_WINDOW_DATA = 0x1000;
// OTP, indexed variant.
inline constexpr USHORT REG_OTP_POWER_DOWN = 0x1000;
inline constexpr USHORT REG_OTP_ADDR_HI = 0x1004;
inline constexpr USHORT REG_OTP_ADDR_LO = 0x1008;
inline constexpr USHORT REG_OTP_PROGRAM_DATA = 0x1010;
inline constexpr USHORT REG_OTP_PROGRAM_MODE = 0x1014;
inline constexpr USHORT REG_OTP_READ_DATA = 0x1018;
inline constexpr USHORT REG_OTP_FUNCTION = 0x1020;
inline constexpr USHORT REG_OTP_TEST_COMMAND = 0x1024;
inline constexpr USHORT REG_OTP_GO = 0x1028;
inline constexpr USHORT REG_OTP_PASS_FAIL = 0x102C;
inline constexpr USHORT REG_OTP_STATUS = 0x1030;

// REG_HW_CONFIG
inline constexpr ULONG HW_CONFIG_MULTI_FRAME = 0x10;
inline constexpr ULONG HW_CONFIG_BIT15 = 0x8000;
// The soft and lite reset bits clear themselves once the reset is done; a value read while one
// still shows set must not be written back, or it starts a new reset.
inline constexpr ULONG HW_CONFIG_COMMANDS = 0x3;
// REG_POWER_CONTROL
inline constexpr ULONG POWER_CONTROL_PHY_RESET = 0x10;
inline constexpr ULONG POWER_CONTROL_PHY_READY = 0x80;
// REG_MAC_CONTROL
inline constexpr ULONG MAC_CONTROL_EEE = 1u << 17;
// REG_MII_ACCESS
inline constexpr ULONG MII_ACCESS_BUSY = 0x1;
// A separate bit from MII_ACCESS_BUSY, so one word can carry both.
inline constexpr ULONG MII_ACCESS_WRITE = 0x2;
// REG_DATAPORT_SELECT
inline constexpr ULONG DATAPORT_READY = 0x80000000u;
