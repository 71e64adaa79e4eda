/*
 * Converts between the five string settings and the USB string descriptors of an image. Writing
 * lays the descriptors back to back from firstByte in slot order, fills a length and word pointer
 * pair for each and ends by setting imageLength. Reading follows the pairs wherever they point.
 * StringOutside is the shared bounds check of reading and of image_pair_outside, which converts
 * nothing.
 */
#include <algorithm>
#include <array>

#include "src/HF2/QEN1200/user/ImageBuilder.h"
#include "src/HF2/QEN1200/user/ImageParts.h"
#include "src/HF2/QEN1200/user/InputRefusal.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

namespace {

struct StringSlot {
    const char* name;
    // A pointer to member lets one loop serve the five settings; slot i belongs to the pair at
    // kPairManufacturer + 2 * i.
    std::optional<std::string> LanIniSettings::*text;
};

// In the order of their pairs and their string indexes 1 to 5.
constexpr StringSlot kSlots[kStringPairCount] = {
    {"ManufacturerString", &LanIniSettings::ManufacturerString},
    {"ProductString", &LanIniSettings::ProductString},
    {"CurrentSerialNumber", &LanIniSettings::CurrentSerialNumber},
    {"ConfigurationString", &LanIniSettings::ConfigurationString},
    {"InterfaceString", &LanIniSettings::InterfaceString},
};

// A descriptor's length byte holds 2 + 2n.
constexpr size_t kMaxStringChars = 126;

// Why string i's descriptor does not lie whole inside the image (it holds at least its length and
// type bytes), or empty.
std::string StringOutside(const LanAdapterRecord& record, size_t i, int& pos) {
    const size_t pair = kPairManufacturer + 2 * i;
    const std::string what = std::string(kSlots[i].name) + " descriptor";
    std::string outside = PairOutside(record, pair, what, pos);
    // A length of 1 can lie inside the image and still lack the type byte; the callers have
    // already skipped 0, an absent string.
    if (outside.empty() && record.image[pair] < 2)
        outside = StringPrintf("The %s of the image (%d bytes at word %d) is shorter than its header", what.c_str(),
                               record.image[pair], record.image[pair + 1]);
    return outside;
}

}  // namespace

std::string image_pair_outside(const LanAdapterRecord& record) {
    int pos = 0;
    for (size_t i = 0; i < kStringPairCount; ++i) {
        if (record.image[kPairManufacturer + 2 * i] == 0) continue;
        if (std::string outside = StringOutside(record, i, pos); !outside.empty()) return outside;
    }
    for (const ImageBlockPair& b : kOptionalBlocks) {
        if (record.image[b.pairPos] == 0) continue;
        if (std::string outside = PairOutside(record, b.pairPos, b.what, pos); !outside.empty()) return outside;
    }
    return {};
}

bool write_string_descriptors(LanAdapterRecord& record, int firstByte) {
    LanIniSettings& s = record.settings;
    LanConfigImage& image = record.image;
    const int base = ImagePointerBase(image);
    const int room = ImageRoom(record);
    int pos = firstByte;
    for (size_t i = 0; i < kStringPairCount; ++i) {
        const size_t pair = kPairManufacturer + 2 * i;
        const std::optional<std::string>& text = s.*kSlots[i].text;
        // An absent text takes no room and gets a zero pair, while a present but empty one still
        // gets a two-byte descriptor.
        if (!text) {
            image[pair] = 0;
            image[pair + 1] = 0;
            continue;
        }
        // 126 characters make 254 bytes; 127 would make 256, which a byte stores as 0, the mark of
        // an absent string.
        if (text->size() > kMaxStringChars) {
            return RefuseInput(StringPrintf("%s has %zu characters, more than a string descriptor holds (%zu)\n",
                                            kSlots[i].name, text->size(), kMaxStringChars));
        }
        const int length = 2 + 2 * static_cast<int>(text->size());
        // A refusal here leaves the earlier strings written and imageLength at its old value, so a
        // caller that must keep its record passes a copy.
        if (pos + length > room) {
            RefuseInput(
                StringPrintf("Eeprom content (%d bytes) is larger than the actual size (%d bytes) of the EEPROM\n",
                             pos + length, room));
            WriteLog(0, "%s", "Probably you can reduce the strings sizes and try.\n");
            return false;
        }
        image[pair] = static_cast<uint8_t>(length);
        // The pointer counts words: position 200 gives 100, or 228 in a second OTP configuration.
        // Lengths are even, so an even firstByte keeps the halving exact.
        image[pair + 1] = static_cast<uint8_t>(base + pos / 2);
        const size_t at = static_cast<size_t>(pos);
        image[at] = static_cast<uint8_t>(length);
        // 3 is the USB descriptor type for strings; the characters follow as UTF-16, low byte
        // first.
        image[at + 1] = 3;
        for (size_t k = 0; k < text->size(); ++k) {
            // Zero-extended: a byte of 0x80 or more is its own code point, never U+FFxx.
            image[at + 2 + 2 * k] = static_cast<uint8_t>((*text)[k]);
            image[at + 3 + 2 * k] = 0;
        }
        pos += length;
    }
    s.imageLength = pos;
    return true;
}

bool read_string_descriptors(LanAdapterRecord& record) {
    LanIniSettings& s = record.settings;
    const LanConfigImage& image = record.image;
    // Collected apart from the settings, so that a refusal at a later string leaves them
    // untouched.
    std::array<std::optional<std::string>, kStringPairCount> texts;
    for (size_t i = 0; i < kStringPairCount; ++i) {
        const int length = image[kPairManufacturer + 2 * i];
        if (length == 0) continue;
        int pos = 0;
        if (const std::string outside = StringOutside(record, i, pos); !outside.empty())
            return RefuseInput(outside + "\n");
        std::string text;
        // Length 10 gives 4 characters after the two header bytes; StringOutside has ruled out
        // lengths below 2 and data beyond the image.
        for (int k = 0; k < length / 2 - 1; ++k) {
            const size_t at = static_cast<size_t>(pos + 2 + 2 * k);
            // Rewriting keeps one byte per character: a wider one would be lost.
            if (image[at + 1] != 0) {
                return RefuseInput(StringPrintf(
                    "The %s of the image holds a character beyond one byte and cannot be rewritten\n", kSlots[i].name));
            }
            text.push_back(static_cast<char>(image[at]));
        }
        texts[i] = std::move(text);
    }
    // A string absent from the image clears its setting too, whatever the setting held before.
    for (size_t i = 0; i < kStringPairCount; ++i) s.*kSlots[i].text = std::move(texts[i]);
    return true;
}
