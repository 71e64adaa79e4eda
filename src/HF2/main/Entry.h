#pragma once

// One command per process: the exit code of the command.
int DispatchCommand(int argc, char** argv);
// The dispatcher inside the catch-all.
int HF2Main(int argc, char** argv);

// The second half of "/i": installs the class filter and asks for the reboot; 7 when installed.
int InstallClassFilterPrompt();
