#include "src/HF2/hubaccess/base/Console.h"

#include <cstdio>
#include <iostream>

#include "platform/win32/win32.h"

namespace {
void Write(const char* text, uint8_t silent, uint8_t colour, bool endLine) {
    // A silent line writes nothing at all: on a terminal even the colour change and its restore
    // would reach the screen as escape codes, and the attributes end as they were either way.
    if (silent != 0) return;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    bool restore = false;
    if (colour != 255) {
        // Redirected output has no console: keep nothing, and restore nothing afterwards.
        restore = GetConsoleScreenBufferInfo(out, &info) != FALSE;
        SetConsoleTextAttribute(out, colour);
    }
    std::cout << text;
    if (endLine)
        std::cout << std::endl;
    else
        std::cout.flush();
    if (restore) SetConsoleTextAttribute(out, info.wAttributes);
}
}  // namespace

void ConsolePrint(const char* text, uint8_t silent, uint8_t colour) { Write(text, silent, colour, true); }

void ConsoleFragment(const char* text, uint8_t silent, uint8_t colour) { Write(text, silent, colour, false); }

void DirectLine(const char* text) { std::cout << text << std::endl; }

void DirectText(const char* text) { std::cout << text << std::flush; }

int RebootSystem() {
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        TOKEN_PRIVILEGES tp{};
        if (LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &tp.Privileges[0].Luid)) {
            tp.PrivilegeCount = 1;
            tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
            AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
        }
        CloseHandle(token);
    }
    if (!ExitWindowsEx(EWX_REBOOT | EWX_FORCE, SHTDN_REASON_MAJOR_SOFTWARE | SHTDN_REASON_MINOR_INSTALLATION)) {
        DirectLine("System reboot failed");
        DirectLine("Please close all applications and reboot the system");
    }
    return 0;
}

// The key functions answer EOF when there is no console input (a harness, a service, a pipe):
// no answer will ever come, so the question takes it as the user's "no".
void AskForReboot() {
    DirectLine("Press 'y' to reboot or 'n' to cancel...");
    for (;;) {
        const int key = _getch();
        if (key == 'y' || key == 'Y') {
            RebootSystem();
        } else if (key == 'n' || key == 'N') {
            return;
        } else if (key == EOF) {
            DirectLine(kNoConsoleInputNoReboot);
            return;
        } else {
            DirectLine("Invalid input. Press 'y' to reboot or 'n' to cancel...");
        }
    }
}

// A read that waits for the key, not a poll that spins: without console input it answers at once.
bool WaitForKeyPress() {
    if (_getch() == EOF) return false;
    while (_kbhit()) _getch();  // the rest of a key that sends two codes
    return true;
}

void DrainKeyboard() {
    while (_kbhit()) _getch();
}
