// The flash identification table and the tests on a JEDEC ID.
#include <cstring>

#include "src/HF2/hubaccess/spi/SpiFlash.h"

namespace {
constexpr uint8_t kRowFlags = 0x07;
// Closes the table: both walks below stop on this value alone, so an ID whose first byte is 0xFF
// matches no row.
constexpr uint8_t kEndManufacturer = 0xFF;
}  // namespace

// Order counts, since the first row that fits wins, and the 0xFF row must stay last because the
// walks have no other bound.
const SpiFlashIdRow g_SpiFlashIdTable[] = {
    {0x1F, 0x45, 0x01, "AT26DF081A", kRowFlags, 0},
    {0x1F, 0x46, 0x02, "AT25DF161", kRowFlags, 0},
    {0xEF, 0x30, 0x11, "W25X10", kRowFlags, 0},
    {0xEF, 0x30, 0x12, "W25X20", kRowFlags, 0},
    {0xEF, 0x30, 0x13, "W25X30", kRowFlags, 0},
    {0xEF, 0x30, 0x14, "W25X40", kRowFlags, 0},
    {0xBF, 0x25, 0x4B, "KFS63QV048C", kRowFlags, 0},
    {0xBF, 0x26, 0x43, "KFS64QVXXXX", kRowFlags, kSpiGlobalUnlock},
    {0xBF, 0x25, 0x8C, "KFS63QVXXXX", kRowFlags, kSpiWordProgram},
    {0xBF, 0x25, 0x49, "KFS63QV07XX", kRowFlags, 0},
    {0xFF, 0xFF, 0xFF, "Unsupported Flash", 0x00, 0},
};
const size_t g_SpiFlashIdTableRows = sizeof g_SpiFlashIdTable / sizeof g_SpiFlashIdTable[0];

char g_SpiFlashFamilyName[kSpiFlashNameSize] = {};

const SpiFlashIdRow& SpiSlowFamilyRow() {
    // Without a word-program row this ends on the closing row, so the reference is valid either
    // way.
    const SpiFlashIdRow* row = g_SpiFlashIdTable;
    while (row->manufacturer != kEndManufacturer && !(row->writeModes & kSpiWordProgram)) ++row;
    return *row;
}

// A row's name always holds its terminator: a literal of the whole width would not fit the row.
bool SpiSlowFamilyMet() { return std::strcmp(g_SpiFlashFamilyName, SpiSlowFamilyRow().name) == 0; }

const SpiFlashIdRow* MatchSpiFlash(const uint8_t id[3]) {
    for (const SpiFlashIdRow* row = g_SpiFlashIdTable; row->manufacturer != kEndManufacturer; ++row) {
        if (row->manufacturer != id[0]) continue;
        if ((row->flags & kSpiMatchType) && row->memoryType != id[1]) continue;
        // This family is told apart by its type alone.
        if (row->manufacturer == 0xBF && row->memoryType == 0x26) return row;
        // Any other capacity of this type takes the word-program row: BF 25 8D has no row of its
        // own, yet gets the 0x8C row and its write mode.
        if (id[0] == 0xBF && id[1] == 0x25 && id[2] != 0x4B) return &SpiSlowFamilyRow();
        if (!(row->flags & kSpiMatchCapacity) || row->capacity == id[2]) return row;
    }
    return nullptr;
}

// Stricter than MatchSpiFlash: BF 25 4A gets the slow row there but is false here.
bool IsSpiSlowFamily(const uint8_t id[3]) {
    if (id[0] != 0xBF || id[1] != 0x25) return false;
    switch (id[2]) {
        case 0x41:
        case 0x43:
        case 0x49:
        case 0x8C:
        case 0x8D:
        case 0x8E:
            return true;
        default:
            return false;
    }
}

bool IsSpiFlashAbsent(const uint8_t id[3]) {
    return (id[0] == 0x00 && id[1] == 0x00 && id[2] == 0x00) || (id[0] == 0xFF && id[1] == 0xFF && id[2] == 0xFF);
}

// Bit 0 picks the road: when set, SPI_GetJEDECID and read_spi_memory keep off the pass-through.
bool FirmwareRunsFromSpi(const HubRecord& record) { return (record.Flags() & 0x01) != 0; }
