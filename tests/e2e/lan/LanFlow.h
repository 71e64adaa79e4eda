#pragma once
// What the Ethernet commands print for one adapter, and the golden configuration beside the program.
#include <string>

#include "tests/QEN1200/user/IniFixture.h"
#include "tests/e2e/lan/LanCommandBench.h"

namespace hf2test {

// The lines a pass prints up to its operation, for the adapter line's fields after the index.
inline std::string Detected(const std::string& fields) {
    return "Waiting for device arrival...\nDevice detected - " + fields + "\n";
}
// The fields of an adapter programmed with the golden file.
inline const std::string kGoldenFields = "\"VID\":\"1D5C\",\"PID\":\"1200\",\"Mac\":\"00:3B:5C:12:00:07\"";

inline void AddGolden(LanCommandBench& b, const std::string& name = "golden.ini") {
    b.AddFile("bin/" + name, IniText::Golden().Text());
}

// A run's output from its "Device detected - " line on; the fields of a blank adapter are the
// model's business.
inline std::string AfterDetected(const std::string& out) {
    const size_t at = out.find("Device detected - ");
    if (at == std::string::npos) return out;
    return out.substr(out.find('\n', at) + 1);
}

}  // namespace hf2test
