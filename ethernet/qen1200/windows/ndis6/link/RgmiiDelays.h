#pragma once
// The RGMII clock-delay keywords: bit 16 delay-line enable, bits 4-15 the delay, bit 0 the mode.
// Each drives one delay-line register and one bit of an enable register, on the controller side or
// in the PHY, by one of two register schemes.
#include "platform/wdk/wdk.h"

inline constexpr ULONG RGMII_NOT_SET = 0xFFFFFFFFu;

inline VOID ApplyRgmiiDelay(ULONG keyword, ULONG* delayLine, ULONG* enable, ULONG bit, bool schemeOne) {
    if (keyword == RGMII_NOT_SET) return;
    const ULONG enableBit = 1u << bit;
    const bool lineOn = (keyword & 0x10000) != 0;
    if (schemeOne) {
        *delayLine = lineOn ? (*delayLine & 0xFFFF000Eu) | (keyword & 0xFFF0) | 0x2 : *delayLine | 0x1;
        *enable = (keyword & 1) ? *enable & ~enableBit : *enable | enableBit;
    } else {
        if (lineOn) {
            *enable |= enableBit;
            *delayLine = (*delayLine & ~0xFFF0u) | (keyword & 0xFFF0) | 0x2;
        } else {
            *enable &= ~enableBit;
        }
        *delayLine = (*delayLine & ~1u) | (keyword & 1);
    }
}
