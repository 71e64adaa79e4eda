/*
 * Lets a program colour its console text and poll the keyboard: the handle from GetStdHandle goes
 * to GetConsoleScreenBufferInfo, whose wAttributes can be kept and given back to
 * SetConsoleTextAttribute to restore the colours.
 */
#pragma once
#include "platform/win32/win32_types.h"

// Negative numbers carried in an unsigned DWORD: -10 becomes 0xFFFFFFF6.
#define STD_INPUT_HANDLE (static_cast<DWORD>(-10))
#define STD_OUTPUT_HANDLE (static_cast<DWORD>(-11))
#define STD_ERROR_HANDLE (static_cast<DWORD>(-12))

// Single bits to be combined with OR: red and green, 0x0006, make yellow.
#define FOREGROUND_BLUE 0x0001
#define FOREGROUND_GREEN 0x0002
#define FOREGROUND_RED 0x0004
#define FOREGROUND_INTENSITY 0x0008

struct COORD {
    SHORT X;
    SHORT Y;
};
struct SMALL_RECT {
    SHORT Left, Top, Right, Bottom;
};
struct CONSOLE_SCREEN_BUFFER_INFO {
    COORD dwSize;
    COORD dwCursorPosition;
    WORD wAttributes;
    SMALL_RECT srWindow;
    COORD dwMaximumWindowSize;
};
using PCONSOLE_SCREEN_BUFFER_INFO = CONSOLE_SCREEN_BUFFER_INFO*;

HANDLE GetStdHandle(DWORD which);
BOOL GetConsoleScreenBufferInfo(HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO info);
BOOL SetConsoleTextAttribute(HANDLE console, WORD attributes);

// Console keyboard of the C run-time library: a key is pending; read one key code without echo.
int _kbhit();
int _getch();
