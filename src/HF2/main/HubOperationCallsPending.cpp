// The operations whose services are not part of this build yet: each says so and fails with 0xFFFF,
// so the command reports a failure and never a success.
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/main/HubOperationCalls.h"

namespace {
bool NotAvailable(uint32_t index, uint32_t* finalIndex = nullptr) {
    ConsolePrint("This operation is not available in this build", g_CmdFlags.consoleSilent, 12);
    if (index < GetL3Services().hubCount)
        GetHubInstance()->GetHubRecord(static_cast<uint8_t>(index))->dwLastError = HUB_ERR_UNSUPPORTED;
    if (finalIndex) *finalIndex = index;
    return false;
}
}  // namespace

bool CallProgramJsonFile(const char*, uint32_t index) { return NotAvailable(index); }
bool CallProgramFileSerial(uint32_t index, const char*, const char*) { return NotAvailable(index); }
bool CallProgramSpi(uint32_t index, int, bool, const char*, const char*, const char*, uint32_t* finalIndex) {
    return NotAvailable(index, finalIndex);
}
bool CallProgramSpiWithCfg(const char*, const char*, uint32_t index, int, bool, uint32_t* finalIndex) {
    return NotAvailable(index, finalIndex);
}
bool CallProgramSpiFile(const char*, uint32_t index, int, bool, uint32_t* finalIndex) {
    return NotAvailable(index, finalIndex);
}
bool CallGetJedecId(uint32_t) { return false; }
