// The steps the SPI operations take on a hub after its flash was written: finding it again, and
// the two control registers it is told to start from the flash with.
#include <cstring>

#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/usbtree/UsbTree.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/spi/SpiProgramming.h"

namespace {
constexpr uint16_t kOtpCounterControl = 0x411D;
constexpr uint8_t kBit2 = 0x04;

uint32_t TransferCode(CHubClassVirtual* hubs) { return hubs->m_dwLastOsError != 0 ? HUB_ERR_OS : HUB_ERR_UNSUPPORTED; }

// Reads the register, changes bit 2 and writes it back; a byte that was not read is never written.
uint32_t ChangeBit2(uint8_t index, uint16_t address, bool set) {
    CHubClassVirtual* hubs = GetHubInstance();
    uint8_t value = 0;
    if (!hubs->XDataRead(index, address, &value, 1, nullptr)) {
        WriteLog(1, "XData read of register 0x%04x failed, nothing written", address);
        return TransferCode(hubs);
    }
    value = set ? static_cast<uint8_t>(value | kBit2) : static_cast<uint8_t>(value & ~kBit2);
    if (!hubs->XDataWrite(index, address, &value, 1, nullptr)) {
        WriteLog(1, "XData write of register 0x%04x failed", address);
        return TransferCode(hubs);
    }
    return HUB_SUCCESS;
}
}  // namespace

bool FailSpi(HubRecord* r, uint32_t code, int level, const char* line) {
    if (line) WriteLog(level, "%s", line);
    if (r) r->dwLastError = code;
    return false;
}

uint32_t FindHubByPortChain(const std::string& portChain) {
    // A list that misses a hub may miss the one asked for, or its controller's hubs: not trusted.
    if (!UsbTreeWalkComplete()) return kNoHubIndex;
    CHubClassVirtual* hubs = GetHubInstance();
    for (uint32_t i = 0; i < g_CmdFlags.hubsFound && i < static_cast<uint32_t>(kMaxHubs); ++i)
        if (portChain == hubs->GetHubRecord(static_cast<uint8_t>(i))->szPortChain) return i;
    return kNoHubIndex;
}

uint32_t SetResetControlAndReset(uint8_t hubIndex) {
    if (const uint32_t code = ChangeBit2(hubIndex, kResetControl, true); code != HUB_SUCCESS) return code;
    const uint32_t code = GetHubInstance()->ResetHub(hubIndex);
    if (code != HUB_SUCCESS) WriteLog(1, "Hub reset failed, error 0x%x", code);
    return code;
}

uint32_t ClearOtpCounterModeBit(uint8_t hubIndex) { return ChangeBit2(hubIndex, kOtpCounterControl, false); }
