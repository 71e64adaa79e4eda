// Stand-in until the ".json" widget programming lands: the road fails and says why.
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/L3Services.h"

bool L3Services::program_json_file(const char* path, uint32_t index) {
    WriteLog(1, "program_json_file : %s cannot be converted, widget programming is not available", path);
    if (HubRecord* r = GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index)))
        r->dwLastError = HUB_ERR_UNSUPPORTED;
    return false;
}
