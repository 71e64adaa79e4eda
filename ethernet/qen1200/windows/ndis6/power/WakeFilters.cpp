// The wake-pattern OIDs and what the wake logic writes of the PHY and the filter image.
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/link/LinkState.h"
#include "ethernet/qen1200/windows/ndis6/link/PhyModel.h"
#include "ethernet/qen1200/windows/ndis6/power/WakePatterns.h"
#include "ethernet/qen1200/windows/ndis6/power/WakeUp.h"

NDIS_STATUS SetWakePattern(AdapterContext* a, NDIS_OID_REQUEST* r) {
    auto& s = r->DATA.SET_INFORMATION;
    ULONG read = 0, needed = 0;
    const NDIS_STATUS status =
        s.Oid == OID_PNP_ADD_WAKE_UP_PATTERN
            ? AddWakePattern(a, s.InformationBuffer, s.InformationBufferLength, &read, &needed)
            : RemoveWakePattern(a, s.InformationBuffer, s.InformationBufferLength, &read, &needed);
    s.BytesRead = read;
    s.BytesNeeded = needed;
    return status;
}

ULONG ProgramWakeFilters(AdapterContext* a) {
    const ULONG slots = a->wakePatternSlots < WAKE_PATTERN_SLOTS ? a->wakePatternSlots : WAKE_PATTERN_SLOTS;
    for (ULONG n = 0; n < slots; ++n)
        if (ULONG st = WriteRegister(a, USHORT(REG_WAKE_FILTER_CONFIG + 4 * n), a->wakeFilterConfig[n])) return st;
    for (ULONG m = 0; m < 4 * slots; ++m)
        if (ULONG st = WriteRegister(a, USHORT(REG_WAKE_FILTER_MASK + 4 * m), a->wakeFilterMask[m])) return st;
    return 0;
}

ULONG SetPhyWakeInterrupts(AdapterContext* a, ULONG mode) {
    ULONG v = 0;
    ULONG st = 0;
    switch (PhyRow(a).wakeInterrupts) {
        case PhyWakeInterruptForm::Registers29And30: {
            if ((st = WritePhyRegister(a, 29, 0xFFFF)) || (st = ReadPhyRegister(a, 29, &v))) return st;
            if (v != 0 && ((st = WritePhyRegister(a, 29, 0xFFFF)) || (st = ReadPhyRegister(a, 29, &v)))) return st;
            const ULONG mask = (mode & 1 ? 0x10u : 0) | (mode & 2 ? 0x80u : 0) | (mode & 4 ? 0x40u : 0);
            return WritePhyRegister(a, 30, mask);
        }
        case PhyWakeInterruptForm::Register25: {
            const ULONG value = mode & 2 ? 0x2400u : mode & 1 ? 0x2000u : 0;
            if ((st = WritePhyRegister(a, 25, value)) || (st = ReadPhyRegister(a, 26, &v))) return st;
            return value ? WritePhyRegister(a, 25, value | 0x8000) : 0;
        }
        case PhyWakeInterruptForm::Register27: {
            const ULONG value = (mode & 3) == 3 ? 0x500u : mode & 2 ? 0x100u : mode & 1 ? 0x400u : 0;
            if ((st = ReadPhyRegister(a, 27, &v)) || (st = WritePhyRegister(a, 27, value))) return st;
            return ReadPhyRegister(a, 27, &v);
        }
        case PhyWakeInterruptForm::None:
            break;
    }
    return 0;
}
