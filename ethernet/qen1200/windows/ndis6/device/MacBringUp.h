#pragma once
// Hardware initialisation of the MAC and the MAC address, LTM and USB link-power settings.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkPeers.h"

inline constexpr ULONG SCRATCH_MARKER = 0x51E1C0DEu;

// InitializeHardware (0 on success, 1 or a register failure otherwise; the address, LTM and PHY
// settings are loaded only while the adapter is initialising) and UpdateLinkPowerSettings (on every
// link change, SuperSpeed only) are declared with the link state's peers.
VOID LoadPhyConfigWords(AdapterContext* adapter);
ULONG LoadMacAddress(AdapterContext* adapter);
ULONG LoadLtmSettings(AdapterContext* adapter);
// A 16-bit LTM value (scale in bits 10-11, value in bits 0-9) less an exit latency in microseconds.
USHORT LtmLatencyValue(USHORT value, ULONG latencyUs);
