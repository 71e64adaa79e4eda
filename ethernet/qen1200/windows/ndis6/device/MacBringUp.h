#pragma once
// The MAC address, LTM and PHY configuration words taken from the configuration memory.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

inline constexpr ULONG SCRATCH_MARKER = 0x51E1C0DEu;

// What the bring-up (InitializeHardware, base/AdapterLife.h) loads of the configuration memory.
VOID LoadPhyConfigWords(AdapterContext* adapter);
ULONG LoadMacAddress(AdapterContext* adapter);
ULONG LoadLtmSettings(AdapterContext* adapter);
