#pragma once
#include "platform/wdk/wdk.h"

// Pool tags, written so that they read in memory order ("Adap").
constexpr ULONG MakeTag(char a, char b, char c, char d) {
    return static_cast<ULONG>(static_cast<UCHAR>(a)) | static_cast<ULONG>(static_cast<UCHAR>(b)) << 8 |
           static_cast<ULONG>(static_cast<UCHAR>(c)) << 16 | static_cast<ULONG>(static_cast<UCHAR>(d)) << 24;
}

inline constexpr ULONG TAG_ADAPTER = MakeTag('A', 'd', 'a', 'p');
inline constexpr ULONG TAG_WATCHDOG_TIMER = MakeTag('P', 'T', 'm', 'r');
inline constexpr ULONG TAG_WAKE_PATTERNS = MakeTag('W', 'o', 'l', 'M');
