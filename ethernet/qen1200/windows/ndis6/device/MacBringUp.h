#pragma once
// The MAC address, LTM and PHY configuration words taken from the configuration memory.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"
#include "ethernet/qen1200/windows/ndis6/device/Registers.h"

inline constexpr ULONG SCRATCH_MARKER = 0x51E1C0DEu;

// The LTM registers in the order of ltmValues.
inline constexpr USHORT LTM_REGISTER_ADDRESSES[LTM_REGISTERS] = {
    REG_LTM_BELT_IDLE0, REG_LTM_BELT_IDLE1, REG_LTM_BELT_ACT0, REG_LTM_BELT_ACT1, REG_LTM_INACTIVE0, REG_LTM_INACTIVE1};

// What the bring-up (InitializeHardware, base/AdapterLife.h) loads of the configuration memory.
VOID LoadPhyConfigWords(AdapterContext* adapter);
ULONG LoadMacAddress(AdapterContext* adapter);
ULONG LoadLtmSettings(AdapterContext* adapter);
