/*
 * Judges a buffer by its structure alone, returning 0 or the first failure met; no state is kept
 * between calls. Entry kinds and entry data are not examined.
 */
#include "src/HF2/hubaccess/vsmprogram/CTamboroParser.h"

#include <cctype>
#include <cstring>
#include <new>

#include "src/HF2/hubaccess/base/DbgLog.h"

IParser* CreateParser() { return new (std::nothrow) CTamboroParser; }

int CTamboroParser::CheckConfigBlock(const uint8_t* data, uint32_t size) {
    static const char kSignature[] = "CFGB";
    // Fewer than four bytes count as a bad signature; a bare "CFGB" gets past this and fails on
    // size below.
    if (!data || size < 4) return kParserBadSignature;
    for (int i = 0; i < 4; ++i)
        if (std::toupper(data[i]) != kSignature[i]) return kParserBadSignature;
    if (size < kConfigBlockHeader || size > kConfigBlockMaxSize) return kParserBadSize;
    // Walk the entries inside the block: every header and every entry's data must lie within it.
    const uint32_t count = data[4];
    uint32_t at = kConfigBlockHeader;
    for (uint32_t j = 0; j < count; ++j) {
        // at never exceeds size here, so the unsigned subtraction cannot wrap.
        if (size - at < kConfigEntryHeader) {
            WriteLog(1, "CheckConfigBlock : entry %u of %u starts past the block (%u bytes)\n", j, count, size);
            return kParserBadSize;
        }
        // The second byte's upper five bits are ignored: 0x09, 0x02 gives 0x102, or 258 bytes.
        const uint32_t length = ((data[at + 1] & 0x07u) << 8) | data[at + 2];
        if (length < kConfigEntryHeader || length > size - at) {
            WriteLog(1, "CheckConfigBlock : entry %u length %u does not fit the block (%u bytes)\n", j, length, size);
            return kParserBadSize;
        }
        at += length;
    }
    if (at != size) {
        WriteLog(1, "CheckConfigBlock : the entries end at %u, the block has %u bytes\n", at, size);
        return kParserBadSize;
    }
    return 0;
}

int CTamboroParser::CheckFirmwareImage(const uint8_t* data, uint32_t size) {
    // The exact size is settled first, which keeps the tag comparison inside the buffer.
    if (size != kFirmwareImageSize) return kParserBadSize;
    if (!data || std::memcmp(data + kFirmwareTagOffset, "2DFU", 4) != 0) return kParserBadSignature;
    return 0;
}
