#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace sim {

// A key pressed while the program waits for one, with the device change the user made first
// (the device taken off the bus, another one plugged in, or none): nodes by instance ID.
struct KeyPress {
    std::vector<int> codes;
    std::vector<std::string> unplug;
    std::vector<std::string> plug;
};

// A device change the user makes while the program runs without waiting for a key (the device
// pulled during a long wait): atMs on the machine's clock after the bench is loaded.
struct TimedChange {
    uint64_t atMs = 0;
    std::vector<std::string> unplug;
    std::vector<std::string> plug;
};

// The console window: text attributes, key presses and the record of both.
class Console {
public:
    enum class Mode { Auto, Terminal, Pipe };
    Mode mode = Mode::Auto;      // Auto: a terminal when the real standard output is one
    uint16_t attributes = 7;     // the window's current text attribute word
    std::deque<int> keys;        // scripted key codes, read before the real keyboard
    bool keysFromStdin = true;   // once the script is used up, read the real standard input
    bool keyboardEnded = false;  // that input reached its end: no key comes any more
    // Pressed one at a time, each when the program polls an empty keyboard twice with nothing else
    // asked of the machine in between (a wait, not the emptying of the keyboard before a prompt).
    std::deque<KeyPress> presses;
    std::vector<TimedChange> changes;        // scheduled on the clock when the bench is loaded
    uint64_t callsAtEmptyPoll = UINT64_MAX;  // the machine's call count at the last poll that found no key
    std::vector<std::string> events;         // "attr 12", "key 121", ...
    bool IsTerminal() const;
};

}  // namespace sim
