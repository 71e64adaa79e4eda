#pragma once
#include <cstdint>

// The hub operations of the command flow that come from the SPI, serial-number and widget services.
// Each returns success; after a failure the reason is the hub's last error. The SPI operations report
// in finalIndex the index the hub ended on (kNoHubIndex when it did not come back).
bool CallProgramJsonFile(const char* path, uint32_t index);
bool CallProgramFileSerial(uint32_t index, const char* serial, const char* cfg);
bool CallProgramSpi(uint32_t index, int delayMs, bool erase, const char* firmware, const char* cfg, const char* serial,
                    uint32_t* finalIndex);
bool CallProgramSpiWithCfg(const char* firmware, const char* cfg, uint32_t index, int delayMs, bool erase,
                           uint32_t* finalIndex);
bool CallProgramSpiFile(const char* firmware, uint32_t index, int delayMs, bool erase, uint32_t* finalIndex);
bool CallGetJedecId(uint32_t index);
