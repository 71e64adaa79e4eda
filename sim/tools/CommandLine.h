#pragma once
#include <string>
#include <vector>

namespace sim {

// Splits a tool's parameter text into words: blanks separate, double quotes group and are dropped.
// Backslashes are plain characters (the tools see paths, never escapes).
std::vector<std::string> SplitParameters(const std::string& text);

}  // namespace sim
