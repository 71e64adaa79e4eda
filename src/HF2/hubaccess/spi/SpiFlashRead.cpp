// Reading the flash of a hub whose firmware runs from it: as code memory (chip types 4 and 5) or
// through the SRAM read routine, one 1 KiB window at a time.
#include <algorithm>
#include <cstring>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/hub/HubRoad.h"
#include "src/HF2/hubaccess/spi/SpiFlash.h"

namespace {

constexpr uint32_t kPiece = 1024;
constexpr uint32_t kUpperStart = 0x10000;
// Code memory, and the four code banks of the read routine, reach the first 128 KiB of the flash.
constexpr uint32_t kReachEnd = 0x20000;
constexpr uint32_t kBankSize = 0x8000;
constexpr uint32_t kWindowWaitMs = 20;

uint32_t Failed(HubRecord* r, uint32_t code) {
    r->dwLastError = code;
    return code;
}

// The lower 64 KiB as code memory, the rest with the upper code-memory read; no piece crosses
// 0x10000. Pieces are read into a buffer of their own and only the range's bytes are kept.
uint32_t ThroughCodeMemory(CHubClassVirtual* hubs, uint8_t index, HubRecord* r, uint8_t* destination, uint32_t first,
                           uint32_t last) {
    uint8_t piece[kPiece];
    uint32_t a = first;
    if (a < kUpperStart) {
        hubs->VendorCommand(r, 0x0A, 2, 0);
        while (a <= last && a < kUpperStart) {
            const uint32_t n = std::min({kPiece, last - a + 1, kUpperStart - a});
            std::memset(piece, 0xCC, sizeof piece);
            const uint32_t code = hubs->Device_Read_Code_Memory(index, a, piece, static_cast<uint16_t>(n), nullptr);
            if (code != HUB_SUCCESS) {
                WriteLog(3, "ReadSPIFlash : Failed, Device_Read_Code_Memory");
                hubs->VendorCommand(r, 0x0A, 0, 0);
                return Failed(r, code);
            }
            std::memcpy(destination + (a - first), piece, n);
            a += n;
        }
        hubs->VendorCommand(r, 0x0A, 0, 0);
    }
    while (a <= last && a >= kUpperStart) {
        const uint32_t n = std::min(kPiece, last - a + 1);
        std::memset(piece, 0xCC, sizeof piece);
        const uint32_t code = hubs->CodeMemoryReadUpper(r, a, piece, static_cast<uint16_t>(n), nullptr);
        if (code != HUB_SUCCESS) {
            WriteLog(3, "ReadSPIFlash : Failed, Device_Read_Code_Memory");
            return Failed(r, code);
        }
        std::memcpy(destination + (a - first), piece, n);
        a += n;
    }
    return HUB_SUCCESS;
}

// Windows from the routine; each one stays inside one 32 KiB code bank, since the routine maps
// the bank of its window's start only.
uint32_t ReadWindows(CHubClassVirtual* hubs, uint8_t index, HubRecord* r, uint8_t* destination, uint32_t first,
                     uint32_t last) {
    uint8_t window[kPiece];
    for (uint32_t a = first; a <= last;) {
        const uint32_t n = std::min({kPiece, last - a + 1, kBankSize - a % kBankSize});
        uint8_t params[kSramReadParamsSize];
        BuildSramReadParams(a, params);
        if (!hubs->XDataWrite(index, kSramParamsAddr, params, sizeof params, nullptr)) {
            WriteLog(3, "ReadBack failed");
            return Failed(r, HUB_ERR_SRAM_WRITE);
        }
        // A routine that did not run leaves the last window behind: that is no read.
        if (!StartSramRoutine(index, kSramStartChip2)) {
            WriteLog(3, "ReadSPIFlash : SRAM routine did not start");
            return Failed(r, HUB_ERR_SRAM_WRITE);
        }
        Sleep(kWindowWaitMs);
        std::memset(window, 0xCC, sizeof window);
        if (!hubs->XDataRead(index, kSramWindowAddr, window, kSramWindowSize, nullptr)) {
            WriteLog(3, "ReadBack failed");
            return Failed(r, HUB_ERR_SRAM_WRITE);
        }
        std::memcpy(destination + (a - first), window, n);
        a += n;
    }
    return HUB_SUCCESS;
}

uint32_t ThroughSramRoutine(CHubClassVirtual* hubs, uint8_t index, HubRecord* r, uint8_t* destination, uint32_t first,
                            uint32_t last) {
    if (UploadSramRoutine(index, SramReadRoutine()) != SramUploadResult::Ok) {
        WriteLog(3, "SRAM Programming failed");
        return Failed(r, HUB_ERR_SRAM_VERIFY);
    }
    uint8_t savedMap[2] = {};
    if (!hubs->XDataRead(index, kSramMappingReg, savedMap, 2, nullptr)) {
        WriteLog(3, "SRAM Programming failed");
        return Failed(r, HUB_ERR_SRAM_VERIFY);
    }
    uint32_t result = HUB_SUCCESS;
    if (!hubs->XDataWrite(index, kSramMappingReg, kSramMappingChip2, 2, nullptr)) {
        WriteLog(3, "SRAM Programming failed");
        result = Failed(r, HUB_ERR_SRAM_VERIFY);
    } else {
        result = ReadWindows(hubs, index, r, destination, first, last);
    }
    // The mapping goes back on every path once it was saved.
    if (!hubs->XDataWrite(index, kSramMappingReg, savedMap, 2, nullptr)) {
        WriteLog(3, "Restore SRAM Mapping failed");
        if (result == HUB_SUCCESS) result = Failed(r, HUB_ERR_SRAM_VERIFY);
    }
    return result;
}

}  // namespace

uint32_t ReadSPIFlash(uint8_t* destination, uint32_t first, uint8_t index, uint32_t last) {
    CHubClassVirtual* hubs = GetHubInstance();
    HubRecord* r = hubs->GetHubRecord(index);
    if (!r) return HUB_ERR_OUT_OF_RANGE;
    if (last < first) {
        WriteLog(3, "ReadSPIFlash : Start addr is greater than the end addr");
        return Failed(r, HUB_ERR_OUT_OF_RANGE);
    }
    if (!destination) return Failed(r, HUB_ERR_OUT_OF_RANGE);
    // Beyond what code memory and the banks reach the hub would answer other bytes of the flash.
    if (last >= kReachEnd) {
        WriteLog(3, "ReadSPIFlash : End addr 0x%X is beyond what this road reaches", last);
        return Failed(r, HUB_ERR_OUT_OF_RANGE);
    }
    if (ChipTraitsOf(*r).flash.inCodeMemory) return ThroughCodeMemory(hubs, index, r, destination, first, last);
    return ThroughSramRoutine(hubs, index, r, destination, first, last);
}

bool read_spi_memory(uint8_t index, uint32_t first, uint32_t last, uint8_t* destination) {
    HubRecord* r = GetHubInstance()->GetHubRecord(index);
    if (!r) return false;
    const uint32_t result = FirmwareRunsFromSpi(*r) ? ReadSPIFlash(destination, first, index, last)
                                                    : read_spi_flash_pass_through(index, destination, first, last);
    if (result != HUB_SUCCESS) r->dwLastError = result;
    return result == HUB_SUCCESS;
}
