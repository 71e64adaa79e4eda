// The settings file reader over any "Hubforge2.ini": the reset settings and the default-value list.
#include <cstddef>
#include <cstdint>

#include "src/HF2/hubaccess/base/Settings.h"
#include "tests/fuzz/FuzzReach.h"
#include "tests/fuzz/FuzzSupport.h"

// Turns the input into a file, runs both readers in turn and traps if install comes back above 1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hf2fuzz::StartMachine();
    if (size > 40000) return 0;
    const char* path = hf2fuzz::InputFile("Hubforge2.ini", data, size);
    uint32_t delayOffset = 0, install = 0, restartDelay = 0, retries = 7;
    read_hub_reset_settings(&delayOffset, &install, &restartDelay, &retries);
    if (install > 1) __builtin_trap();
    g_DefaultValueMap.clear();
    LoadDefaultValueListFromFile(path);
    // Since the map was emptied just before the load, a non-empty one here means this input
    // yielded an entry.
    hf2fuzz::ReadBackIf(!g_DefaultValueMap.empty());
    g_DefaultValueMap.clear();
    return 0;
}
