#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "src/HF2/QEN1200/base/LanAdapterRecord.h"

// Pieces shared by the image builder's files.

inline void PutU16(LanConfigImage& image, size_t pos, uint32_t value) {
    image[pos] = static_cast<uint8_t>(value);
    image[pos + 1] = static_cast<uint8_t>(value >> 8);
}

inline void PutU32(LanConfigImage& image, size_t pos, uint32_t value) {
    PutU16(image, pos, value);
    PutU16(image, pos + 2, value >> 16);
}

// A second OTP configuration lies from OTP byte 0x100, so its word pointers are 128 higher.
inline int ImagePointerBase(const LanConfigImage& image) { return image[0] == kImageSignatureOtpSecond ? 128 : 0; }

// The bytes the image may fill: the memory's size. The tighter room of a second OTP configuration
// is checked when it is programmed, before anything is written.
int ImageRoom(const LanAdapterRecord& record);

// The image position of the data a pair points at, when it lies whole inside the bytes in use.
bool PairInsideImage(const LanAdapterRecord& record, int length, int pointer, int& pos);
// Why the data of the pair at pairPos do not lie whole inside the image, named as what, or empty
// when they do (pos then takes their position).
std::string PairOutside(const LanAdapterRecord& record, size_t pairPos, const std::string& what, int& pos);

// The optional blocks that a pair of the header points at.
struct ImageBlockPair {
    size_t pairPos;
    const char* what;
};
inline constexpr ImageBlockPair kOptionalBlocks[] = {{kPairWakeFilter, "wake-up frame filter block"},
                                                     {kPairLtmBelt, "LTM/BELT block"},
                                                     {kPairTestBus, "test-bus block"}};
inline int ImageLimit(const LanAdapterRecord& record) {
    return record.settings.imageLength < 0 ? 0 : std::min(record.settings.imageLength, static_cast<int>(kLanImageSize));
}

// Appends a block at imageLength and points its pair at it; false with the oversize messages when
// the memory has no room for it.
bool AppendBlock(LanAdapterRecord& record, size_t pairPos, std::span<const uint8_t> block);
