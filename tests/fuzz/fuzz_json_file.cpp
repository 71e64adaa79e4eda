// The ".json" widget file reader over any file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "src/HF2/hubservices/inputs/JsonWidgetFile.h"
#include "tests/fuzz/FuzzReach.h"
#include "tests/fuzz/FuzzSupport.h"

// Hands the input to the reader as widgets.json and traps if the name and value lists differ in
// length, even when little or nothing was loaded; inputs over 8200 bytes are skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hf2fuzz::StartMachine();
    if (size > 8200) return 0;
    const char* path = hf2fuzz::InputFile("widgets.json", data, size);
    std::vector<std::string> names, values;
    LoadJsonWidgetFile(path, 0, names, values);
    if (names.size() != values.size()) __builtin_trap();  // paired by position
    hf2fuzz::ReadBackIf(!names.empty());
    return 0;
}
