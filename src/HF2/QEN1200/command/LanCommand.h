#pragma once
#include <string>
#include <vector>

// One Ethernet command: argv[1] (the command word) and every later argument in; the exit code out.
int HandleLanCommand(const std::vector<std::string>& args);
