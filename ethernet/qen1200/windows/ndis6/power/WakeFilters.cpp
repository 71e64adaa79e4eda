// The wake-pattern OIDs and the filter image the wake logic writes.
#include "ethernet/qen1200/windows/ndis6/device/DeviceAccess.h"
#include "ethernet/qen1200/windows/ndis6/power/WakePatterns.h"
#include "ethernet/qen1200/windows/ndis6/power/WakeUp.h"

// Passes the wake-pattern OIDs to the pattern store and writes the resulting filter image to the
// device. Adding or removing a pattern changes only the image in the adapter context; the
// registers follow when ProgramWakeFilters runs.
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
    // Capped so the loops stay inside the image arrays.
    const ULONG slots = a->wakePatternSlots < WAKE_PATTERN_SLOTS ? a->wakePatternSlots : WAKE_PATTERN_SLOTS;
    for (ULONG n = 0; n < slots; ++n)
        if (ULONG st = WriteRegister(a, USHORT(REG_WAKE_FILTER_CONFIG + 4 * n), a->wakeFilterConfig[n])) return st;
    // Each slot has four mask words. Free slots are written too, so a removed pattern's zeros
    // replace its old filter.
    for (ULONG m = 0; m < 4 * slots; ++m)
        if (ULONG st = WriteRegister(a, USHORT(REG_WAKE_FILTER_MASK + 4 * m), a->wakeFilterMask[m])) return st;
    return 0;
}
