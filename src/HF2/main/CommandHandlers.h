#pragma once
#include <string>
#include <vector>

// The hub and Ethernet command handlers: argv[1] and every later argument in; the exit code out.
int HandleHubCommand(const std::vector<std::string>& args);
int HandleLanCommand(const std::vector<std::string>& args);
