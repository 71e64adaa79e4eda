#pragma once
// The wake patterns of OID_PNP_ADD_WAKE_UP_PATTERN, kept in slots and encoded into the controller's
// wake-frame filters: a 128-bit byte mask from the first masked byte and a CRC-16 of the masked bytes.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

inline constexpr ULONG WAKE_MASK_MAX = 256;
inline constexpr ULONG WAKE_PATTERN_MAX = 2048;
inline constexpr ULONG WAKE_FILTER_BYTES = 128;

struct WakePatternSlot {
    ULONG inUse;
    UCHAR slot;
    PUCHAR pattern;
    ULONG patternLength;
    PUCHAR mask;
    ULONG maskLength;
    USHORT firstOffset;
    USHORT lastBit;
};

struct WakePatternStore {
    WakePatternSlot slots[WAKE_PATTERN_SLOTS];
    UCHAR masks[WAKE_PATTERN_SLOTS][WAKE_MASK_MAX];
    UCHAR patterns[WAKE_PATTERN_SLOTS][WAKE_PATTERN_MAX];
    UCHAR filterMask[WAKE_FILTER_BYTES / 8];
    UCHAR selected[WAKE_FILTER_BYTES];
};

// At initialisation when WolPMSettings is set; freed at halt.
NDIS_STATUS AllocateWakePatternStore(AdapterContext* adapter);
VOID FreeWakePatternStore(AdapterContext* adapter);

// OID_PNP_ADD_WAKE_UP_PATTERN and OID_PNP_REMOVE_WAKE_UP_PATTERN.
NDIS_STATUS SetWakePattern(AdapterContext* adapter, NDIS_OID_REQUEST* request);
// Writes the wake-pattern slots' configuration and mask words.
ULONG ProgramWakeFilters(AdapterContext* adapter);
// The two OIDs, on the request's information buffer.
NDIS_STATUS AddWakePattern(AdapterContext* adapter, const void* buffer, ULONG length, ULONG* bytesRead,
                           ULONG* bytesNeeded);
NDIS_STATUS RemoveWakePattern(AdapterContext* adapter, const void* buffer, ULONG length, ULONG* bytesRead,
                              ULONG* bytesNeeded);

ULONG EncodeWakePattern(AdapterContext* adapter, WakePatternSlot* slot);
WakePatternSlot* FindWakePattern(AdapterContext* adapter, const UCHAR* pattern, ULONG patternLength, const UCHAR* mask,
                                 ULONG maskLength);
// Preset 0xFFFF, polynomial 0x8005, bits taken least significant first, no final inversion.
USHORT WakePatternCrc16(const UCHAR* bytes, ULONG length);
