/*
 * Reads configuration values out of a memory image and gives them as text. read_value_by_name
 * looks up a name's offset, size, mask and kind, and extract_widget_value picks the reader for
 * that kind. Fixed fields are read at the offset itself; strings and block fields go through a
 * word pointer stored there, which PointerPosition turns into a byte position. Each reader checks
 * its range with Inside before touching the bytes, and answers no value when the range or the
 * pointer fails.
 */
#include "src/HF2/QEN1200/values/LanValueRead.h"

#include <algorithm>
#include <cstdio>

#include "src/HF2/QEN1200/values/LanValueTable.h"

namespace {

// The image position of a word pointer: not wrapped, so a block at byte 256 or later of a 512-byte
// EEPROM is read where it is.
long PointerPosition(const LanImageView& image, uint8_t pointer) { return 2L * pointer - 2L * image.pointerBase; }

bool Inside(const LanImageView& image, long pos, long size) {
    // pos is signed on purpose: with pointerBase 128, a pointer of 0x40 gives 128 - 256 = -128,
    // which is refused here rather than wrapping to a large index.
    return pos >= 0 && size >= 0 && pos + size <= static_cast<long>(image.bytes.size());
}

uint32_t Little(const LanImageView& image, long pos, long size) {
    uint32_t v = 0;
    // Stops at four bytes, the width of the result, and relies on the caller's range check. The
    // bytes 34 12 give 0x1234.
    for (long i = 0; i < size && i < 4; ++i)
        v |= static_cast<uint32_t>(image.bytes[static_cast<size_t>(pos + i)]) << (8 * i);
    return v;
}

std::string Decimal(uint32_t v) { return std::to_string(v); }
// A word with its top bit set comes out negative: 0xFFFFFFFF reads as "-1".
std::string Signed(uint32_t v) { return std::to_string(static_cast<int32_t>(v)); }

bool IsConfigFlagsWord(std::string_view name) {
    return name.size() == 17 && name.substr(0, 16) == "eepromconfigflag" && name[16] >= '0' && name[16] <= '5';
}

LanValueText ReadString(const LanImageView& image, int32_t offset) {
    if (!Inside(image, offset, 2)) return std::nullopt;
    const uint8_t length = image.bytes[static_cast<size_t>(offset)];
    // Decided before the pointer is looked at: a length below the two header bytes is an empty
    // string, which is a value, unlike the missing one returned for a zero pointer.
    if (length < 2) return std::string();
    const uint8_t pointer = image.bytes[static_cast<size_t>(offset) + 1];
    if (pointer == 0) return std::nullopt;
    const long pos = PointerPosition(image, pointer);
    if (!Inside(image, pos, 2)) return std::nullopt;
    // Characters past the bytes read are dropped, as the builder drops those past the memory's end.
    const size_t first = static_cast<size_t>(pos) + 2;
    // The length includes the two header bytes. With length 10 and pointer 0x40 at base 0, the
    // descriptor is at 128, its characters start at 130 and 8 bytes give 4 characters. The check
    // of two bytes above keeps first within the image, so the subtraction cannot wrap.
    const size_t count = std::min<size_t>(length - 2u, image.bytes.size() - first);
    return utf16_low_bytes(image.bytes.subspan(first), count);
}

LanValueText ReadBlockField(const LanImageView& image, int32_t offset, int32_t size, int32_t subOffset) {
    if (!Inside(image, offset, 1)) return std::nullopt;
    const uint8_t pointer = image.bytes[static_cast<size_t>(offset)];
    if (pointer == 0) return std::nullopt;
    // A size of 0 still reads one byte, and nothing wider than Little can return is asked for.
    const long width = std::clamp(size, 1, 4);
    // For usb2vid the pointer byte is at 0x36 and the sub-offset is 8, so a pointer of 0x20 at
    // base 0 leads to bytes 72 and 73.
    const long pos = PointerPosition(image, pointer) + subOffset;
    if (!Inside(image, pos, width)) return std::nullopt;
    const uint32_t v = Little(image, pos, width);
    return width == 1 ? Decimal(v) : Signed(v);
}

LanValueText ReadBlockWord(const LanImageView& image, int32_t offset, int32_t size, int32_t mask) {
    if (!Inside(image, offset, 1)) return std::nullopt;
    const uint8_t pointer = image.bytes[static_cast<size_t>(offset)];
    if (pointer == 0) return std::nullopt;
    const long width = std::clamp(size, 1, 4);
    const long pos = PointerPosition(image, pointer);
    if (!Inside(image, pos, width)) return std::nullopt;
    const uint32_t m = static_cast<uint32_t>(mask);
    const int shift = mask_shift(m, 32);
    // A zero mask gives a shift of 32, which is undefined for a 32-bit value, hence the test. For
    // a word of 0x81101234, the mask 0x03000000 leaves 0x01000000, and the shift by 24 gives 1.
    return Decimal(shift >= 32 ? 0 : (Little(image, pos, width) & m) >> shift);
}

LanValueText ReadFixed(const LanImageView& image, std::string_view name, int32_t offset, int32_t size, int32_t mask) {
    if (size >= 5) {
        // Of the fields wider than four bytes only the MAC address has a text form; another name
        // reads as empty text.
        if (name != "macaddr") return std::string();
        if (!Inside(image, offset, 6)) return std::nullopt;
        const uint8_t* m = image.bytes.data() + offset;
        // 17 characters and the terminating zero.
        char text[18];
        std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
        return std::string(text);
    }
    const long width = std::max(size, 1);
    if (!Inside(image, offset, width)) return std::nullopt;
    if (width == 1) {
        const uint8_t m = static_cast<uint8_t>(mask);
        const int shift = mask_shift(m);
        // With the mask 0xF0 a byte of 0xA3 gives 0xA0 >> 4 = 10. A zero mask has no lowest bit
        // and reads as 0.
        return Decimal(shift >= 8 ? 0 : (image.bytes[static_cast<size_t>(offset)] & m) >> shift);
    }
    // Wider values are read as stored: GPIOEnable keeps the image's inverted bits.
    const uint32_t v = Little(image, offset, width);
    if (IsConfigFlagsWord(name)) {
        char text[12];
        // Two digits are the minimum, not a fixed width: 5 prints as "05" and 0x12345678 in full.
        std::snprintf(text, sizeof text, "%02X", v);
        return std::string(text);
    }
    return Signed(v);
}

}  // namespace

LanValueText read_value_by_name(const LanValueMaps& maps, const LanImageView& image, std::string_view name) {
    const std::string key = std::string(kLanValueKeyPrefix) + std::string(name);
    // Looks up with find, since operator[] would add a row. An unknown name gets zeros throughout:
    // kind 0 at offset 0 with an empty mask, which reads as "0" from a non-empty image.
    const auto entry = [&key](const std::map<std::string, int32_t>& map) {
        const auto it = map.find(key);
        return it == map.end() ? 0 : it->second;
    };
    return extract_widget_value(image, name, entry(maps.LanValueOffsetMap), entry(maps.LanValueSizeMap),
                                entry(maps.LanValueMaskMap), entry(maps.LanValueKindMap));
}

int mask_shift(uint32_t mask, int width) {
    // width must not exceed 32, or the shift of 1u would be undefined. The mask 0x0C gives 2.
    for (int bit = 0; bit < width; ++bit)
        if (mask & (1u << bit)) return bit;
    return width;
}

std::string utf16_low_bytes(std::span<const uint8_t> bytes, size_t count) {
    std::string text;
    // Steps over the high byte of each unit, so characters above 0xFF lose it. An odd count still
    // takes the low byte of the last unit.
    for (size_t i = 0; i < count && i < bytes.size(); i += 2) text.push_back(static_cast<char>(bytes[i]));
    return text;
}

LanValueText extract_widget_value(const LanImageView& image, std::string_view name, int32_t offset, int32_t size,
                                  int32_t mask, int32_t kind) {
    switch (kind) {
        case LAN_VALUE_STRING:
            return ReadString(image, offset);
        case LAN_VALUE_BLOCK_FIELD:
            // For this kind the table's mask column holds the sub-offset within the block, so it
            // is passed as such.
            return ReadBlockField(image, offset, size, mask);
        case LAN_VALUE_BLOCK_WORD:
            return ReadBlockWord(image, offset, size, mask);
        case LAN_VALUE_POINTER: {
            if (!Inside(image, offset, 1)) return std::nullopt;
            const uint8_t pointer = image.bytes[static_cast<size_t>(offset)];
            // A zero pointer means that the block or string is absent, so it is not reported as
            // the number 0.
            if (pointer == 0) return std::nullopt;
            return Decimal(pointer);
        }
        case LAN_VALUE_FIXED:
        case LAN_VALUE_FLAG:
        case LAN_VALUE_PINS:
        case LAN_VALUE_NIBBLE:
            return ReadFixed(image, name, offset, size, mask);
        default:
            // An unknown kind gives empty text, not a missing value.
            return std::string();
    }
}
