#pragma once
#include <string>

#include "src/HF2/hubaccess/base/ToolRun.h"

// A level-1 line for a tool that did not start, where no other line says so.
void LogToolNotStarted(const std::string& program, const DriverToolRun& run);
