#pragma once

// The Ethernet help goes straight to standard output: no silent switch hides it.
void PrintLanHelp();
