#pragma once
// The 8-byte command header in front of every frame of a bulk-out transfer, built from a list's
// information slots and the adapter's VLAN and offload settings.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

inline constexpr ULONG TX_HEADER_SIZE = 8;
// Word A.
inline constexpr ULONG TX_A_LENGTH = 0xFFFFF;
inline constexpr ULONG TX_A_ALWAYS = 1u << 22;
inline constexpr ULONG TX_A_INSERT_TAG = 3u << 23;
inline constexpr ULONG TX_A_L4_CHECKSUM = 1u << 25;
inline constexpr ULONG TX_A_IP_CHECKSUM = 1u << 26;
inline constexpr ULONG TX_A_LARGE_SEND = 1u << 27;
// Word B.
inline constexpr ULONG TX_B_MSS_SHIFT = 16, TX_B_MSS_MASK = 0x3FFF;
// The smallest MSS the segmenter takes.
inline constexpr ULONG TX_MIN_MSS = 8;

// The header words of one list's frames, before the length.
struct TxCommandWords {
    ULONG offloadBits;  // word A bits 23-27
    ULONG mss;          // large send only
    ULONG wordB;        // tag control information (the MSS is added when the header is written)
    bool largeSend;
    bool largeSendOff;  // large send asked for while it is off on the adapter
};

// From the list's checksum, large-send and 802.1Q words and the adapter's settings.
TxCommandWords BuildTxCommandWords(const AdapterContext* adapter, ULONG checksumInfo, ULONG largeSendInfo,
                                   ULONG ieee8021qInfo);

// What a large-send list reports at completion: version 2 its completion form; version 1 the TCP
// payload, from the TCP header's data offset (tcpHeaderWord: byte 12 after the header offset, or -1
// when it could not be read, which takes a 20-byte header). Never more than the frame holds.
ULONG LargeSendCompletionInfo(ULONG largeSendInfo, ULONG dataLength, int tcpDataOffsetByte);

inline ULONG TxWordA(ULONG length, ULONG offloadBits) { return (length & TX_A_LENGTH) | offloadBits | TX_A_ALWAYS; }
inline ULONG TxWordB(const TxCommandWords& w) { return (w.mss & TX_B_MSS_MASK) << TX_B_MSS_SHIFT | w.wordB; }
