// The widget programming dispatcher: the programmer of the hub's family, then the programming.
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/HubGlobals.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubmodel/HubFamilyTables.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/ServiceHelpers.h"
#include "src/HF2/hubservices/otp/OtpArea.h"
#include "src/HF2/hubservices/otp/OtpBinWriter.h"
#include "src/HF2/hubservices/widgets/WidgetProgrammers.h"

// A family without a programmer gives a null pointer, which program_json_values reports as
// unsupported.
WidgetProgrammer WidgetProgrammerFor(int family) {
    switch (family) {
        case kHubFamilyQhb6390:
            return ServicesHelp::QHB6390_program_widgets_values;
        case kHubFamilyQhb31xx:
            return ServicesHelp::QHB31xx_program_widgets_values;
        case kHubFamilyQhb32xx:
            return ServicesHelp::QHB32xx_program_widgets_values;
        default:
            return nullptr;
    }
}

// Works in two stages joined by the file path: the family's programmer receives the path with the
// names and values, and only after its success is the file at that path programmed into OTP.
bool L3Services::program_json_values(uint32_t index, const std::vector<std::string>& names,
                                     const std::vector<std::string>& values) {
    g_UseDevice = 1;
    // An index of kMaxHubs or more gives no record and so ends in the no-programmer branch.
    HubRecord* record = index < kMaxHubs ? GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index)) : nullptr;
    const std::string path = GetWorkingDir() + "bConfig.cfg";
    bool ok = false;
    const WidgetProgrammer programmer = record ? WidgetProgrammerFor(static_cast<int>(record->dwFamily)) : nullptr;
    if (!programmer) {
        WriteLog(1, "program_json_values : hub %u has no widget programmer for its family",
                 static_cast<unsigned>(index));
        // Without a record there is nowhere to keep the error code, so only the log line tells of
        // it.
        if (record) record->dwLastError = HUB_ERR_UNSUPPORTED;
    } else {
        ok = programmer(static_cast<int>(index), names, values, path);
        // With convertOnly set, the programmer's result is returned and the OTP step is skipped.
        if (ok && g_CmdFlags.convertOnly == 0) {
            ok = ProgramOtpFromFile(path.c_str(), static_cast<uint8_t>(index));
            WriteLog(0, ok ? "otp config block programmed successfully\n" : "otp config block programmed failed\n");
        }
    }
    // Reached on success and failure alike; resetting the pointer keeps a later call from deleting
    // the same writer twice.
    delete m_pBinWriter;
    m_pBinWriter = nullptr;
    return ok;
}
