#include "src/HF2/hubaccess/hub/CLibUsbHub.h"

#include <cstring>

#include "src/HF2/hubaccess/base/Settings.h"

CLibUsbHub::CLibUsbHub() {
    std::memset(static_cast<void*>(m_Hubs), 0, sizeof m_Hubs);
    std::memset(static_cast<void*>(m_HceDevices), 0, sizeof m_HceDevices);
}

CHubClassVirtual* GetHubInstance() {
    static CHubClassVirtual* instance = new CLibUsbHub();
    return instance;
}

HubRecord* CLibUsbHub::GetHubRecord(uint8_t index) {
    // Indexes beyond the table are a caller's mistake; they get no record instead of memory past it.
    return index < kMaxHubs ? &m_Hubs[index] : nullptr;
}

int CLibUsbHub::NullOperationA(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
int CLibUsbHub::NullOperationB(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

bool CLibUsbHub::LoadDefaultValueList(const char* settingsPath) { return LoadDefaultValueListFromFile(settingsPath); }
