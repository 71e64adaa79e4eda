#pragma once
// Small PHY register steps shared by the bring-up files: page and MMD selectors and the
// read-modify-write, which never writes when its read failed.
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"

inline constexpr PhyAddressWord PhyPage(ULONG page, ULONG reg) { return (page & 0x1F) << 16 | (reg & 0x1F); }
inline constexpr PhyAddressWord PhyTestPage(ULONG reg) { return PHY_SELECT_SPECIAL | PHY_SELECT_WIDE | (reg & 0x1F); }

// value := (value & ~clear) | set.
inline ULONG ModifyPhyRegister(AdapterContext* a, PhyAddressWord selector, ULONG clear, ULONG set) {
    ULONG v = 0;
    if (ULONG st = ReadPhyRegister(a, selector, &v)) return st;
    return WritePhyRegister(a, selector, (v & ~clear) | set);
}

inline ULONG ModifyMmdRegister(AdapterContext* a, ULONG device, ULONG address, ULONG clear, ULONG set) {
    ULONG v = 0;
    if (ULONG st = ReadMmdRegister(a, device, address, &v)) return st;
    return WriteMmdRegister(a, device, address, (v & ~clear) | set);
}

inline ULONG ModifyTokenRingRegister(AdapterContext* a, ULONG channel, ULONG address, ULONG clear, ULONG set) {
    ULONG v = 0;
    if (ULONG st = ReadTokenRingRegister(a, channel, address, &v)) return st;
    return WriteTokenRingRegister(a, channel, address, (v & ~clear) | set);
}

inline ULONG ModifyRegister(AdapterContext* a, USHORT address, ULONG clear, ULONG set) {
    ULONG v = 0;
    if (ULONG st = ReadRegister(a, address, &v)) return st;
    return WriteRegister(a, address, (v & ~clear) | set);
}

inline constexpr ULONG PHY_POLL_SLEEP_US = 10000;  // every PHY wait is paced by 10 ms sleeps
