#pragma once
#include <cstdint>

// Addresses and bits of the controller registers the model gives a behaviour; every other aligned
// address is plain storage.
namespace sim::qenreg {

inline constexpr uint16_t kChipId = 0x000, kRevision = 0x004, kIntStatus = 0x00C, kHwConfig = 0x010,
                          kPowerControl = 0x014, kDataPortSelect = 0x024, kDataPortCommand = 0x028,
                          kDataPortAddress = 0x02C, kDataPortData = 0x030, kEepromCommand = 0x040, kEepromData = 0x044,
                          kScratch = 0x070, kLtmFirst = 0x0E0, kMacAddrHi = 0x118, kMacAddrLo = 0x11C,
                          kMiiAccess = 0x120, kMiiData = 0x124, kRxFilterControl = 0x0B0,
                          kRxFifoControl = 0x0C0, kTxFifoControl = 0x0C4, kMacRx = 0x104, kMacTx = 0x108;
inline constexpr int kLtmRegisters = 6;

// REG_HW_CONFIG.
inline constexpr uint32_t kSoftReset = 0x1, kLiteReset = 0x2, kMultiFrame = 0x10, kAddressLoaded = 0x1000,
                          kLedPins = 0x300000;
// REG_POWER_CONTROL.
inline constexpr uint32_t kPhyReset = 0x10, kPhyReady = 0x80;
// REG_DATAPORT_SELECT.
inline constexpr uint32_t kDataPortReady = 0x80000000u;
// REG_MAC_RX and REG_MAC_TX; REG_RX_FIFO_CONTROL and REG_TX_FIFO_CONTROL.
inline constexpr uint32_t kMacEnable = 0x1, kMacStopped = 0x2;
inline constexpr uint32_t kFifoEnable = 0x80000000u, kFifoReset = 0x40000000u, kFifoStopped = 0x100000;
// REG_MII_ACCESS.
inline constexpr uint32_t kMiiBusy = 0x1, kMiiWrite = 0x2;

}  // namespace sim::qenreg
