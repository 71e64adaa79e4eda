#pragma once
#include <cstdint>

// Coloured console lines: 10 success, 12 error, 14 notice, 255 plain (attributes untouched).
// A silent call writes nothing and leaves the attributes alone.
void ConsolePrint(const char* text, uint8_t silent, uint8_t colour);
// The same, without the line end: the text carries its own line breaks.
void ConsoleFragment(const char* text, uint8_t silent, uint8_t colour);
// A line that no switch hides.
void DirectLine(const char* text);
// Text that no switch hides, without a line end of its own: the text carries its line breaks.
void DirectText(const char* text);

int RebootSystem();
// What the user reads when a question or a key wait finds no console input.
constexpr const char* kNoConsoleInputNoReboot = "No console input: the system is not rebooted";
constexpr const char* kNoConsoleInputBatchEnds = "No console input: the batch ends here";
// Asks whether to reboot until the user declines (or the system goes down); no console input is a
// "no".
void AskForReboot();
// Waits for a key and takes all its codes; false when there is no console input, so none will come.
bool WaitForKeyPress();
void DrainKeyboard();
