#include "src/HF2/main/Entry.h"

// The command table is not part of this build yet: every command word is unrecognised.
int DispatchCommand(int, char**) { return 18; }
