#pragma once
// Register, PHY and data-port access over the vendor requests. Every call blocks, runs at passive
// level, and answers 0 for success and 1 for failure.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"
#include "ethernet/qen1200/windows/ndis6/device/Registers.h"

inline constexpr ULONG REGISTER_ATTEMPTS = 3;
inline constexpr LONGLONG VENDOR_REQUEST_TIMEOUT = -50000000;  // 5 s

ULONG ReadRegister(AdapterContext* adapter, USHORT address, ULONG* value);
ULONG WriteRegister(AdapterContext* adapter, USHORT address, ULONG value);
// ReadRegister that also tells whether its failure was a time-out.
ULONG ReadRegisterTimed(AdapterContext* adapter, USHORT address, ULONG* value, bool* timedOut);
ULONG ReadVendorBlock(AdapterContext* adapter, UCHAR request, PVOID buffer, ULONG length);
bool CheckChipId(AdapterContext* adapter);

// PhyAddressWord: bits 0-4 register (0-15 the MMD address; token ring: 0-5 address, 8-11 node,
// 12-13 channel), 16-20 page or MMD device, 24-28 MII address (0: the adapter's), bit 29 with 30
// clear token ring (with 31: the test page), bit 29 with 30 post-increment, bit 30 MMD, bit 31 the
// 32-bit form.
using PhyAddressWord = ULONG;
inline constexpr ULONG PHY_SELECT_WIDE = 0x80000000u;
inline constexpr ULONG PHY_SELECT_MMD = 0x40000000u;
inline constexpr ULONG PHY_SELECT_SPECIAL = 0x20000000u;
inline constexpr ULONG PHY_PAGE_TEST = 0x2A30;
inline constexpr ULONG PHY_PAGE_TOKEN_RING = 0x52B5;
inline constexpr UCHAR PHY_REG_PAGE = 31;

ULONG MiiRead(AdapterContext* adapter, ULONG phy, ULONG reg, USHORT* value);
ULONG MiiWrite(AdapterContext* adapter, ULONG phy, ULONG reg, USHORT value);
ULONG ReadPhyRegister(AdapterContext* adapter, PhyAddressWord selector, ULONG* value);
ULONG WritePhyRegister(AdapterContext* adapter, PhyAddressWord selector, ULONG value);
ULONG ReadPhyStatus(AdapterContext* adapter, ULONG* value);
// The basic status' link bit; the EEE advertisement and the partner's EEE ability in MMD device 7.
inline constexpr ULONG PHY_STATUS_LINK = 0x4;
inline constexpr ULONG PHY_MMD_AN = 7, PHY_EEE_ADVERTISEMENT = 60, PHY_EEE_PARTNER = 61;
ULONG ReadMmdRegister(AdapterContext* adapter, ULONG device, ULONG address, ULONG* value);
ULONG WriteMmdRegister(AdapterContext* adapter, ULONG device, ULONG address, ULONG value);
ULONG ReadTokenRingRegister(AdapterContext* adapter, ULONG channel, ULONG address, ULONG* value);
ULONG WriteTokenRingRegister(AdapterContext* adapter, ULONG channel, ULONG address, ULONG value);

inline constexpr UCHAR PHY_ADDRESS_NONE = 255;
// The highest MII address, not in skipMask, whose basic status reads neither 0 nor 0xFFFF; the PHY
// address field is left at the last address tried.
UCHAR FindPhyAddress(AdapterContext* adapter, ULONG skipMask);

ULONG ReadDataPort(AdapterContext* adapter, ULONG index, ULONG* value);
ULONG WriteDataPort(AdapterContext* adapter, ULONG index, ULONG value);
ULONG WriteDataPortHigh(AdapterContext* adapter, ULONG index, ULONG value);
