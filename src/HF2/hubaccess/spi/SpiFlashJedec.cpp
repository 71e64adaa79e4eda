// The identification step of a command: reads the flash's JEDEC ID by whichever road the hub
// allows and notes the slow family for the front end. What it changes on the hub is put back on
// every path, so a hub whose firmware runs from the flash keeps running.
#include <cstdio>
#include <vector>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/hub/HubRoad.h"
#include "src/HF2/hubaccess/spi/SpiFlash.h"

namespace {

constexpr const char* kReadFailed = "SPI_GetJEDECID : XData read failed: ReadBack failure";

void NoteFamily(const uint8_t id[3]) {
    if (IsSpiSlowFamily(id))
        std::snprintf(g_SpiFlashFamilyName, sizeof g_SpiFlashFamilyName, "%s", SpiSlowFamilyRow().name);
}

// The first failure decides the code; later ones are logged but do not hide it.
void Fail(HubRecord* r, uint32_t code, const char* line) {
    WriteLog(3, "%s", line);
    if (r->dwLastError == HUB_SUCCESS) r->dwLastError = code;
}

void ThroughPassThrough(CHubClassVirtual* hubs, HubRecord* r) {
    if (!hubs->SetSpiPassThru(r, true)) {
        Fail(r, HUB_ERR_SPI_ENTER, "SPI_GetJEDECID : SPI pass thru enter failed\n");
        hubs->SetSpiPassThru(r, false);
        return;
    }
    uint8_t command[1] = {kSpiJedecCommand};
    uint8_t response[kSpiJedecTotal] = {};
    bool sent = true;
    // The response answers the command before it: the floor repeats the pair.
    const Moved read = ExchangeAtFloor(response, [&](std::span<uint8_t> into) {
        sent = RunSpiCommandStep(r, {kSpiStepWrite, command, 1, kSpiJedecTotal});
        if (!sent || !RunSpiCommandStep(r, {kSpiStepRead, into, 0, kSpiJedecTotal}))
            return Moved::Fault(ReadFault::Failed);
        return Moved(kSpiJedecTotal);
    });
    if (!sent)
        Fail(r, HUB_ERR_SPI_TRANSFER, "SPI_GetJEDECID : JEDEC ID command failed");
    else if (!read)
        Fail(r, HUB_ERR_SPI_ID_READ, "SPI_GetJEDECID : JEDEC ID response read failed");
    else
        NoteFamily(response + 1);
    if (!hubs->SetSpiPassThru(r, false)) Fail(r, HUB_ERR_SPI_EXIT, "SPI_GetJEDECID : SPI pass thru exit failed\n");
}

// Starts the loaded routine and reads the ID it leaves; false when either failed.
bool RunJedecRoutine(CHubClassVirtual* hubs, uint8_t index, uint16_t start) {
    uint8_t id[4] = {};
    // A routine the hub did not run leaves an older ID behind: that is no answer.
    if (!StartSramRoutine(index, start) || !hubs->XDataRead(index, kSpiIdXdata, id, sizeof id, nullptr)) return false;
    NoteFamily(id);
    return true;
}

void ThroughChip2Routine(CHubClassVirtual* hubs, uint8_t index, HubRecord* r) {
    const auto routine = SramJedecRoutineChip2();
    const auto size = static_cast<uint16_t>(routine.size());
    std::vector<uint8_t> savedRam(routine.size());
    if (!hubs->XDataRead(index, kSramRoutineBase, savedRam.data(), size, nullptr)) {
        Fail(r, HUB_ERR_SRAM_WRITE, kReadFailed);
        return;
    }
    uint8_t savedMap[2] = {};
    bool mapSaved = false;
    if (!hubs->XDataWrite(index, kSramRoutineBase, routine.data(), size, nullptr)) {
        Fail(r, HUB_ERR_SRAM_WRITE, "SPI_GetJEDECID : Download SRAM code failed");
    } else if (!hubs->XDataRead(index, kSramMappingReg, savedMap, 2, nullptr)) {
        Fail(r, HUB_ERR_SRAM_WRITE, kReadFailed);
    } else {
        mapSaved = true;
        if (!hubs->XDataWrite(index, kSramMappingReg, kSramMappingChip2, 2, nullptr))
            Fail(r, HUB_ERR_SRAM_VERIFY, "SPI_GetJEDECID : Write sram overlay registers failed");
        else if (!RunJedecRoutine(hubs, index, kSramStartChip2))
            Fail(r, HUB_ERR_SRAM_VERIFY, "SPI_GetJEDECID : Jedec ID read failed");
    }
    // The RAM under the routine and the mapping go back as they were, whatever happened above.
    if (!hubs->XDataWrite(index, kSramRoutineBase, savedRam.data(), size, nullptr))
        Fail(r, HUB_ERR_SRAM_VERIFY, "SPI_GetJEDECID : Write sram overlay registers failed");
    if (mapSaved && !hubs->XDataWrite(index, kSramMappingReg, savedMap, 2, nullptr))
        Fail(r, HUB_ERR_SRAM_VERIFY, "SPI_GetJEDECID : Restore sram overlay registers failed");
}

void ThroughChip4Routine(CHubClassVirtual* hubs, uint8_t index, HubRecord* r) {
    switch (UploadSramRoutine(index, SramJedecRoutineChip4())) {
        case SramUploadResult::Ok:
            break;
        case SramUploadResult::WriteFailed:
            return Fail(r, HUB_ERR_SRAM_WRITE, "SPI_GetJEDECID : Download SRAM code failed");
        case SramUploadResult::ReadFailed:
            return Fail(r, HUB_ERR_SRAM_WRITE, kReadFailed);
        case SramUploadResult::Differs:
            return Fail(r, HUB_ERR_SRAM_VERIFY, "SPI_GetJEDECID : SRAM Programming failed");
    }
    uint8_t savedMap[2] = {};
    if (!hubs->XDataRead(index, kSramMappingReg, savedMap, 2, nullptr)) return Fail(r, HUB_ERR_SRAM_WRITE, kReadFailed);
    // Without the mapping the hub would run whatever lies at the start address: no start then.
    if (!hubs->XDataWrite(index, kSramMappingReg, kSramMappingChip4, 2, nullptr))
        Fail(r, HUB_ERR_SRAM_WRITE, "SPI_GetJEDECID : Page Mapping failed");
    else if (!RunJedecRoutine(hubs, index, kSramStartChip4))
        Fail(r, HUB_ERR_SRAM_VERIFY, "SPI_GetJEDECID : Jedec ID read failed");
    if (!hubs->XDataWrite(index, kSramMappingReg, savedMap, 2, nullptr))
        Fail(r, HUB_ERR_SRAM_WRITE, "SPI_GetJEDECID : Page mapping restore failed");
}

}  // namespace

uint32_t SPI_GetJEDECID(uint8_t index) {
    CHubClassVirtual* hubs = GetHubInstance();
    HubRecord* r = hubs->GetHubRecord(index);
    if (!r) return HUB_ERR_OUT_OF_RANGE;  // no hub of that index: nothing to identify
    r->dwLastError = HUB_SUCCESS;
    if (r->dwFamily == HUB_FAMILY_QHB32XX && r->bSpiSupported == 0) {
        WriteLog(3, "SPI_GetJEDECID : Accessing SPI Flash is not supported for QHB%x", r->wProductNumber);
        r->dwLastError = HUB_ERR_SPI_UNSUPPORTED;
        return r->dwLastError;
    }
    const HubChipTraits& chip = ChipTraitsOf(*r);
    if (!FirmwareRunsFromSpi(*r))
        ThroughPassThrough(hubs, r);
    else if (chip.flash.sramRoutines)
        ThroughChip2Routine(hubs, index, r);
    else if (chip.flash.jedecByPagedRoutine)
        ThroughChip4Routine(hubs, index, r);
    else
        Fail(r, HUB_ERR_NOT_OPENED, "SPI_GetJEDECID : Unknown device family");
    return r->dwLastError;
}
