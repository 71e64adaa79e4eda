// The checks of configuration blocks and firmware images: the signature, the entries walked inside
// the block and a size that must match them, and the image's size and tag.
#include <gtest/gtest.h>

#include <memory>

#include "src/HF2/hubaccess/vsmprogram/CTamboroParser.h"
#include "tests/hubaccess/VsmProgramBench.h"

using namespace hf2test;

namespace {

// The checks log what they refuse: they run in a child, so the log of this process stays empty.
void InChild(const std::function<void()>& body) { HF2_EXPECT_CHILD_PASSES(RunInChild(body)); }

// Each call creates its own parser and frees it on return, so no case can inherit state from the
// one before.
int Check(const Bytes& b) {
    std::unique_ptr<IParser> p(CreateParser());
    return p->CheckConfigBlock(b.data(), static_cast<uint32_t>(b.size()));
}

// The block is taken by value, so the shared kTwo stays intact. The offset must lie inside the
// block, as the index is not checked.
Bytes With(Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
}
Bytes Plus(Bytes b, Bytes tail) {
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// Offsets 0-3 hold the signature and offset 4 the entry count. Each entry has a 3-byte header,
// with the length's high bits at offset 6 and its low byte at offset 7 for the first one. The
// length includes the header: 3 + 5 = 8 and 3 + 1 = 4.
const Bytes kTwo = ConfigBlock({{0x11, 0x22, 0x33, 0x44, 0x55}, {0x66}});  // 5 + 8 + 4 bytes

struct BlockCase {
    const char* name;
    Bytes block;
    int result;
};

TEST(Parser, ConfigBlocksAreCheckedBySignatureAndByTheirEntries) {
    InChild([] {
        // With its header the entry is 1503 = 0x5DF bytes long, which needs the high length bits.
        Bytes big(1500, 0xAB);
        Bytes full(2048 - 5 - 3, 0x5A);  // one entry filling the 2048 bytes
        // A block shorter than the signature counts as a bad signature, not a bad size. With count
        // 1 the walk ends at byte 13 of 17; with 0x07 at offset 6 the length becomes 0x708 = 1800.
        // The entry in the 2049-byte block is 2044 long and still fits 11 bits, so only the block
        // limit refuses it.
        const BlockCase cases[] = {
            {"two entries", kTwo, 0},
            {"lower case signature", ConfigBlock({{1, 2}}, "cfgb"), 0},
            {"mixed case signature", ConfigBlock({{1, 2}}, "CfGb"), 0},
            {"no entries", ConfigBlock({}), 0},
            {"an entry of 11-bit length", ConfigBlock({big}), 0},
            {"2048 bytes", ConfigBlock({full}), 0},
            {"fourth letter X", ConfigBlock({{1}}, "CFGX"), kParserBadSignature},
            {"signature not first", Plus(Bytes{0}, ConfigBlock({{1}})), kParserBadSignature},
            {"three bytes", Bytes{'C', 'F', 'G'}, kParserBadSignature},
            {"signature only", Bytes{'C', 'F', 'G', 'B'}, kParserBadSize},
            {"a byte behind the last entry", Plus(kTwo, {0x00}), kParserBadSize},
            {"last entry cut short", Bytes(kTwo.begin(), kTwo.end() - 1), kParserBadSize},
            {"count above the entries", With(kTwo, 4, 3), kParserBadSize},
            {"count below the entries", With(kTwo, 4, 1), kParserBadSize},
            {"entry length past the block", With(kTwo, 7, 0xFF), kParserBadSize},
            {"entry length below its header", With(kTwo, 7, 2), kParserBadSize},
            {"high length bits past the block", With(kTwo, 6, 0x07), kParserBadSize},
            {"count 255 in a short block", With(ConfigBlock({{1}}), 4, 255), kParserBadSize},
            {"2049 bytes", ConfigBlock({Bytes(2048 - 5 - 3 + 1, 0x5A)}), kParserBadSize},
        };
        for (const BlockCase& c : cases) EXPECT_EQ(Check(c.block), c.result) << c.name;
    });
}

// Only the bits 10-8 of the second entry byte count: the other bits are the entry's own.
TEST(Parser, TheLengthTakesTheLowThreeBitsOfItsHighByte) {
    InChild([] {
        Bytes b = ConfigBlock({Bytes(300, 1)});  // length 303 = 0x12F
        ASSERT_EQ(b[6], 0x01);
        // 0xF9 ends in the bits 001, so the length stays 303. Taking the whole byte would give
        // 0xF92F = 63791, far past the 308-byte block.
        b[6] = 0xF9;
        EXPECT_EQ(Check(b), 0);
    });
}

TEST(Parser, ANullBlockIsRefused) {
    InChild([] {
        std::unique_ptr<IParser> p(CreateParser());
        // Both sizes are valid ones, so the null pointer alone causes the refusal.
        EXPECT_EQ(p->CheckConfigBlock(nullptr, 17), kParserBadSignature);
        EXPECT_EQ(p->CheckFirmwareImage(nullptr, kFirmwareImageSize), kParserBadSignature);
    });
}

Bytes Image(size_t size, const char* tag = "2DFU") {
    Bytes b(size, 0x00);
    // The four tag bytes take 0xFFFA to 0xFFFD, so a size of 0xFFFE is the smallest that holds
    // them.
    if (size >= 0xFFFE) std::copy(tag, tag + 4, b.begin() + 0xFFFA);
    return b;
}

TEST(Parser, FirmwareImagesAreCheckedBySizeThenByTag) {
    InChild([] {
        // The 0x10000 and 0xFFFE images carry a correct tag and still give the size error, which
        // shows that size is judged first. Unlike the block signature, the tag is case-sensitive.
        const BlockCase cases[] = {
            {"tagged image", Image(0xFFFF), 0},
            {"tag in lower case", Image(0xFFFF, "2dfu"), kParserBadSignature},
            {"no tag", Image(0xFFFF, "\xFF\xFF\xFF\xFF"), kParserBadSignature},
            {"64 KiB, tagged", Image(0x10000), kParserBadSize},
            {"one byte short", Image(0xFFFE), kParserBadSize},
            {"empty", Bytes{}, kParserBadSize},
        };
        std::unique_ptr<IParser> p(CreateParser());
        for (const BlockCase& c : cases)
            EXPECT_EQ(p->CheckFirmwareImage(c.block.data(), static_cast<uint32_t>(c.block.size())), c.result) << c.name;
    });
}

}  // namespace
