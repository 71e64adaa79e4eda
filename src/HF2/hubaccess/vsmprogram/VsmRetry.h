#pragma once
// The retry frame of the filter-driver programming steps.
#include <cstdint>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/vsmprogram/VsmProgram.h"

// Runs step up to attempts times, kVsmRetryMs apart, until done(result); answers the last result.
template <class Step, class Done>
int32_t RetryVsmStep(int attempts, Step step, Done done) {
    int32_t result = 0;
    for (int i = 0; i < attempts; ++i) {
        if (i) Sleep(kVsmRetryMs);
        result = step();
        if (done(result)) break;
    }
    return result;
}

inline bool VsmZero(int32_t r) { return r == 0; }
