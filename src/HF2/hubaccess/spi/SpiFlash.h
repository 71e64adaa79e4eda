#pragma once
// The SPI flash behind a hub: identification and reading, and the pieces the flash writer shares
// with them (pass-through command steps, the SRAM routine area and its mapping register).
//
// Roads to the flash: the hub controller's SPI pass-through while the firmware does not run from
// the flash; once it does, code memory (chip types 4 and 5) or a routine uploaded into XDATA and
// run by the hub (chip type 2).
#include <cstddef>
#include <cstdint>
#include <span>

#include "src/HF2/hubaccess/base/HubTypes.h"

// ---- Flash identification table -------------------------------------------------------------

constexpr size_t kSpiFlashTableNameSize = 20;

// How the writer programs and unprotects a part: the modes of its row.
constexpr uint8_t kSpiWordProgram = 0x01;   // auto-address-increment word programming, a long write
constexpr uint8_t kSpiGlobalUnlock = 0x02;  // global block unlock instead of a status write

// One row: JEDEC ID, zero-padded name, match flags, then the writer's modes. The table ends with
// manufacturer 0xFF.
struct SpiFlashIdRow {
    uint8_t manufacturer;
    uint8_t memoryType;
    uint8_t capacity;
    char name[kSpiFlashTableNameSize];
    uint8_t flags;
    uint8_t writeModes;
};
// The identification part keeps its 24 bytes; the modes follow it.
static_assert(offsetof(SpiFlashIdRow, writeModes) == 24);

constexpr uint8_t kSpiMatchType = 0x02;      // the memory type must match
constexpr uint8_t kSpiMatchCapacity = 0x04;  // the capacity must match

extern const SpiFlashIdRow g_SpiFlashIdTable[];
extern const size_t g_SpiFlashIdTableRows;  // with the end row

// Room for any text IdentifySpiFlash leaves in its name buffer, terminator included.
constexpr size_t kSpiFlashNameSize = 64;

// The row a JEDEC ID (manufacturer, type, capacity) matches, or null.
const SpiFlashIdRow* MatchSpiFlash(const uint8_t id[3]);
// The slow family's row, the one that programs by words: every 0xBF 0x25 part but the 0x4B one is
// named after it.
const SpiFlashIdRow& SpiSlowFamilyRow();
// Whether the ID is one of the slow family that SPI_GetJEDECID announces.
bool IsSpiSlowFamily(const uint8_t id[3]);
// Whether an ID is no flash at all: 00 00 00 (nothing fitted) or FF FF FF (nothing answering).
bool IsSpiFlashAbsent(const uint8_t id[3]);

// Process-wide: the slow family's name once SPI_GetJEDECID met it; never cleared.
extern char g_SpiFlashFamilyName[kSpiFlashNameSize];
// Whether g_SpiFlashFamilyName holds the slow family's name.
bool SpiSlowFamilyMet();

// ---- Pass-through command steps -------------------------------------------------------------

constexpr int32_t kSpiStepWrite = 0;  // send `length` bytes, announcing a transaction of `total`
constexpr int32_t kSpiStepRead = 1;   // fetch `total` response bytes
constexpr int32_t kSpiStepEnd = 255;  // end of a table

// One step of a pass-through command table. `bytes` is the step's buffer with its size: a write
// step sends its first `length` bytes, a read step receives `total` bytes into it; a step whose
// count exceeds its buffer is refused (fails) without a transfer.
struct SpiCommandStep {
    int32_t direction;
    std::span<uint8_t> bytes;
    uint16_t length;
    uint16_t total;
};

// One step through SpiPassThruTransfer; false when the transfer failed or the step does not fit
// its buffer. An end step does nothing and succeeds.
bool RunSpiCommandStep(HubRecord* record, const SpiCommandStep& step);

// The JEDEC ID command of the pass-through: 0x9F with a transaction of 4 bytes.
constexpr uint8_t kSpiJedecCommand = 0x9F;
constexpr uint16_t kSpiJedecTotal = 4;

// ---- SRAM routine area ----------------------------------------------------------------------

constexpr uint16_t kSramRoutineBase = 0x4800;  // where routines are loaded
constexpr uint16_t kSramParamsAddr = 0x4032;   // SramReadParams
constexpr uint16_t kSramWindowAddr = 0x4C00;   // the read routine's destination
constexpr uint16_t kSramWindowSize = 0x0400;
constexpr uint16_t kSramMappingReg = 0x0844;  // two bytes
constexpr uint16_t kSpiIdXdata = 0x2411;      // the ID bytes a JEDEC routine leaves
constexpr uint16_t kSramStartChip2 = 0x8000;  // request 0x05 values
constexpr uint16_t kSramStartChip4 = 0xF400;
constexpr uint8_t kSramMappingChip2[2] = {0x10, 0x02};
constexpr uint8_t kSramMappingChip4[2] = {0x5E, 0x82};
constexpr uint8_t kSramRunRequest = 0x05;

// The routines, 8051 code for 0x8000 (read, chip-type-2 JEDEC) and 0xF400 (chip-type-4 JEDEC).
std::span<const uint8_t> SramReadRoutine();        // 185 bytes
std::span<const uint8_t> SramJedecRoutineChip2();  // 148 bytes
std::span<const uint8_t> SramJedecRoutineChip4();  // 69 bytes

// The 13-byte parameter block of the read routine for the window at flash address a.
constexpr size_t kSramReadParamsSize = 13;
void BuildSramReadParams(uint32_t address, uint8_t out[kSramReadParamsSize]);

enum class SramUploadResult { Ok, WriteFailed, ReadFailed, Differs };
// Writes a routine to 0x4800 and reads it back to compare.
SramUploadResult UploadSramRoutine(uint8_t index, std::span<const uint8_t> image);
// Runs a loaded routine: request 0x05 with its start address.
bool StartSramRoutine(uint8_t index, uint16_t start);

// ---- Operations -----------------------------------------------------------------------------

// Bit 0 of the hub information's flags: the hub's firmware runs from its SPI flash.
bool FirmwareRunsFromSpi(const HubRecord& record);

// JEDEC ID through the pass-through (already entered), matched against the table. The name buffer
// gets the part's name, "SPI Flash is absent", or "JEDEC ID read as %02X, %02X, %02X\n" for an ID
// the table does not know; writeModes, when given, the matched row's modes (0 without a row). 0 (also
// for an unknown ID), 0x1003 (command), 0x1009 (response) or 0x1005 (no flash: 00 00 00 or FF FF FF).
uint32_t IdentifySpiFlash(char (&name)[kSpiFlashNameSize], HubRecord* record, uint8_t* writeModes = nullptr);

// The identification step of a command: sets g_SpiFlashFamilyName for the slow family. Returns and
// leaves the hub's last error (0 success). What it changed on the hub (the pass-through, the mapping
// register, and on chip type 2 the XDATA under the routine) is put back on every path.
uint32_t SPI_GetJEDECID(uint8_t index);

// Addresses are 32-bit and the last one is included: the destination must hold last - first + 1
// bytes, and the byte of flash address a lands at destination[a - first]. Nothing is written past
// the range's end. A failure may leave the destination partly filled.

// Over code memory (chip types 4 and 5) or the SRAM read routine (chip type 2), for hubs whose
// firmware runs from the flash. 0, or the code (also left as the hub's last error).
uint32_t ReadSPIFlash(uint8_t* destination, uint32_t first, uint8_t index, uint32_t last);
// Through the pass-through, entered and left here. 0, or the code (also the hub's last error).
uint32_t read_spi_flash_pass_through(uint8_t index, uint8_t* destination, uint32_t first, uint32_t last);
// Chooses the road by where the firmware runs; a failure's code is left as the hub's last error.
bool read_spi_memory(uint8_t index, uint32_t first, uint32_t last, uint8_t* destination);
