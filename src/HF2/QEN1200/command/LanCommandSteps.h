#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "src/HF2/QEN1200/command/LanCommandOptions.h"

// The adapter's last error as the code of a failed step: a failure never reads as success, so a
// step that failed without leaving a code reports QEN1200_ERROR_FAIL.
uint32_t LanFailureCode(uint32_t index);

// The one operation of a device pass, chosen by the selections; a failure is remembered in
// o.lastFailure.
void RunLanOperation(const std::vector<std::string>& args, LanCommandOptions& o, uint32_t index);
