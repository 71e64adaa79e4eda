#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace sim {

// The console window: text attributes, key presses and the record of both.
class Console {
public:
    enum class Mode { Auto, Terminal, Pipe };
    Mode mode = Mode::Auto;           // Auto: a terminal when the real standard output is one
    uint16_t attributes = 7;          // the window's current text attribute word
    std::deque<int> keys;             // scripted key codes, read before the real keyboard
    bool keysFromStdin = true;        // once the script is used up, read the real standard input
    std::vector<std::string> events;  // "attr 12", "key 121", ...
    bool IsTerminal() const;
};

}  // namespace sim
