#pragma once
#include <cstdint>

#include "protocol/qen1200/LanIoctl.h"

// The statistics and the register dump go straight to standard output: no silent switch hides them.
void PrintEthernetStatistics(const EthernetStatisticsBlock& block);
void PrintUsbPhyStatistics(const UsbPhyStatisticsBlock& block);

// Four values a line, each line labelled with the address of its first value. values holds count
// entries (at most 256): 32-bit controller registers, or PHY registers in their low 16 bits.
void PrintRegisterDump(const uint32_t* values, uint32_t startAddress, bool phy, uint32_t count);
