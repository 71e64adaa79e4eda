// The tagged directory of an area dump (8192 or 2048 bytes, as "/rotp" writes them): entries of
// ConfigRecordIndexEntry from the top of the image downward, up to the first entry without the tag.
// Each entry's offset and length are checked together against the image before its block is used.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

struct TaggedRecord {
    int number;       // from 0, in directory order
    size_t slot;      // where the entry lies
    uint16_t offset;  // of the block in the image
    uint16_t length;
    bool inImage;     // the whole block lies in the image
    bool checksumOk;  // in the image, and the entry's checksum with every block byte XORs to 0
    std::span<const uint8_t> Block(std::span<const uint8_t> image) const { return image.subspan(offset, length); }
};

// The top entry of an area dump of this size; nothing for a size that is not an area dump.
std::optional<size_t> TaggedDirectoryTop(size_t imageSize);

// Visits every tagged entry from top down; the walk never leaves the image. The number of entries.
int WalkTaggedDirectory(std::span<const uint8_t> image, size_t top,
                        const std::function<void(const TaggedRecord&)>& visit);
