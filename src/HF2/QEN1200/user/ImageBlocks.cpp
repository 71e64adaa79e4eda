/*
 * Adds the optional blocks behind the strings of a configuration image and checks that blocks
 * already in an image lie inside it. Each build function fills a small zeroed array from the ini
 * settings and passes it to AppendBlock, which copies it to the current end and records it in a
 * length and pointer pair. That end is settings.imageLength, which each block moves on, so the
 * order of calls decides the order in memory.
 */
#include <algorithm>
#include <array>

#include "src/HF2/QEN1200/user/ImageBuilder.h"
#include "src/HF2/QEN1200/user/ImageParts.h"
#include "src/HF2/QEN1200/user/InputRefusal.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

namespace {

// Lowest byte first: 0x12345678 is stored as 78 56 34 12.
void Put32(std::span<uint8_t> out, size_t pos, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) out[pos + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// The clamp keeps a memorySize from the settings from opening more than kLanImageSize bytes; a
// negative one leaves no room at all.
int ImageRoom(const LanAdapterRecord& record) {
    return std::clamp(record.settings.memorySize, 0, static_cast<int>(kLanImageSize));
}

bool PairInsideImage(const LanAdapterRecord& record, int length, int pointer, int& pos) {
    // Pointers count words, and the base is that of the image's OTP place: with base 128, pointer
    // 177 gives byte 98. A pointer below the base gives a negative pos, which is refused. pos is
    // set even when the result is false.
    pos = 2 * pointer - 2 * ImagePointerBase(record.image);
    return pos >= 0 && pos + length <= ImageLimit(record);
}

std::string PairOutside(const LanAdapterRecord& record, size_t pairPos, const std::string& what, int& pos) {
    const int length = record.image[pairPos];
    const int pointer = record.image[pairPos + 1];
    if (PairInsideImage(record, length, pointer, pos)) return {};
    return StringPrintf("The %s of the image (%d bytes at word %d) lies outside its %d bytes", what.c_str(), length,
                        pointer, ImageLimit(record));
}

bool AppendBlock(LanAdapterRecord& record, size_t pairPos, std::span<const uint8_t> block) {
    LanIniSettings& s = record.settings;
    const int at = s.imageLength;
    const int size = static_cast<int>(block.size());
    const int room = ImageRoom(record);
    // Checked before anything is written, so a refused block leaves the image, its pair and
    // imageLength unchanged.
    if (at < 0 || at + size > room) {
        RefuseInput(StringPrintf("Eeprom content (%d bytes) is larger than the actual size (%d bytes) of the EEPROM\n",
                                 at + size, room));
        if (record.chipId == kChipQen1200) WriteLog(0, "%s", "Probably you can reduce the strings sizes and try.\n");
        return false;
    }
    record.image[pairPos] = static_cast<uint8_t>(size);
    // The pointer can only name an even byte, so imageLength must be even here. At byte 200 with
    // base 0 it is 100; the blocks of 20, 24 and 4 bytes keep the end even.
    record.image[pairPos + 1] = static_cast<uint8_t>(ImagePointerBase(record.image) + at / 2);
    std::copy(block.begin(), block.end(), record.image.begin() + at);
    s.imageLength = at + size;
    return true;
}

uint16_t wake_filter_crc16(std::span<const uint8_t, kFilterPatternSize> pattern) {
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : pattern) {
        // Bits enter lowest first while the register shifts left. From 0xFFFF, a 1 bit gives
        // 0xFFFE, and a 0 bit gives 0xFFFE ^ 0x8005 = 0x7FFB.
        for (int bit = 0; bit < 8; ++bit) {
            const bool out = (crc & 0x8000) != 0;
            const bool in = ((byte >> bit) & 1) != 0;
            crc = static_cast<uint16_t>(crc << 1);
            if (out != in) crc ^= 0x8005;
        }
    }
    return crc;
}

bool build_wake_filter_block(LanAdapterRecord& record) {
    const LanIniSettings& s = record.settings;
    std::array<uint8_t, 20> block{};
    const uint16_t crc = wake_filter_crc16(s.filterPattern);
    block[0] = static_cast<uint8_t>(crc);
    block[1] = static_cast<uint8_t>(crc >> 8);
    block[2] = static_cast<uint8_t>(s.FilterPatternOffset);
    block[3] = static_cast<uint8_t>(0x80 | (s.FilterAddressType & 3));
    // One mask bit per non-zero pattern byte: byte 10 sets bit 2 of block[5]. The 16 mask bytes
    // have room for 128 positions.
    for (size_t i = 0; i < kFilterPatternSize; ++i)
        if (s.filterPattern[i] != 0) block[4 + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    return AppendBlock(record, kPairWakeFilter, block);
}

bool build_ltm_belt_block(LanAdapterRecord& record) {
    const LanIniSettings& s = record.settings;
    std::array<uint8_t, 24> block{};
    const uint32_t values[] = {s.LTMBELTIdle0,   s.LTMBELTIdle1,     s.LTMBELTActive0,
                               s.LTMBELTActive1, s.LTMBELTInActive0, s.LTMBELTInActive1};
    // The order of values is the layout of the block, so it must not be rearranged.
    for (size_t i = 0; i < std::size(values); ++i) Put32(block, 4 * i, values[i]);
    return AppendBlock(record, kPairLtmBelt, block);
}

bool build_test_bus_block(LanAdapterRecord& record) {
    std::array<uint8_t, 4> block{};
    Put32(block, 0, record.settings.CommonTestBusIn.value_or(0));
    return AppendBlock(record, kPairTestBus, block);
}
