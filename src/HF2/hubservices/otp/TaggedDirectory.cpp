/*
 * Finds the blocks listed in an area dump by stepping down from the top entry and passing each one
 * to the callback with its bounds and checksum results. An entry whose block runs past the image
 * is still visited and counted, but its checksum is not computed.
 */
#include "src/HF2/hubservices/otp/TaggedDirectory.h"

#include <cstring>

#include "src/HF2/hubservices/otp/OtpArea.h"

std::optional<size_t> TaggedDirectoryTop(size_t imageSize) {
    if (imageSize == 8192 || imageSize == 2048) return imageSize - sizeof(ConfigRecordIndexEntry);
    return std::nullopt;
}

int WalkTaggedDirectory(std::span<const uint8_t> image, size_t top,
                        const std::function<void(const TaggedRecord&)>& visit) {
    constexpr size_t kEntry = sizeof(ConfigRecordIndexEntry);
    int number = 0;
    // Slots go down in steps of one entry; the lowest possible one is at offset 0.
    for (size_t slot = top; slot + kEntry <= image.size(); slot -= kEntry) {
        ConfigRecordIndexEntry e;
        std::memcpy(&e, image.data() + slot, kEntry);
        if (!e.HasTag()) break;
        TaggedRecord r{number, slot, e.Offset(), e.Length(), false, false};
        r.inImage = static_cast<size_t>(r.offset) + r.length <= image.size();
        if (r.inImage) {
            uint8_t x = e.checksum;
            for (uint8_t b : r.Block(image)) x ^= b;
            r.checksumOk = x == 0;
        }
        visit(r);
        ++number;
        // slot is unsigned: going below 0 would wrap, and the loop test could then pass again.
        if (slot < kEntry) break;
    }
    return number;
}
