// Identification of the SPI flash through the pass-through.
#include <cstdio>
#include <cstring>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/spi/SpiFlash.h"

uint32_t IdentifySpiFlash(char (&name)[kSpiFlashNameSize], HubRecord* record, uint8_t* writeModes) {
    name[0] = '\0';
    if (writeModes) *writeModes = 0;
    uint8_t command[1] = {kSpiJedecCommand};
    uint8_t response[kSpiJedecTotal] = {};
    // The ID picks the programming sequence; its response answers the command before it, so the
    // floor repeats the pair.
    uint32_t code = HUB_SUCCESS;
    const Moved read = ExchangeAtFloor(response, [&](std::span<uint8_t> into) {
        code = HUB_ERR_SPI_TRANSFER;
        if (!RunSpiCommandStep(record, {kSpiStepWrite, command, 1, kSpiJedecTotal}))
            return Moved::Fault(ReadFault::Failed);
        code = HUB_ERR_SPI_ID_READ;
        if (!RunSpiCommandStep(record, {kSpiStepRead, into, 0, kSpiJedecTotal})) return Moved::Fault(ReadFault::Failed);
        return Moved(kSpiJedecTotal);
    });
    if (!read) return read.fault() == ReadFault::Disagreed ? HUB_ERR_SPI_ID_READ : code;
    const uint8_t* id = response + 1;  // byte 0 was clocked out with the command byte

    if (const SpiFlashIdRow* row = MatchSpiFlash(id)) {
        std::snprintf(name, sizeof name, "%.*s", static_cast<int>(kSpiFlashTableNameSize), row->name);
        if (writeModes) *writeModes = row->writeModes;
        WriteLog(3, "SPI flash chip identified as %s\n", name);
        return HUB_SUCCESS;
    }
    // Nothing answering reads as all zeros or, with the data line pulled up, as all ones.
    if (IsSpiFlashAbsent(id)) {
        std::snprintf(name, sizeof name, "SPI Flash is absent");
        WriteLog(3, "%s", name);
        return HUB_ERR_NO_SPI_FLASH;
    }
    // A flash the table does not know is still written, with the generic sequence.
    std::snprintf(name, sizeof name, "JEDEC ID read as %02X, %02X, %02X\n", id[0], id[1], id[2]);
    WriteLog(3, "%s", name);
    return HUB_SUCCESS;
}
