// The Ethernet command handler is not part of this build yet: its command words, given with
// arguments, end like an unrecognised word.
#include "src/HF2/main/CommandHandlers.h"

int HandleLanCommand(const std::vector<std::string>&) { return 18; }
