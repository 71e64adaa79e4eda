// The one Ethernet context of the program.
#include "src/HF2/QEN1200/lan/LanContext.h"

#include <cstring>

LanContext g_LanContext;
uint32_t g_LanAdapterCount = 0;

void FillLanAdapterRecord(LanAdapterRecord& record, uint8_t pattern) {
    const auto all = [pattern](auto& field) { std::memset(&field, pattern, sizeof field); };
    all(record.vendorId);
    all(record.productId);
    all(record.chipId);
    all(record.family);
    all(record.bootMemory);
    all(record.targetMemory);
    record.settings = LanIniSettings{};
    record.image.fill(pattern);
    all(record.eepromSize);
    all(record.state);
    all(record.otpConfigInUse);
    all(record.lastError);
    record.otpSnapshot.fill(pattern);
    record.eepromProbeResult = 0;
}

LanContext::LanContext() {
    for (const LanFamilyRow* row = eth_family_table; std::strcmp(row->part, "END") != 0; ++row)
        partCodenames[row->part] = row->codename;
    for (auto& record : adapters) FillLanAdapterRecord(record, 0xCC);
}
