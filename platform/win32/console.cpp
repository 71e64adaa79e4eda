// Console window and keyboard. Attributes become ANSI colours on a terminal; in a pipe the
// attribute calls fail as they do for redirected output, and the text stays plain.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "platform/win32/standin.h"
#include "sim/KeyPresses.h"

namespace {

HANDLE StdHandle(int which) {
    static HANDLE handles[3] = {};
    if (!handles[which]) handles[which] = standin::NewHandle(std::make_shared<standin::Object>());
    return handles[which];
}

bool IsConsoleOutput(HANDLE h) { return h == StdHandle(1) || h == StdHandle(2); }

std::string AnsiFor(WORD attr) {
    if (attr == 7) return "\x1b[0m";
    const int fg =
        ((attr & FOREGROUND_RED) ? 1 : 0) | ((attr & FOREGROUND_GREEN) ? 2 : 0) | ((attr & FOREGROUND_BLUE) ? 4 : 0);
    const int bgBits = (attr >> 4) & 0x0F;
    const int bg = ((bgBits & 4) ? 1 : 0) | ((bgBits & 2) ? 2 : 0) | ((bgBits & 1) ? 4 : 0);
    // Formatted into a fixed buffer: string concatenation here draws a false overlap warning from g++ 12.
    char text[24];
    const int fgCode = (attr & FOREGROUND_INTENSITY) ? 90 + fg : 30 + fg;
    if (bgBits)
        std::snprintf(text, sizeof text, "\x1b[0;%d;%dm", fgCode, (bgBits & 8) ? 100 + bg : 40 + bg);
    else
        std::snprintf(text, sizeof text, "\x1b[0;%dm", fgCode);
    return text;
}

// The next key of the real keyboard (the process's standard input), into the pending keys; with
// wait false only when one is there already. False once that input has ended: msvcrt's key
// functions then answer as they do without a console, and so do these.
bool ReadKeyboard(sim::Console& c, bool wait) {
    while (c.keysFromStdin && !c.keyboardEnded) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (!wait && poll(&p, 1, 0) <= 0) return false;
        unsigned char b = 0;
        if (read(STDIN_FILENO, &b, 1) <= 0) {
            c.keyboardEnded = true;
            break;
        }
        if (b == '\n' || b == '\r') continue;  // a line-buffered terminal sends the Enter too
        c.keys.push_back(b);
        return true;
    }
    return false;
}

}  // namespace

HANDLE GetStdHandle(DWORD which) {
    if (standin::FailsNow("GetStdHandle")) return INVALID_HANDLE_VALUE;
    if (which == STD_INPUT_HANDLE) return StdHandle(0);
    if (which == STD_OUTPUT_HANDLE) return StdHandle(1);
    if (which == STD_ERROR_HANDLE) return StdHandle(2);
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
}

BOOL GetConsoleScreenBufferInfo(HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO info) {
    if (standin::FailsNow("GetConsoleScreenBufferInfo")) return FALSE;
    auto& c = standin::M().console;
    if (!info || !IsConsoleOutput(console) || !c.IsTerminal()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *info = CONSOLE_SCREEN_BUFFER_INFO{{80, 300}, {0, 0}, c.attributes, {0, 0, 79, 24}, {80, 25}};
    return TRUE;
}

BOOL SetConsoleTextAttribute(HANDLE console, WORD attributes) {
    if (standin::FailsNow("SetConsoleTextAttribute")) return FALSE;
    auto& c = standin::M().console;
    if (!IsConsoleOutput(console) || !c.IsTerminal()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    c.attributes = attributes;
    c.events.push_back("attr " + std::to_string(attributes));
    std::cout << AnsiFor(attributes) << std::flush;
    return TRUE;
}

// Without console input (no scripted key left and no keyboard, or its input ended), _kbhit answers 0
// and _getch EOF at once, as msvcrt's do without a console (measured on Wine).
int _kbhit() {
    auto& c = standin::M().console;
    if (!c.keys.empty()) return 1;
    // Two empty polls with nothing asked of the machine in between: the program waits for a key.
    const uint64_t calls = standin::M().faults.Calls();
    const bool waiting = c.callsAtEmptyPoll == calls;
    c.callsAtEmptyPoll = calls;
    if (waiting && sim::PressNextKey(standin::M())) return 1;
    return ReadKeyboard(c, false) ? 1 : 0;
}

int _getch() {
    auto& c = standin::M().console;
    c.callsAtEmptyPoll = UINT64_MAX;  // a key read ends a wait
    // A read with no key pending is a wait for one.
    if (c.keys.empty() && !sim::PressNextKey(standin::M())) ReadKeyboard(c, true);
    if (c.keys.empty()) {
        c.events.push_back("key -1");
        return EOF;
    }
    const int k = c.keys.front();
    c.keys.pop_front();
    c.events.push_back("key " + std::to_string(k));
    return k;
}
