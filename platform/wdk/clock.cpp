// The system's interrupt time, on the machine's clock.
#include "platform/wdk/standin.h"

using wdkstandin::K;

ULONGLONG KeQueryInterruptTime() {
    // The scheduler moves the clock under its lock.
    std::lock_guard lk(K().Sched().Lock());
    return K().NowMs() * 10000;
}
