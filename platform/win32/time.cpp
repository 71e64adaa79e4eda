// Time runs on the machine's clock: a sleep moves it at once.
#include "platform/win32/standin.h"
#include "sim/kernel/ProcessKernel.h"

void GetLocalTime(LPSYSTEMTIME t) {
    if (!t) return;
    const sim::LocalTime l = standin::M().clock.Local();
    // Day of the week from the days since 1970-01-01, a Thursday.
    const long days = static_cast<long>(sim::DaysFromCivil(l.year, l.month, l.day));
    *t =
        SYSTEMTIME{static_cast<WORD>(l.year),   static_cast<WORD>(l.month), static_cast<WORD>(((days + 4) % 7 + 7) % 7),
                   static_cast<WORD>(l.day),    static_cast<WORD>(l.hour),  static_cast<WORD>(l.minute),
                   static_cast<WORD>(l.second), static_cast<WORD>(l.millis)};
}

DWORD GetTickCount() { return static_cast<DWORD>(standin::M().clock.NowMs()); }

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return FALSE;
    frequency->QuadPart = static_cast<LONGLONG>(standin::M().clock.counterFrequency);
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) return FALSE;
    const auto& clock = standin::M().clock;
    count->QuadPart = static_cast<LONGLONG>(clock.NowMs() * clock.counterFrequency / 1000);
    return TRUE;
}

void Sleep(DWORD ms) {
    // An endless sleep would hang the simulated machine; it is taken as a very long one.
    auto& clock = standin::M().clock;
    const uint64_t until = clock.NowMs() + (ms == INFINITE ? 24ull * 3600 * 1000 : ms);
    // The driver's timers, NDIS's hang check among them, run while the program sleeps.
    sim::kernel::PassTimeAsleep(until);
    if (clock.NowMs() < until) clock.Advance(until - clock.NowMs());
}
