// A configuration with a serial-number block, by the builder of the hub's family.
#include <string>

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/ServiceHelpers.h"
#include "src/HF2/hubservices/WorkFiles.h"
#include "src/HF2/hubservices/inputs/SerialBlock.h"

bool L3Services::Program_file_Serial(uint32_t index, const char* serial, const char* cfg) {
    WriteLog(3, "Entering into L3Services::program_file with serial no\n");
    // The hub is tested before a ".json" is converted: the conversion reads the hub.
    if (!ValidIndex(index, "Program_file_Serial")) return false;
    const auto hub = static_cast<uint8_t>(index);
    HubRecord* r = GetHubInstance()->GetHubRecord(hub);
    if (r->dwFamily == HUB_FAMILY_QHB3391 || r->dwFamily == HUB_FAMILY_NONE) {
        WriteLog(0, "Program_file_Serial : hub_id %d is Invalid hub Family %d", static_cast<int>(index),
                 static_cast<int>(r->dwFamily));
        r->dwLastError = HUB_ERR_UNSUPPORTED;
        return false;
    }
    if (r->dwState != HUB_STATE_OPENED) {
        WriteLog(0, "Program_file_serial failed: Device was not opened\n");
        r->dwLastError = HUB_ERR_DEVICE_NOT_OPEN;
        return false;
    }
    // The user's file is read as it is and never replaced by the serial block built from it.
    UserInputFiles inputs{cfg};
    std::string path = cfg ? cfg : "";
    if (HasExtension(cfg, "json")) {
        g_CmdFlags.convertOnly = 1;
        const bool converted = program_json_file(cfg, index);
        g_CmdFlags.convertOnly = 0;
        if (!converted) {
            if (r->dwLastError == HUB_SUCCESS) r->dwLastError = HUB_ERR_UNSUPPORTED;
            return false;
        }
        path = GetWorkingDir() + kConfigFileName;
    }
    if (r->dwFamily == HUB_FAMILY_QHB6390) return ServicesHelp::ProgramSerialBlock(path.c_str(), serial, index);
    return ServicesHelp::ProgramSerialBlockUsb3(path.c_str(), serial, index, serial);
}
