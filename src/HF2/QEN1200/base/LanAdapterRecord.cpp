/*
 * Resets an adapter record in place, so that a field nobody has filled since shows the pattern
 * instead of a plausible value.
 */
#include "src/HF2/QEN1200/base/LanAdapterRecord.h"

#include <cstring>

void FillLanAdapterRecord(LanAdapterRecord& record, uint8_t pattern) {
    const auto all = [pattern](auto& field) { std::memset(&field, pattern, sizeof field); };
    all(record.vendorId);
    all(record.productId);
    all(record.chipId);
    all(record.family);
    all(record.bootMemory);
    all(record.targetMemory);
    // Holds strings and a map, which a memset would corrupt, so a fresh object is assigned
    // instead.
    record.settings = LanIniSettings{};
    record.image.fill(pattern);
    all(record.eepromSize);
    all(record.state);
    all(record.otpConfigInUse);
    all(record.lastError);
    record.otpSnapshot.fill(pattern);
    record.eepromProbeResult = 0;
    record.eepromProbed = false;
    record.eepromProbeAstray = false;
    record.imageSent = false;
}
