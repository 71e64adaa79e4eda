#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "src/HF2/QEN1200/command/LanCommandOptions.h"

// Adds increment to the address, carrying from byte 5 towards byte 0: 1 when the carry ran out of
// byte 0 (the address is left wrapped), else 0. An increment above 255 changes nothing.
int IncrementMacAddress(uint32_t increment, MacAddress& mac);

// Before a batch device is programmed: the serial text it gets and the MAC line. False, with the
// message printed and the batch ended, when a counter has passed its maximum.
bool TakeBatchCounters(LanCommandOptions& o, std::optional<std::string>& serial);
// After a device was programmed, or failed once its image may have reached it: steps the counters;
// a MAC address that ran out of its block ends the batch.
void AdvanceBatchCounters(LanCommandOptions& o);
// After a failed device whose image may have reached it: names the MAC address and the serial of
// the counters that it may hold.
void SayBatchValuesMayBeUsed(const LanCommandOptions& o, const std::optional<std::string>& serial);
