// The firmware-only SPI operations of the service object and the flash identification.
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/spi/SpiFlash.h"
#include "src/HF2/hubaccess/vsmprogram/VsmProgram.h"
#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/spi/SpiProgramming.h"

// Both operations check the index with ValidIndex before narrowing it to uint8_t. One reduces the
// flash identification to true or false; the other programs firmware by a road chosen from the
// hub's family, through the SPI flash writer or through the filter driver.
bool L3Services::GetJedecId(uint32_t index) {
    if (!ValidIndex(index, "GetJedecId")) return false;
    return SPI_GetJEDECID(static_cast<uint8_t>(index)) == HUB_SUCCESS;
}

bool L3Services::program_spi_file(const char* firmware, uint32_t index, int timeoutMs, bool erase,
                                  uint32_t* finalIndex) {
    // Set before the first check, so early failures report the index passed in; on the filter road
    // it also stays the final answer.
    if (finalIndex) *finalIndex = index;
    WriteLog(3, "Entering into L3Services::program_spi_file\n");
    if (!ValidIndex(index, "program_spi_file")) return false;
    const auto hub = static_cast<uint8_t>(index);
    HubRecord* r = GetHubInstance()->GetHubRecord(hub);
    if (r->dwState != HUB_STATE_OPENED) {
        WriteLog(0, "Program_spi_file Failed: Device was not opened\n");
        r->dwLastError = HUB_ERR_DEVICE_NOT_OPEN;
        return false;
    }
    if (r->dwFamily == HUB_FAMILY_QHB32XX && r->bSpiSupported == 0) {
        WriteLog(0, "program_spi_file : SPI programming is not supported for QHB%x", r->wProductNumber);
        r->dwLastError = HUB_ERR_SPI_UNSUPPORTED;
        return false;
    }
    if (r->dwFamily == HUB_FAMILY_QHB6390 || r->dwFamily == HUB_FAMILY_QHB31XX || r->dwFamily == HUB_FAMILY_QHB32XX)
        return program_spi_image(hub, firmware, timeoutMs, erase, finalIndex);
    // Cleared first, so that a code found after the call was stored during it and is kept.
    // Otherwise a result of 5 becomes error 5, and -2 becomes HUB_ERR_UNSUPPORTED.
    r->dwLastError = HUB_SUCCESS;
    const int result = ProgramSpiOverVsm(r->szDevicePath, firmware);
    // The engine's negative results are its own, not hub codes: a failure still leaves a reason.
    if (result != 0 && r->dwLastError == HUB_SUCCESS)
        r->dwLastError = result > 0 ? static_cast<uint32_t>(result) : HUB_ERR_UNSUPPORTED;
    return result == 0;
}
