// Reading the flash through the hub controller's SPI pass-through: fast reads of 512 bytes.
#include <algorithm>
#include <cstring>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/spi/SpiFlash.h"

namespace {

constexpr uint32_t kChunk = 512;
constexpr uint16_t kFastReadLength = 5;  // 0x0B, three address bytes, one dummy byte
constexpr uint16_t kFastReadTotal = kFastReadLength + kChunk;
constexpr uint32_t kAddressEnd = 0x1000000;  // three address bytes

// The identification, then fast reads over the range. A read needs no write enable and no
// unprotect, so the flash's protection stays as it was.
uint32_t RunReadTable(HubRecord* r, uint8_t* destination, uint32_t first, uint32_t last) {
    uint8_t idCommand[1] = {kSpiJedecCommand};
    uint8_t idResponse[kSpiJedecTotal] = {};
    const SpiCommandStep identify[] = {
        {kSpiStepWrite, idCommand, 1, kSpiJedecTotal},
        {kSpiStepRead, idResponse, 0, kSpiJedecTotal},
    };
    for (const SpiCommandStep& step : identify)
        if (!RunSpiCommandStep(r, step)) return HUB_ERR_SPI_TRANSFER;

    uint8_t command[kFastReadLength];
    uint8_t response[kFastReadTotal];
    for (uint32_t a = first; a <= last;) {
        command[0] = 0x0B;
        command[1] = static_cast<uint8_t>(a >> 16);
        command[2] = static_cast<uint8_t>(a >> 8);
        command[3] = static_cast<uint8_t>(a);
        command[4] = 0x00;
        std::memset(response, 0xCC, sizeof response);
        // The response answers the command written before it: the floor repeats the pair.
        const Moved read = ExchangeAtFloor(response, [&](std::span<uint8_t> into) {
            const bool ok = RunSpiCommandStep(r, {kSpiStepWrite, command, kFastReadLength, kFastReadTotal}) &&
                            RunSpiCommandStep(r, {kSpiStepRead, into, 0, kFastReadTotal});
            return ok ? Moved(kFastReadTotal) : Moved::Fault(ReadFault::Failed);
        });
        if (!read) return read.fault() == ReadFault::Disagreed ? HUB_ERR_OS : HUB_ERR_SPI_TRANSFER;
        // Only the range's bytes are kept: the last transaction may run past its end.
        const uint32_t n = std::min(kChunk, last - a + 1);
        std::memcpy(destination + (a - first), response + kFastReadLength, n);
        a += n;
    }
    // The table's closing step: one more fetch of the response.
    if (!RunSpiCommandStep(r, {kSpiStepRead, response, 0, kFastReadTotal})) return HUB_ERR_SPI_TRANSFER;
    return HUB_SUCCESS;
}

}  // namespace

uint32_t read_spi_flash_pass_through(uint8_t index, uint8_t* destination, uint32_t first, uint32_t last) {
    CHubClassVirtual* hubs = GetHubInstance();
    HubRecord* r = hubs->GetHubRecord(index);
    if (!r) return HUB_ERR_OUT_OF_RANGE;
    if (last < first || !destination || last >= kAddressEnd) {
        r->dwLastError = HUB_ERR_OUT_OF_RANGE;
        return r->dwLastError;
    }
    if (!hubs->SetSpiPassThru(r, true)) {
        hubs->SetSpiPassThru(r, false);
        r->dwLastError = HUB_ERR_SPI_ENTER;
        return r->dwLastError;
    }
    char name[kSpiFlashNameSize];
    uint32_t result = IdentifySpiFlash(name, r);
    if (result == HUB_ERR_NO_SPI_FLASH) WriteLog(3, "No SPI Flash present %d\n", result);
    const bool identified = result == HUB_SUCCESS;
    if (identified) result = RunReadTable(r, destination, first, last);
    // Left on every path, a failed identification too; after the identification, a failed leave
    // is the result even when a read step failed before it.
    if (!hubs->SetSpiPassThru(r, false) && identified) result = HUB_ERR_SPI_EXIT;
    r->dwLastError = result;
    return result;
}
