// The one Ethernet context of the program.
#include "src/HF2/QEN1200/lan/LanContext.h"

#include <cstring>

// Holds the shared adapter state, whose constructor prepares it before any enumeration.
LanContext g_LanContext;
uint32_t g_LanAdapterCount = 0;

LanContext::LanContext() {
    // A part listed twice keeps its last codename.
    for (const LanFamilyRow* row = eth_family_table; std::strcmp(row->part, "END") != 0; ++row)
        partCodenames[row->part] = row->codename;
    for (auto& record : adapters) FillLanAdapterRecord(record, 0xCC);
}
