/*
 * Gives batch commands their console lines, their timing and the pause between devices. A command
 * takes PerformanceCount before its work and hands that reading to ReportTime, which adds the
 * elapsed time to a total owned by the caller, so several passes can share one total.
 */
#include "src/HF2/hubaccess/base/CommandPass.h"

#include <climits>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

void SayLine(const std::string& text, uint8_t colour) { ConsolePrint(text.c_str(), g_CmdFlags.consoleSilent, colour); }

int64_t PerformanceCount() {
    LARGE_INTEGER c{};
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

int64_t PerformanceFrequency() {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

uint64_t CounterMicroseconds(uint64_t ticks, uint64_t frequency) {
    constexpr uint64_t kPerSecond = 1000000;
    if (frequency == 0) return 0;
    // At 10 MHz there are 10 ticks per microsecond, so 25 ticks give 2.
    if (const uint64_t perUs = frequency / kPerSecond; perUs != 0) return ticks / perUs;
    // Whole seconds and the rest apart: the rest times a million stays below 10^12, so no 64-bit
    // product overflows, and the result is the exact quotient.
    return ticks / frequency * kPerSecond + ticks % frequency * kPerSecond / frequency;
}

void ReportTime(uint64_t& totalUs, int64_t start, int64_t frequency, void (*write)(const char*)) {
    const int64_t end = PerformanceCount();
    if (start != 0 && end != 0 && frequency > 0 && end >= start)
        totalUs += CounterMicroseconds(static_cast<uint64_t>(end - start), static_cast<uint64_t>(frequency));
    // The total stays in microseconds and is cut only for printing, so short passes still add up:
    // two of 600 print 0, then 1.
    const uint64_t ms = totalUs / 1000;
    write(StringPrintf("Total time taken for operation is ~ %d milliseconds\n",
                       ms > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(ms))
              .c_str());
}

bool WaitForNextDevice() {
    // Keys typed during the pass would otherwise end the wait at once.
    DrainKeyboard();
    DirectLine("Remove the device and Press any key to continue after inserting new device...");
    if (WaitForKeyPress()) return true;
    DirectLine(kNoConsoleInputBatchEnds);
    return false;
}
