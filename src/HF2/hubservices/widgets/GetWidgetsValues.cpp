#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/WidgetReaders.h"

bool L3Services::get_widgets_values(std::vector<std::string>& values, const std::vector<std::string>& names,
                                    uint32_t index) {
    WriteLog(3, "get_widgets_values() : serviced by iterating through get_widgets_value");
    g_UseDevice = 1;
    CHubClassVirtual* hub = GetHubInstance();
    HubRecord* record = index < kMaxHubs ? hub->GetHubRecord(static_cast<uint8_t>(index)) : nullptr;
    const WidgetReader reader = record ? WidgetReaderFor(static_cast<int>(record->dwFamily)) : nullptr;
    // Names that cannot be read are not reported as read.
    if (!reader) return names.empty();
    bool all = true;
    for (const std::string& name : names) {
        // Each name gets its own text, so a failed read never passes on the name before it.
        std::string value;
        if (!reader(static_cast<int>(index), name, value)) {
            // The first failed read's code stays, as a failed OTP read gives it: the reads of the
            // names after it would clear the system's error.
            if (all && record->dwLastError == HUB_SUCCESS)
                record->dwLastError = hub->m_dwLastOsError != 0 ? HUB_ERR_OS : HUB_ERR_UNSUPPORTED;
            all = false;
            value.clear();
        }
        values.push_back(value);
    }
    return all;
}
