#pragma once
#include <cstdint>

// Addresses and bits of the controller registers the model gives a behaviour; every other aligned
// address is plain storage.
namespace sim::qenreg {

inline constexpr uint16_t kChipId = 0x000, kRevision = 0x004, kIntStatus = 0x00C, kHwConfig = 0x010,
                          kPowerControl = 0x014, kDataPortSelect = 0x024, kDataPortCommand = 0x028,
                          kDataPortAddress = 0x02C, kDataPortData = 0x030, kEepromCommand = 0x040, kEepromData = 0x044,
                          kScratch = 0x070, kLtmFirst = 0x0E0, kMacAddrHi = 0x118, kMacAddrLo = 0x11C,
                          kMiiAccess = 0x120, kMiiData = 0x124, kRxFilterControl = 0x0B0, kRxFifoControl = 0x0C0,
                          kTxFifoControl = 0x0C4, kMacRx = 0x104, kMacTx = 0x108, kWakeControl = 0x140,
                          kWakeSource = 0x144, kWakeFilterConfig = 0x150, kWakeFilterMask = 0x200,
                          kWakeControl2 = 0x600, kAddrFilterHi = 0x400, kAddrFilterLo = 0x404;
inline constexpr int kWakeFilters = 32;
inline constexpr int kLtmRegisters = 6;

// REG_HW_CONFIG.
inline constexpr uint32_t kSoftReset = 0x1, kLiteReset = 0x2, kMultiFrame = 0x10, kAddressLoaded = 0x1000,
                          kNetDetach = 0x4000, kLedPins = 0x300000;
// REG_POWER_CONTROL: wake status (bit 0 link change, bit 1 wake frame, each cleared by writing 1),
// wake enables (bit 2 link change, bit 3 wake frames), the PHY reset and ready bits.
inline constexpr uint32_t kWokenByLink = 0x1, kWokenByFrame = 0x2, kLinkWakeEnable = 0x4, kFrameWakeEnable = 0x8,
                          kPhyReset = 0x10, kPhyReady = 0x80;
// REG_WAKE_CONTROL: magic packet and wake-frame filters. REG_WAKE_SOURCE: what woke the controller
// (bits 0-4 the matching filter's number).
inline constexpr uint32_t kMagicEnable = 0x2, kFiltersEnable = 0x4;
inline constexpr uint32_t kSourceMagic = 0x100, kSourceFilter = 0x200, kSourceLink = 0x1000;
// A wake-frame filter's configuration word: enabled, the first byte compared, the CRC-16.
inline constexpr uint32_t kFilterEnabled = 0x80000000u;
// The perfect address filter's entry 0: bytes 4-5 and the valid bit; bytes 0-3.
inline constexpr uint32_t kAddrFilterValid = 0x80000000u;
// REG_DATAPORT_SELECT.
inline constexpr uint32_t kDataPortReady = 0x80000000u;
// REG_MAC_RX and REG_MAC_TX; REG_RX_FIFO_CONTROL and REG_TX_FIFO_CONTROL.
inline constexpr uint32_t kMacEnable = 0x1, kMacStopped = 0x2;
inline constexpr uint32_t kFifoEnable = 0x80000000u, kFifoReset = 0x40000000u, kFifoStopped = 0x100000;
// REG_MII_ACCESS.
inline constexpr uint32_t kMiiBusy = 0x1, kMiiWrite = 0x2;

}  // namespace sim::qenreg
