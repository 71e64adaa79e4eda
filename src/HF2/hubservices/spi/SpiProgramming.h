// Programming a firmware image into the SPI flash behind a hub of families 0, 1 and 3: the
// sequence around the flash writer (signature erase, the wait for the hub, the configuration
// area merge, the writer) and the steps the operations share after it.
//
// A hub that is reset comes back and is listed again, possibly under another index. Every
// operation here that can reset a hub reports the index it ended on (kNoHubIndex when the hub did
// not come back): that is the record that holds its last error from then on.
#pragma once
#include <cstdint>
#include <span>
#include <string>

constexpr uint32_t kSpiFirmwareImageSize = 0x20000;  // the image buffer, 0xCC behind the firmware
constexpr uint8_t kSpiImageFill = 0xCC;
constexpr uint32_t kSpiConfigAreaAt = 0x10000;  // the QHB6390's 2 KiB configuration area
constexpr uint16_t kSpiConfigAreaSize = 0x800;
constexpr uint32_t kSpiMergedImageSize = kSpiConfigAreaAt + kSpiConfigAreaSize;  // 0x10800
constexpr const char* kMergeFileName = "bMergeFile.bin";

struct HubRecord;

// A failed step: logs line at level (when there is one), keeps code as the hub's last error (when
// there is a record) and answers false.
bool FailSpi(HubRecord* r, uint32_t code, int level, const char* line);

// Prepares the hub and runs the flash writer on image[0, imageLength): a hub running from its
// flash first has its signature erased and is waited for, rounds of a third of the time-out (at
// least 1 ms) on the clock, found by its port chain and opened again; with mergeIntoSpiImage set on
// a QHB6390 the configuration block is merged into the image's configuration area (the flag is
// cleared) and exactly 0x10800 bytes are programmed. image holds kSpiFirmwareImageSize bytes.
// True when the flash reads back equal; the reason stays in the last error of the hub at
// *finalIndex (1 when the hub did not come back).
bool WriteSPIFlash(uint8_t hubIndex, std::span<uint8_t> image, const uint8_t* configuration, int timeoutMs, int erase,
                   int configurationLength, int imageLength, uint32_t* finalIndex = nullptr);

// Loads a firmware file (1 to 0x20000 bytes), programs it with WriteSPIFlash, then sets bit 2 of
// XDATA 0x0804 and resets the hub found by its port chain.
bool program_spi_image(uint8_t hubIndex, const char* path, int timeoutMs, bool erase, uint32_t* finalIndex = nullptr);

// The current index of the hub with this port chain among the hubs found; kNoHubIndex when none.
uint32_t FindHubByPortChain(const std::string& portChain);

// Sets bit 2 of XDATA 0x0804 (after a good read only) and resets the hub. 0, or the code of the
// read, write (4, 0xFFFF) or reset that failed.
uint32_t SetResetControlAndReset(uint8_t hubIndex);
// Clears bit 2 of XDATA 0x411D (after a good read only). 0, or 4 or 0xFFFF.
uint32_t ClearOtpCounterModeBit(uint8_t hubIndex);

namespace ServicesHelp {
// Appends a block to the 2 KiB configuration area of a QHB6390 image at 0x10000: from an empty area
// (erase) or from the area read from the hub's flash; one more counter bit cleared, one directory
// entry added. Writes the first 0x10800 bytes of the image to "bMergeFile.bin" (held in memory only
// when that is a file the user named). The image holds at least 0x10800 bytes. False with the hub's
// last error: the read's code, 23 (directory unusable), 0x3000 (no room), 0x1000 (file not written).
bool MergeSpiConfigArea(uint8_t hubIndex, const uint8_t* block, std::span<uint8_t> image, int erase, uint16_t length);
}  // namespace ServicesHelp
