#pragma once
// Programming and reading QHB3391 hubs (and hubs of no known family) through the hub class filter
// driver: the OTP configuration area, or for a hub whose firmware runs from its SPI flash the flash's
// configuration area at 0xF01E, and the SPI flash itself. Every operation makes its own access
// object, opens it on the hub's device path, and closes and deletes it before it returns.
#include <cstdint>

#include "src/HF2/hubaccess/filter/IVsmAccess.h"

// Results of the engine (the check results -15 and -16 are in IParser.h).
enum VsmProgramResult : int {
    VSMP_OK = 0,
    VSMP_POST_PROGRAM_FAILED = -1,
    VSMP_OTP_FULL = -6,     // VsmOtpProgram: the device reports no room left
    VSMP_EMPTY_IMAGE = -6,  // ProgramSpiOverVsm: the image file is empty
    VSMP_EMPTY_FILE = -8,
    VSMP_NO_OBJECT = -9,  // no access object, path, buffer or data
    VSMP_INVALID_BLOCK = -10,
    VSMP_NOT_OPENED = -11,
    VSMP_MISMATCH = -12,
    VSMP_FAILED = -13,
    VSMP_NO_OTP_SPACE = -14,  // ProgramOtpOverVsm; VsmOtpProgram: the OTP did not read after programming
};

inline constexpr uint16_t kVsmOtpImageSize = 2048;
inline constexpr uint16_t kVsmOtpBlockRamOffset = 30;
inline constexpr uint32_t kVsmPseudoOtpAddress = 0xF01E;  // the configuration area of a tagged image
inline constexpr uint32_t kVsmFlashSector = 4096;
inline constexpr uint32_t kVsmFlashPage = 256;
inline constexpr uint32_t kVsmFlashReadChunk = 1024;
inline constexpr uint32_t kVsmFlashAddressSpace = 0x1000000;  // 24-bit flash addresses
inline constexpr uint32_t kVsmSpiImageMaxSize = 0x10000;      // the image buffer of ProgramSpiOverVsm
inline constexpr uint32_t kVsmRetryMs = 300;
inline constexpr uint32_t kVsmOpenRetryMs = 900;

// Programs a configuration block file (at most 2048 bytes, checked whole before the device is
// opened) into the hub's OTP area, or into its flash at 0xF01E when the hub's record says its
// firmware runs from the flash; then the post-program command. 0, or -1, -8, -9, -10, -11, -13, -14.
// A file that was not read whole leaves 0x1000 in the hub's last error, one above 2048 bytes 0x1002.
int ProgramOtpOverVsm(uint8_t hubIndex, const char* configPath);

// Programs an image file of at most 64 KiB into the flash from address 0. 0, 0x1000 (file not read
// whole), 0x1002 (file above 64 KiB), -6 (empty file), -11, or the failure of VsmFlashProgram.
int ProgramSpiOverVsm(const char* devicePath, const char* imagePath);

// Reads the hub's whole OTP area (buffer of 2048 bytes) or the first size bytes of its flash into
// buffer. 0; -9 (no buffer, a size the memory does not have); -11 (device not opened); -13 (OTP not
// read whole); or the failure of VsmFlashRead. A failed OTP read leaves the buffer as it was; after a
// failed flash read its content is undefined.
int ReadOtpOverVsm(uint8_t hubIndex, uint8_t* buffer, uint32_t size);
int ReadSpiOverVsm(uint8_t hubIndex, uint8_t* buffer, uint32_t size);

// Up to three opens 900 ms apart: 0, -9 (no object or path) or -11.
int OpenVsmDevice(IVsmAccess* access, const char* devicePath);

// The OTP programming engine: reads the area whole, clears the RAM, burns the block from RAM offset
// 30, reads the area again and finds the block in it. 0, or -6, -9, -10, -12, -13, -14.
int VsmOtpProgram(IVsmAccess* access, const char* devicePath, const uint8_t* block, uint16_t size);

// Programs length bytes at address: a whole image (0, 0xFFFF bytes) after one block erase; a
// configuration block at 0xF01E merged into the tagged image there; otherwise the sectors that the
// data touches, keeping their bytes outside the data. Everything the data is merged with is read
// before the first erase; what was programmed is read back (a chunk that differs read once more).
// A programming that writes the boot tag and fails or does not read back erases the tag's block.
// 0, -9, -12 (read back differs), -13, or the failure of a flash command or read.
int VsmFlashProgram(IVsmAccess* access, uint32_t address, const uint8_t* data, uint32_t length);

// Reads count bytes from address in chunks of 1024, each tried three times. 0, -9, or the failure of
// the last attempt.
int VsmFlashRead(IVsmAccess* access, uint32_t address, uint8_t* buffer, uint32_t count);
