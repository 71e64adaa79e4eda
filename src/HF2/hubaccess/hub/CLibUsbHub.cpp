#include "src/HF2/hubaccess/hub/CLibUsbHub.h"

#include <cstring>
#include <new>

#include "src/HF2/hubaccess/base/Settings.h"

namespace {

// Room for the one instance, in static storage: zero before the instance is built there, so its
// record tables (some 180 KB) start out cleared without a pass over them.
alignas(CLibUsbHub) unsigned char g_LibUsbHubStorage[sizeof(CLibUsbHub)];

}  // namespace

// Built only over zeroed storage (GetHubInstance): the record tables are plain data and stay zero.
CLibUsbHub::CLibUsbHub() = default;

void CLibUsbHub::ClearHubRecords() {
    static const HubRecord kBlank{};
    for (HubRecord& r : m_Hubs)
        if (std::memcmp(&r, &kBlank, sizeof r) != 0) std::memset(static_cast<void*>(&r), 0, sizeof r);
}

CHubClassVirtual* GetHubInstance() {
    static CHubClassVirtual* instance = new (g_LibUsbHubStorage) CLibUsbHub();
    return instance;
}

HubRecord* CLibUsbHub::GetHubRecord(uint8_t index) {
    // Indexes beyond the table are a caller's mistake; they get no record instead of memory past it.
    return index < kMaxHubs ? &m_Hubs[index] : nullptr;
}

int CLibUsbHub::NullOperationA(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
int CLibUsbHub::NullOperationB(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

bool CLibUsbHub::LoadDefaultValueList(const char* settingsPath) { return LoadDefaultValueListFromFile(settingsPath); }
