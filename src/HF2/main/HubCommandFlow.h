#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "src/HF2/main/HubCommandOptions.h"

// The pieces of one pass of a hub command.

// Picks the hub of the pass from the hub list (by device path, the only hub, or the index); -1 and
// the index, or the exit code after its error line (the hubs released).
int ChooseHub(const HubCommandOptions& o, const std::vector<std::string>& hubs, int& index);

// The one operation of the pass; a failure is shown and remembered in o.lastFailure. savedChain
// gets the hub's port chain before an SPI programming restarts it.
void RunHubOperation(HubCommandOptions& o, int& index, std::string& savedChain);
// Whether the pass's operation writes the hub's permanent memory (OTP or SPI flash).
bool WritesPermanentMemory(const HubCommandOptions& o);

// Remembers the failure of the hub at index (never 0: a failure without a hub code counts as 1) and
// shows the message formatted with it, after the reason a service noted for refusing its input.
void RecordFailure(HubCommandOptions& o, uint32_t index, const char* format);
