// The wake-pattern store and the encoding of its patterns into the wake-frame filter image.
#include "ethernet/qen1200/windows/ndis6/power/WakePatterns.h"

#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "ethernet/qen1200/windows/ndis6/base/Tags.h"

namespace {
// Keeps the wake patterns NDIS adds and turns each into one hardware filter: a byte mask, a start
// offset and a CRC over the selected bytes. Add and remove both begin with ReadPatternRequest,
// which checks the request and requires an allocated store, and then look for an equal pattern
// with FindWakePattern. The bitmap, the count and each slot's inUse mark describe the same set of
// slots and must change together. The finished image stays in the adapter context for
// ProgramWakeFilters.
constexpr ULONG kStepWakePatterns = 25;
constexpr ULONG kHeaderSize = sizeof(NDIS_PM_PACKET_PATTERN);
// The configuration word holds the first offset in 7 bits: a pattern starting later cannot be
// matched where it starts.
constexpr ULONG kHighestFirstOffset = WAKE_FILTER_BYTES - 1;
constexpr ULONG kFilterEnabled = 0x80000000u, kFilterBit24 = 0x01000000u;

bool MaskBit(const UCHAR* mask, ULONG maskLength, ULONG bit) {
    // A bit past the end of the mask reads as clear, so a mask shorter than its pattern leaves the
    // remaining bytes unselected.
    return bit / 8 < maskLength && (mask[bit / 8] >> (bit % 8)) & 1;
}

// The request's pattern and mask, checked against the buffer that carries them.
struct PatternRequest {
    // Both pointers lead into the request's buffer and own nothing; AddWakePattern copies the
    // bytes it keeps.
    const UCHAR* pattern;
    ULONG patternLength;
    const UCHAR* mask;
    ULONG maskLength;
};

NDIS_STATUS ReadPatternRequest(const AdapterContext* a, const void* buffer, ULONG length, ULONG* bytesRead,
                               ULONG* bytesNeeded, PatternRequest* r) {
    *bytesRead = 0;
    *bytesNeeded = 0;
    if (!a->WolPMSettings || !a->wakePatterns) return NDIS_STATUS_NOT_SUPPORTED;
    if (!buffer || length < kHeaderSize) {
        *bytesNeeded = kHeaderSize;
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    NDIS_PM_PACKET_PATTERN header;
    // Copied out, so the buffer needs no particular alignment.
    NdisMoveMemory(&header, buffer, kHeaderSize);
    // Both areas lie inside the buffer, in 64-bit sums that cannot wrap.
    const ULONGLONG patternEnd = ULONGLONG{header.PatternOffset} + header.PatternSize;
    // The mask directly follows the header, while the pattern lies where PatternOffset says. With
    // a 24-byte header, offset 32, pattern size 60 and mask size 8, the ends are 92 and 32, so 92
    // bytes are needed.
    const ULONGLONG maskEnd = ULONGLONG{kHeaderSize} + header.MaskSize;
    const ULONGLONG needed = patternEnd > maskEnd ? patternEnd : maskEnd;
    if (needed > length) {
        *bytesNeeded = needed > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ULONG>(needed);
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    *bytesRead = static_cast<ULONG>(needed);
    const auto* bytes = static_cast<const UCHAR*>(buffer);
    r->pattern = bytes + header.PatternOffset;
    // Both lengths are cut to what a slot can hold, which keeps the later copies in bounds. Add
    // and remove share the cut, so a long pattern is found again by the same request.
    r->patternLength = header.PatternSize < WAKE_PATTERN_MAX ? header.PatternSize : WAKE_PATTERN_MAX;
    r->mask = bytes + kHeaderSize;
    r->maskLength = header.MaskSize < WAKE_MASK_MAX ? header.MaskSize : WAKE_MASK_MAX;
    return NDIS_STATUS_SUCCESS;
}
}  // namespace

USHORT WakePatternCrc16(const UCHAR* bytes, ULONG length) {
    // Takes each byte lowest bit first into a register that shifts left, with polynomial 0x8005
    // and no final inversion. A single byte 0x00 gives 0xFD02, and no bytes give 0xFFFF.
    USHORT crc = 0xFFFF;
    for (ULONG i = 0; i < length; ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool feedback = ((bytes[i] >> bit) & 1) != ((crc >> 15) & 1);
            crc = static_cast<USHORT>(crc << 1);
            if (feedback) crc ^= 0x8005;
        }
    }
    return crc;
}

NDIS_STATUS AllocateWakePatternStore(AdapterContext* a) {
    const ULONG size = sizeof(WakePatternStore);
    auto* store = static_cast<WakePatternStore*>(
        NdisAllocateMemoryWithTagPriority(a->adapterHandle, size, TAG_WAKE_PATTERNS, NormalPoolPriority));
    if (!store) {
        WriteEventLog(a->adapterHandle, EVENT_NO_MEMORY, kStepWakePatterns);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Zeroing leaves every slot with inUse clear, which FindWakePattern relies on.
    NdisZeroMemory(store, size);
    a->wakePatterns = store;
    a->wakePatternStoreSize = size;
    return NDIS_STATUS_SUCCESS;
}

VOID FreeWakePatternStore(AdapterContext* a) {
    if (!a->wakePatterns) return;
    NdisFreeMemory(a->wakePatterns, 0, 0);
    // The null pointer makes later pattern requests fail as not supported and a second free do
    // nothing.
    a->wakePatterns = nullptr;
    a->wakePatternStoreSize = 0;
}

ULONG EncodeWakePattern(AdapterContext* a, WakePatternSlot* s) {
    WakePatternStore* store = a->wakePatterns;
    // filterMask and selected are scratch space shared by all slots; old mask bits would otherwise
    // leak into this filter.
    NdisZeroMemory(store->filterMask, sizeof store->filterMask);
    ULONG selected = 0;
    for (ULONG k = 0; k < WAKE_FILTER_BYTES; ++k) {
        // The filter window starts at the first selected byte, so mask bit k stands for pattern
        // byte firstOffset + k. If bytes 12 and 13 are selected, firstOffset is 12, the first mask
        // byte becomes 0x03 and the CRC covers those two bytes.
        const ULONG i = s->firstOffset + k;
        if (i >= s->patternLength || !MaskBit(s->mask, s->maskLength, i)) continue;
        store->filterMask[k / 8] |= static_cast<UCHAR>(1u << (k % 8));
        store->selected[selected++] = s->pattern[i];
    }
    if (selected == 0) return 0;
    for (ULONG w = 0; w < 4; ++w) {
        const UCHAR* m = store->filterMask + 4 * w;
        a->wakeFilterMask[4 * s->slot + w] = m[0] | ULONG{m[1]} << 8 | ULONG{m[2]} << 16 | ULONG{m[3]} << 24;
    }
    // The offset sits above the 16-bit CRC: a first offset of 12 gives 0x810C0000 plus the CRC.
    a->wakeFilterConfig[s->slot] = kFilterEnabled | kFilterBit24 | (ULONG{s->firstOffset} % WAKE_FILTER_BYTES) << 16 |
                                   WakePatternCrc16(store->selected, selected);
    s->inUse = 1;
    return 0;
}

WakePatternSlot* FindWakePattern(AdapterContext* a, const UCHAR* pattern, ULONG patternLength, const UCHAR* mask,
                                 ULONG maskLength) {
    for (auto& s : a->wakePatterns->slots) {
        // Lengths are compared first, so the byte loops never run past either copy. Equal bytes
        // under a different mask count as another pattern.
        if (!s.inUse || s.patternLength != patternLength || s.maskLength != maskLength) continue;
        bool same = true;
        for (ULONG i = 0; same && i < maskLength; ++i) same = s.mask[i] == mask[i];
        for (ULONG i = 0; same && i < patternLength; ++i) same = s.pattern[i] == pattern[i];
        if (same) return &s;
    }
    return nullptr;
}

NDIS_STATUS AddWakePattern(AdapterContext* a, const void* buffer, ULONG length, ULONG* bytesRead, ULONG* bytesNeeded) {
    PatternRequest r;
    const NDIS_STATUS status = ReadPatternRequest(a, buffer, length, bytesRead, bytesNeeded, &r);
    if (status != NDIS_STATUS_SUCCESS) return status;
    // A duplicate is refused before it can take a second slot.
    if (FindWakePattern(a, r.pattern, r.patternLength, r.mask, r.maskLength)) return NDIS_STATUS_INVALID_DATA;
    if (a->wakePatternCount >= a->wakePatternSlots) return STATUS_INSUFFICIENT_RESOURCES;

    ULONG setBits = 0, lastBit = 0, firstOffset = 0;
    for (ULONG bit = 0; bit < r.patternLength; ++bit) {
        if (!MaskBit(r.mask, r.maskLength, bit)) continue;
        // For mask bytes 00 30 and a pattern of at least 14 bytes, the set bits are 12 and 13, so
        // firstOffset is 12 and lastBit 13.
        if (setBits++ == 0) firstOffset = bit;
        lastBit = bit;
    }
    // Refused before a slot is claimed, so EncodeWakePattern has at least the first byte to select
    // and marks the slot in use.
    if (setBits == 0) return NDIS_STATUS_INVALID_DATA;
    if (firstOffset > kHighestFirstOffset) return NDIS_STATUS_NOT_ACCEPTED;

    // Takes the lowest free slot: a bitmap of 1011 in binary gives n = 2.
    ULONG n = 0;
    while (n < WAKE_PATTERN_SLOTS && (a->wakePatternBitmap & (1u << n))) ++n;
    if (n == WAKE_PATTERN_SLOTS) return NDIS_STATUS_NOT_ACCEPTED;
    a->wakePatternBitmap |= 1u << n;
    ++a->wakePatternCount;
    WakePatternStore* store = a->wakePatterns;
    WakePatternSlot& s = store->slots[n];
    NdisMoveMemory(store->patterns[n], r.pattern, r.patternLength);
    NdisMoveMemory(store->masks[n], r.mask, r.maskLength);
    s.slot = static_cast<UCHAR>(n);
    s.pattern = store->patterns[n];
    s.patternLength = r.patternLength;
    s.mask = store->masks[n];
    s.maskLength = r.maskLength;
    s.firstOffset = static_cast<USHORT>(firstOffset);
    s.lastBit = static_cast<USHORT>(lastBit);
    EncodeWakePattern(a, &s);
    return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS RemoveWakePattern(AdapterContext* a, const void* buffer, ULONG length, ULONG* bytesRead,
                              ULONG* bytesNeeded) {
    PatternRequest r;
    const NDIS_STATUS status = ReadPatternRequest(a, buffer, length, bytesRead, bytesNeeded, &r);
    if (status != NDIS_STATUS_SUCCESS) return status;
    WakePatternSlot* s =
        a->wakePatternCount ? FindWakePattern(a, r.pattern, r.patternLength, r.mask, r.maskLength) : nullptr;
    if (!s) return NDIS_STATUS_NOT_ACCEPTED;
    // Clears the enable bit along with the rest of the configuration word; the device keeps its
    // old filter until the image is written again.
    a->wakeFilterConfig[s->slot] = 0;
    for (ULONG w = 0; w < 4; ++w) a->wakeFilterMask[4 * s->slot + w] = 0;
    a->wakePatternBitmap &= ~(1u << s->slot);
    --a->wakePatternCount;
    s->inUse = 0;
    return NDIS_STATUS_SUCCESS;
}
