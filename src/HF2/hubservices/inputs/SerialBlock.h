// Serial-number blocks: an existing configuration with one more block behind it that gives the hub
// a new serial string, written as "bConfig.cfg" and programmed into the OTP area, or only written
// while the configuration is to be merged into an SPI image (g_CmdFlags.mergeIntoSpiImage).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "src/HF2/hubservices/otp/OtpConfigRecord.h"

struct HubRecord;

namespace ServicesHelp {
// QHB6390: the serial string edits and the language ID 0x0409 behind the block of path.
bool ProgramSerialBlock(const char* path, const char* serial, uint32_t hubIndex);
// QHB31XX and QHB32XX: the USB 2.0 and USB 3 serial strings; the manufacturer and product strings
// of the existing configuration are kept in place.
bool ProgramSerialBlockUsb3(const char* path, const char* serial, uint32_t hubIndex, const char* usb3Serial);
}  // namespace ServicesHelp

// ---- The steps both share -------------------------------------------------------------------

// The texts in which the two builders differ.
struct SerialBlockStyle {
    int emptyLevel;               // "Config File is Empty...!"
    int createdLevel;             // the created line before programming
    const char* mergeWritten;     // merge mode, file written
    const char* mergeNotWritten;  // merge mode, file not written
};

// Reads the existing configuration (at most limit bytes) into old. No file (no path, or none there)
// gives one byte, standing for the end marker the new block replaces. False with the hub's last
// error: 8 for an empty file, 0x3000 for one above the limit, 9 for a file there that could not be
// read (RefuseUnreadableConfiguration).
bool ReadOldConfiguration(HubRecord& record, const char* path, uint32_t limit, int emptyLevel,
                          std::vector<uint8_t>& old);

// False with last error 9 and the reason noted for the console: path is there but was not read.
bool RefuseUnreadableConfiguration(HubRecord& record, const char* path);

// Encodes records 0..last (set and clear edits by their first byte) as the new block, puts it over
// the last byte of old, writes "bConfig.cfg" and, unless merging, programs and resets the hub (from
// memory when the file could not be written). Content above limit is refused with 0x3000.
bool FinishSerialBlock(uint8_t hubIndex, std::span<OtpConfigRecord> records, int last, std::vector<uint8_t>& old,
                       uint32_t limit, const SerialBlockStyle& style);
