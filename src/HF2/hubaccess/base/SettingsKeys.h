#pragma once
#include <string>
#include <vector>

// The key names of a section of the settings file. A missing file or section gives the one name
// "EMPTY", as the profile reader hands back its default text.
std::vector<std::string> ReadSettingsKeyNames(const char* section, unsigned bufferSize);
