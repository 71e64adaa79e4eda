// The OTP configuration area of a hub: its layout, its usage counter, its directory, and the
// programming of one more configuration block into it.
//
// Layout of an area of S bytes:
//   usage counter   bytes 0-1 (chip type 5: bytes 5-6), one more bit per appended block
//   lock bit        bit 7 of byte 0, chip type 4 only
//   data            from byte 2 (chip type 5: byte 7) upward, each block behind the previous one
//   directory       from the top downward, one entry per block: ConfigRecordIndexEntry (8 bytes,
//                   first at S-8) or, in format 1, a 5-byte entry (checksum, offset, length; first at S-5)
//   free space      between the end of the data and the next free directory slot
// OTP cannot be erased: blocks and entries only accumulate, a bad entry is only marked (checksum 0xFF).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "src/HF2/hubaccess/base/ReadTwice.h"
#include "src/HF2/hubaccess/hub/HubRoad.h"

// Directory entry of formats 2, 4 and 5 (also used by the 2 KiB SPI configuration area).
struct ConfigRecordIndexEntry {
    uint8_t tag[3];     // "IDX"
    uint8_t checksum;   // XOR of all bytes of the block
    uint8_t offset[2];  // offset of the block in the area, big-endian
    uint8_t length[2];  // length of the block, big-endian

    static ConfigRecordIndexEntry Make(uint8_t checksum, uint16_t offset, uint16_t length);
    bool HasTag() const { return tag[0] == 'I' && tag[1] == 'D' && tag[2] == 'X'; }
    uint16_t Offset() const { return static_cast<uint16_t>(offset[0] << 8 | offset[1]); }
    uint16_t Length() const { return static_cast<uint16_t>(length[0] << 8 | length[1]); }
};
static_assert(sizeof(ConfigRecordIndexEntry) == 8);

constexpr uint16_t kFiveByteEntrySize = 5;

// Directory formats: 0 unsupported, 1 five-byte entries, 2/4/5 ConfigRecordIndexEntry.
enum OtpDirectoryFormat : uint8_t {
    OTP_DIR_UNSUPPORTED = 0,
    OTP_DIR_FIVE_BYTE = 1,
    OTP_DIR_INDEXED = 2,
    OTP_DIR_INDEXED_4 = 4,
    OTP_DIR_INDEXED_5 = 5,
};

// Where the parts of one hub's area lie.
struct OtpLayout {
    OtpCounterForm counter = OtpCounterForm::None;
    bool lockBit = false;
    uint8_t format = OTP_DIR_UNSUPPORTED;
    uint16_t size = 0;       // S
    uint16_t counterAt = 0;  // first of the two counter bytes
    uint16_t dataStart = 2;  // where the first block goes
    uint16_t entrySize = 8;
};

// The directory format from chip type, firmware revision and configuration-format byte.
uint8_t OtpDirectoryFormatOf(uint8_t chipType, uint16_t firmware, uint8_t configFormat);
// The layout of an area of the given size and format on a chip type.
OtpLayout MakeOtpLayout(uint8_t chipType, uint8_t format, uint16_t size);

// The usage counter. Clearing mode: the firmware runs from SPI flash and register 0x411D bit 2 read
// as 0; setting mode otherwise. Appending a block changes the counter bytes of the image; in setting
// mode on chip types 4 and 5 only when allowed (a hub whose connection kind is not 0). Bit 7 of byte 0
// on chip type 4 is the lock bit: kept as read (OTP cannot clear it) and set when lock is on.
void AdvanceOtpCounter(const OtpLayout& layout, std::span<uint8_t> image, bool clearing, bool settingAllowed,
                       bool lock);
// Blocks the counter bytes c0, c1 tell; fallback for chip types without a counter.
uint16_t CountOtpBlocks(uint8_t chipType, bool clearing, uint8_t c0, uint8_t c1, uint16_t fallback);
// Refreshes the hub record's firmware-in-SPI mark (hub information flags bit 0) and OTP counter mode
// (1 when bit 2 of XDATA 0x411D reads as 0); false, leaving the mode as it was, when 0x411D could
// not be read.
bool RefreshOtpCounterMode(uint8_t hubIndex);
// Whether the record's two marks select clearing mode.
bool OtpClearingMode(const HubRecord& record);

// Walks the directory of an area image: the end of the data and the next free slot. Every entry's
// offset + length must lie in the data part of the area; the walk never leaves the area. With
// checksums (formats 2, 4, 5) an entry whose block does not match its checksum is reported in
// badSlots (when recover is on) and the end of the data is then found from the data itself.
// 0 on success, 0xFFFF when the directory cannot be walked or leaves no free slot.
uint32_t WalkOtpArea(const OtpLayout& layout, std::span<const uint8_t> image, bool checksums, bool recover,
                     uint16_t& endOfData, uint16_t& nextSlot, std::vector<uint16_t>* badSlots);

// The data itself tells where it ends: one past the last non-zero byte from the slot down, at least
// the start of the data.
uint16_t EndOfBurntData(const OtpLayout& layout, std::span<const uint8_t> image, uint16_t slot);

// Facts about a hub's area, through the hub access object. The index is not tested here.
// 0; 2 no place for the result; 4 register 0x201C could not be read. Other chip types: 0, size untouched.
uint32_t GetOtpSize(uint8_t hubIndex, uint16_t* size);
// The size as a programming or a dump takes it: taken twice in every command (4 when the two reads
// differ), since the size decides where the directory lies.
uint32_t GetOtpSizeConfirmed(uint8_t hubIndex, uint16_t* size);
uint8_t GetOtpDirectoryFormat(uint8_t hubIndex);
// Blocks counted in the area; 17 for a hub of family 0 and 16 for others when it cannot be told.
uint16_t GetOtpBlockCount(uint8_t hubIndex);

// End of the data and next directory slot of an area image as read from the hub (at least S bytes).
// A bad entry found with auto-reprogram on gets checksum 0xFF in image. 0; 3 no hub record; 4 size 0;
// 0xFFFF otherwise.
uint32_t GetOtpEndOffset(uint8_t hubIndex, std::span<uint8_t> image, uint16_t* endOfData, uint16_t* nextSlot);
// The same on an area whose layout is already known: the size is not read again.
uint32_t FindOtpEnd(const OtpLayout& layout, std::span<uint8_t> image, uint16_t& endOfData, uint16_t& nextSlot);
// The same walk over a 2048-byte area image (formats 1 and 2), no checksums, image unchanged.
// 0; 3 no hub record; 0xFFFF otherwise.
uint32_t WalkOtpDirectory(uint8_t hubIndex, std::span<const uint8_t> image, uint16_t* nextSlot, uint16_t* endOfData);

// Appends one block to the hub's area and verifies it. 0; 4 size, read, write or read-back failed,
// the two reads of the area differ (or register 0x411D unreadable where the counter mode needs it);
// 23 directory unusable; 24 the block, its entry or its tag read back other than written twice and
// cannot be burnt right, so no entry lists the block, or the bytes the block or its entry take read
// as burnt (nothing written); 25 the block verified but the size register not trusted after the
// write; 26 a listed entry or the counter read back wrong and cannot be burnt right; 0x3000 no room;
// 0xFFFF unsupported area, no memory, a short area read. Nothing is written unless the whole area
// read the same twice and the block fits; only the block, its entry, the counter and the marks of
// bad entries are sent, in that order, each read back before the next (bits that did not take are
// burnt once more).
uint32_t OTPProgramHandler(uint8_t hubIndex, const uint8_t* block, uint16_t length);

// Loads a block file, programs it (one more attempt after a read-back mismatch when auto-reprogram
// is on), then sets bit 2 of XDATA 0x0804 and resets the hub. True only when the block is in the area
// and the reset was sent; the reason stays in the hub's last error.
bool ProgramOtpFromFile(const char* path, uint8_t hubIndex);
// The programming and reset of ProgramOtpFromFile for a block already in memory.
bool ProgramOtpFromBuffer(const uint8_t* block, uint16_t length, uint8_t hubIndex);
