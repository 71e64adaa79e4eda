// The hub and Ethernet command handlers are not part of this build yet: their command words,
// given with arguments, end like an unrecognised word.
#include "src/HF2/main/CommandHandlers.h"

int HandleHubCommand(const std::vector<std::string>&) { return 18; }
int HandleLanCommand(const std::vector<std::string>&) { return 18; }
