#pragma once
#include <cstdint>
#include <map>
#include <string>

// "Hubforge2.ini" in the working directory.
std::string GetSettingsFilePath();

void read_hub_reset_settings(uint32_t* delayOffset, uint32_t* deviceSpecificInstall, uint32_t* restartDelay,
                             uint32_t* retries);

// XDATA address to byte: where XDATA reads come from when device access is switched off.
extern std::map<uint16_t, uint8_t> g_DefaultValueMap;
bool LoadDefaultValueListFromFile(const char* settingsPath);
