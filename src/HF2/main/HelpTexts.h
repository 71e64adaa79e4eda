#pragma once

// The help texts go straight to standard output: no silent switch hides them.
void PrintGeneralHelp();
void PrintUsbHelp();
