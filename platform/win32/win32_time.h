/*
 * Declares the wall clock, the millisecond and high-resolution counters, and Sleep.
 */
#pragma once
#include "platform/win32/win32_types.h"

#define INFINITE 0xFFFFFFFFUL

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

void GetLocalTime(LPSYSTEMTIME t);
/* Wraps after about 49.7 days; unsigned subtraction still gives the right interval. */
DWORD GetTickCount();
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
void Sleep(DWORD ms);
