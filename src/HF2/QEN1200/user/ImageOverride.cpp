/*
 * Edits a finished image: it sets the MAC address bytes and overwrites, resizes or removes the
 * serial-number string. override_serial_mac picks the chip's positions, checks the image length
 * and lets OverrideInto work on a copy of the record, which replaces the record only on success. A
 * serial of the old length is written over the old characters. Another length goes through the
 * settings: the strings are read back, the blocks behind them copied out, the strings written
 * again and the blocks appended.
 */
#include <algorithm>
#include <new>
#include <vector>

#include "src/HF2/QEN1200/user/ImageBuilder.h"
#include "src/HF2/QEN1200/user/ImageParts.h"
#include "src/HF2/QEN1200/user/InputRefusal.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

namespace {

// Where a chip's layout keeps what an override edits.
struct OverridePositions {
    // Image bytes cleared when the serial is removed. The second layout uses one entry and pads
    // with 0; looping only to serialIndexCount keeps byte 0, the signature, from being cleared.
    size_t serialIndexes[2];
    size_t serialIndexCount;
    int firstString;
};

const OverridePositions* PositionsOf(uint16_t chipId) {
    static const OverridePositions kUsb3{{136, 172}, 2, kFirstStringUsb3};
    static const OverridePositions kUsb2{{126, 0}, 1, kFirstStringUsb2};
    if (chipId == kChipQen1200) return &kUsb3;
    if (chipId == kChipQen1230) return &kUsb2;
    return nullptr;
}

bool Fail(LanAdapterRecord& record, uint32_t code) {
    record.lastError = code;
    return false;
}

// The image position of a pair's data, when the pair lies whole inside the image.
bool LocatePair(const LanAdapterRecord& record, size_t pairPos, const char* what, int& pos) {
    const std::string outside = PairOutside(record, pairPos, what, pos);
    return outside.empty() || RefuseInput(outside + "\n");
}

struct MovedBlock {
    size_t pairPos;
    std::vector<uint8_t> bytes;
};

// The optional blocks behind the strings, copied so that they can follow the rewritten strings.
bool TakeBlocks(const LanAdapterRecord& record, int firstString, std::vector<MovedBlock>& moved) {
    for (const ImageBlockPair& b : kOptionalBlocks) {
        const int length = record.image[b.pairPos];
        if (length == 0) continue;
        int pos = 0;
        if (!LocatePair(record, b.pairPos, b.what, pos)) return false;
        if (pos + length <= firstString) continue;  // before the strings: not touched
        // A block that starts below firstString and ends above it would lose its tail to the
        // rewritten strings.
        if (pos < firstString) {
            return RefuseInput(StringPrintf("The %s of the image overlaps its strings\n", b.what));
        }
        moved.push_back(
            {b.pairPos, std::vector<uint8_t>(record.image.begin() + pos, record.image.begin() + pos + length)});
    }
    return true;
}

}  // namespace

namespace {

bool OverrideInto(LanAdapterRecord& record, const OverridePositions& at, const std::optional<MacAddress>& mac,
                  const std::optional<std::string>& serial) {
    LanIniSettings& s = record.settings;
    LanConfigImage& image = record.image;
    if (mac)
        for (size_t i = 0; i < mac->size(); ++i) image[1 + i] = (*mac)[i];

    if (!serial) {
        // A zero length marks the string as absent. Its bytes stay in place, so nothing behind
        // them moves and imageLength holds.
        image[kPairSerial] = 0;
        image[kPairSerial + 1] = 0;
        for (size_t i = 0; i < at.serialIndexCount; ++i) image[at.serialIndexes[i]] = 0;
        s.CurrentSerialNumber.reset();
        return true;
    }

    const int length = image[kPairSerial];
    // Length 26 gives 12 characters, so a serial of 12 fits exactly and the pair, length and type
    // bytes stay valid. Length 0 means no string and would give -1.
    if (length != 0 && static_cast<size_t>(length / 2 - 1) == serial->size()) {
        int pos = 0;
        if (!LocatePair(record, kPairSerial, "serial-number string", pos)) return Fail(record, QEN1200_ERROR_FAIL);
        for (size_t k = 0; k < serial->size(); ++k) {
            image[static_cast<size_t>(pos) + 2 + 2 * k] = static_cast<uint8_t>((*serial)[k]);
            image[static_cast<size_t>(pos) + 3 + 2 * k] = 0;
        }
        s.CurrentSerialNumber = *serial;
        return true;
    }

    // A new length: every string is written again, and the blocks behind them move along.
    std::vector<MovedBlock> moved;
    // Both steps come before the first write: reading back replaces CurrentSerialNumber with the
    // image's old one, and the new strings may run over the place of the blocks.
    if (!read_string_descriptors(record) || !TakeBlocks(record, at.firstString, moved))
        return Fail(record, QEN1200_ERROR_FAIL);
    s.CurrentSerialNumber = *serial;
    if (!write_string_descriptors(record, at.firstString)) return Fail(record, QEN1200_ERROR_FAIL);
    // write_string_descriptors has set imageLength to the end of the strings, which is where
    // AppendBlock continues.
    for (const MovedBlock& b : moved)
        if (!AppendBlock(record, b.pairPos, b.bytes)) return Fail(record, QEN1200_ERROR_FAIL);
    return true;
}

}  // namespace

bool override_serial_mac(const std::optional<MacAddress>& mac, LanAdapterRecord& record,
                         const std::optional<std::string>& serial) {
    const OverridePositions* at = PositionsOf(record.chipId);
    if (!at) {
        RefuseInput(
            StringPrintf("Serial number and MAC address cannot be put into an image of chip 0x%04X\n", record.chipId));
        return Fail(record, QEN1200_ERROR_FAIL);
    }
    if (record.settings.imageLength < at->firstString) {
        RefuseInput(StringPrintf("The image (%d bytes) is shorter than its descriptors (%d bytes)\n",
                                 record.settings.imageLength, at->firstString));
        return Fail(record, QEN1200_ERROR_FAIL);
    }
    // Edited on a copy: a refused override leaves the image and the settings as they were.
    std::optional<LanAdapterRecord> edit;
    try {
        edit.emplace(record);
    } catch (const std::bad_alloc&) {
        WriteLog(0, "No enough memory");
        return Fail(record, QEN1200_ERROR_DEVICE_NOT_FOUND);
    }
    // The copy is dropped on failure, so its error code is carried over to the caller's record.
    if (!OverrideInto(*edit, *at, mac, serial)) return Fail(record, edit->lastError);
    record = std::move(*edit);
    return true;
}
