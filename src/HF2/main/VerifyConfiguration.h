#pragma once
#include <string>

// Shows (showOnly) or compares with their expected values the configuration items of an opened hub:
// items "name:expected" or "name", separated by ",". False only when reading the values failed.
bool VerifyConfiguration(int index, const std::string& items, bool showOnly);
