/*
 * Builds four-character pool tags at compile time and gives the driver's allocations their named
 * tags, the control-block pools having a group of their own.
 */
#pragma once
#include "platform/wdk/wdk.h"

// Pool tags, written so that they read in memory order ("Adap").
constexpr ULONG MakeTag(char a, char b, char c, char d) {
    // The first character goes into the lowest byte: 'A', 'd', 'a', 'p' gives 0x70616441, which
    // little-endian memory holds as 41 64 61 70. The UCHAR casts stop a negative char from
    // sign-extending over the other bytes.
    return static_cast<ULONG>(static_cast<UCHAR>(a)) | static_cast<ULONG>(static_cast<UCHAR>(b)) << 8 |
           static_cast<ULONG>(static_cast<UCHAR>(c)) << 16 | static_cast<ULONG>(static_cast<UCHAR>(d)) << 24;
}

inline constexpr ULONG TAG_ADAPTER = MakeTag('A', 'd', 'a', 'p');
inline constexpr ULONG TAG_WATCHDOG_TIMER = MakeTag('P', 'T', 'm', 'r');
inline constexpr ULONG TAG_WAKE_PATTERNS = MakeTag('W', 'o', 'l', 'M');
inline constexpr ULONG TAG_RESTART_OIDS = MakeTag('S', 'i', 'o', 'd');

// The control-block pools.
inline constexpr ULONG TAG_TCB_ARRAY = MakeTag('T', 'c', 'b', 'S');
inline constexpr ULONG TAG_TCB_DATA = MakeTag('T', 'c', 'b', 'D');
inline constexpr ULONG TAG_ICB_ARRAY = MakeTag('I', 'c', 'b', 'S');
inline constexpr ULONG TAG_RCB_ARRAY = MakeTag('R', 'c', 'b', 'S');
inline constexpr ULONG TAG_REORDER_TABLE = MakeTag('B', 'i', 'c', 'a');
inline constexpr ULONG TAG_RCB_DATA = MakeTag('R', 'c', 'b', 'D');
inline constexpr ULONG TAG_PACKET_AREA = MakeTag('R', 'p', 'k', 'D');
inline constexpr ULONG TAG_NBL_POOL = MakeTag('R', 'n', 'l', 'p');
