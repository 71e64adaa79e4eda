#pragma once
// Product code of the Ethernet commands run in a child with a console that shows colours, so that a
// case sees the exact bytes a terminal gets.
#include <functional>
#include <string>

#include "sim/Machine.h"
#include "tests/support/TestSupport.h"

namespace hf2test {

inline ChildResult RunOnTerminal(const std::function<void()>& body) {
    return RunInChild(body, "", [](sim::Machine& m) { m.console.mode = sim::Console::Mode::Terminal; });
}

// One ConsolePrint line on a terminal: the colour, the text and its line end, the colour restored.
inline std::string Line(int colour, const std::string& text) {
    if (colour == 255) return text + "\n";
    const char* code = colour == 10 ? "\x1b[0;92m" : colour == 12 ? "\x1b[0;91m" : "\x1b[0;93m";
    return code + text + "\n\x1b[0m";
}

}  // namespace hf2test
