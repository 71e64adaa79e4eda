#pragma once
#include <string>
#include <vector>

#include "src/HF2/QEN1200/command/LanCommand.h"

// The hub command handler (the Ethernet one is HandleLanCommand): argv[1] and every later argument
// in; the exit code out.
int HandleHubCommand(const std::vector<std::string>& args);

// The line of a hub list that missed a hub (the last walk was incomplete); its exit code.
int ReportIncompleteHubList();
