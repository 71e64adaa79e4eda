#pragma once
// Hardware initialisation of the MAC and the MAC address, LTM and USB link-power settings.
#include "ethernet/qen1200/windows/ndis6/AdapterContext.h"

inline constexpr ULONG SCRATCH_MARKER = 0x51E1C0DEu;

// 0 on success, 1 (or a register failure) otherwise. The address, LTM and PHY settings are loaded
// only while the adapter is initialising.
ULONG InitializeHardware(AdapterContext* adapter);
VOID LoadPhyConfigWords(AdapterContext* adapter);
ULONG LoadMacAddress(AdapterContext* adapter);
ULONG LoadLtmSettings(AdapterContext* adapter);
// On every link change (SuperSpeed only): U1/U2 initiation and the LTM values for the link.
ULONG UpdateLinkPowerSettings(AdapterContext* adapter);
// A 16-bit LTM value (scale in bits 10-11, value in bits 0-9) less an exit latency in microseconds.
USHORT LtmLatencyValue(USHORT value, ULONG latencyUs);
