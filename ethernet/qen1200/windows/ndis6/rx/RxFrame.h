#pragma once
// The 10-byte receive header in front of every frame of a bulk-in transfer, and what the receive
// path decides from it: the sizes of both layouts, the pre-check of a whole transfer, the
// diagnosis of one frame of a multi-frame transfer, the acceptance filter and the checksum and
// VLAN information handed up with the frame. None of these reads a byte outside the transfer.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

inline constexpr ULONG RX_HEADER_SIZE = 10;
inline constexpr ULONG RX_FCS_BYTES = 4;
inline constexpr ULONG ETHERNET_HEADER_BYTES = 14;
// The shortest frame (with check sequence) that is handed up: a MAC header and the check sequence.
inline constexpr ULONG RX_MIN_FRAME_BYTES = ETHERNET_HEADER_BYTES + RX_FCS_BYTES;

// Word A.
inline constexpr ULONG RX_A_LENGTH = 0x3FFF;
inline constexpr ULONG RX_A_NOT_VERIFIED = 1u << 14;
inline constexpr ULONG RX_A_ERROR_BITS = 0x3F0000;       // bits 16-21
inline constexpr ULONG RX_A_PRECHECK_ERRORS = 0x190000;  // bits 16, 19, 20
inline constexpr ULONG RX_A_ERROR_SUMMARY = 1u << 22;
inline constexpr ULONG RX_A_TAG_STRIPPED = 1u << 23;
inline constexpr ULONG RX_A_MULTICAST = 1u << 24;
inline constexpr ULONG RX_A_BROADCAST = 1u << 25;
inline constexpr ULONG RX_A_PROTOCOL_SHIFT = 27;
inline constexpr ULONG RX_A_IPV6 = 1u << 29;
inline constexpr ULONG RX_A_L4_BAD = 1u << 30;
inline constexpr ULONG RX_A_IP_BAD = 1u << 31;
inline constexpr ULONG RX_PROTOCOL_TCP = 1, RX_PROTOCOL_UDP = 2;
// Word C.
inline constexpr USHORT RX_C_DROP = 0xC000;

// Diagnosis bits of a frame of a multi-frame transfer.
enum RxDiagnosis : ULONG {
    RX_DIAG_PARSE_EXCEEDS_RECEIVED = 0x1,
    RX_DIAG_OFFSET_BEYOND = 0x2,
    RX_DIAG_ALIGNED_BEYOND = 0x4,
    RX_DIAG_NO_HEADER_LEFT = 0x8,
    RX_DIAG_ENTRY_NOT_EMPTY = 0x10,
    RX_DIAG_TOO_MANY_LENT = 0x20,
    RX_DIAG_OCCUPIED_TOO_LARGE = 0x40,
    RX_DIAG_OCCUPIED_BEYOND_LEFT = 0x80,
    RX_DIAG_END_BEYOND_RECEIVED = 0x100,
    RX_DIAG_ENTRY_OVERFLOW = 0x200,
    RX_DIAG_OCCUPIED_TOO_SMALL = 0x400,
};

struct RxHeader {
    ULONG a;
    ULONG b;
    USHORT c;
};
// The caller guarantees RX_HEADER_SIZE readable bytes at at.
RxHeader ReadRxHeader(const UCHAR* at);

// Revisions 1-26 count word C in the length.
bool RxLengthCountsWordC(const AdapterContext* adapter);
// Header and frame together: L + 8, or L + 10.
ULONG RxOccupiedSize(const AdapterContext* adapter, ULONG wordA);
inline ULONG RxAlign(ULONG offset) { return (offset + 3) & ~3u; }

// The pre-check of a whole transfer (PreProcessRcbCorruptCheck): true when it is corrupt.
bool RxTransferCorrupt(const AdapterContext* adapter, const UCHAR* data, ULONG receivedLength);

// Where the multi-frame parser stands.
struct RxParsePoint {
    ULONG receivedLength;
    ULONG bytesToParse;  // received length - parse offset, as the caller counted it
    ULONG parseOffset;   // before the pad
    ULONG entryBytes;    // what the packet entry already holds
    LONG lent;           // packet entries lent to the stack, this one included
};
// The findings at a parse point (0: a frame that can be copied); *occupied is its size when the
// header could be read.
ULONG DiagnoseRxFrame(const AdapterContext* adapter, const UCHAR* data, const RxParsePoint& at, ULONG* occupied);

// The software acceptance filter, from the header block (header and the frame behind it).
bool AcceptRxFrame(AdapterContext* adapter, const UCHAR* headerBlock);

// The values SetRxFrameInfo stores in a list's information slots.
struct RxFrameInfo {
    ULONG checksum;   // receive form of the checksum information
    ULONG ieee8021q;  // 802.1Q information
    bool setVlan;     // false: the 802.1Q slot is not touched (tags are off)
};
RxFrameInfo ComputeRxFrameInfo(const AdapterContext* adapter, ULONG wordA, ULONG wordB);
