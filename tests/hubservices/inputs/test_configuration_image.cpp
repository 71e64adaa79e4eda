// Configuration files back into string names and texts: single blocks, crafted images and dumps of
// the bench hubs' areas, with broken directory entries and with and without the default block.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "src/HF2/hubservices/inputs/ConfigurationImage.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/inputs/StringBlocks.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

using Texts = std::vector<std::string>;

// Checks how LoadConfigurationImage turns a file into string names and values, and which files it
// refuses. Load wraps each call and returns the result with the two lists. The first suite runs
// over a table of hand-made files written as w.cfg; the later tests program bench hubs, dump their
// areas and load the dumps. The global g_SsDisableBlockInOtp is checked along the way, because
// loading an 8192-byte area also compares it with the default block under DefaultBin.
struct Loaded {
    bool ok;
    Texts names, values;
};

Loaded Load(const char* path, uint32_t family = HUB_FAMILY_QHB31XX) {
    Loaded l;
    l.ok = LoadConfigurationImage(path, family, l.names, l.values);
    // Names and values are parallel lists: entry i of one belongs to entry i of the other, so this
    // holds for refused files too.
    EXPECT_EQ(l.names.size(), l.values.size());
    return l;
}

Bytes FileBytes(const std::string& path) {
    const std::string t = ReadText(path);
    return Bytes(t.begin(), t.end());
}
// Building the string from the iterator range keeps the zero bytes that area images are full of; a
// C string would end at the first one.
void WriteBytes(const std::string& path, const Bytes& b) { WriteText(path, std::string(b.begin(), b.end())); }

// Sets only the USB 2.0 manufacturer. "ABC" gives an 8-byte descriptor (2 * 3 + 2) at 0x4329, so
// the entry at 0x426D holds 01 07 00 08 43 29 and the index register 0x3013 holds 1.
const Bytes kAbc = FourStringBlock(HUB_FAMILY_QHB31XX, "ABC", "", "", "");

// An area image of this size: the blocks from offset 2, their entries from the top down.
Bytes AreaImage(size_t size, const std::vector<Bytes>& blocks) {
    Bytes image(size, 0);
    // Blocks grow upwards while 8-byte entries grow downwards: in a 2048-byte image the first
    // entry is at 2040 and the second at 2032. The caller must pick a size at which the two do not
    // meet.
    size_t at = 2, slot = size - 8;
    for (const Bytes& b : blocks) {
        std::copy(b.begin(), b.end(), image.begin() + at);
        uint8_t x = 0;
        // The entry's checksum is the XOR of all bytes of the block.
        for (uint8_t v : b) x ^= v;
        const ConfigRecordIndexEntry e =
            ConfigRecordIndexEntry::Make(x, static_cast<uint16_t>(at), static_cast<uint16_t>(b.size()));
        std::memcpy(image.data() + slot, &e, 8);
        at += b.size();
        slot -= 8;
    }
    return image;
}

struct FileCase {
    const char* name;
    std::function<void(TempDir&)> file;  // writes w.cfg
    bool ok;
    // Only the names are compared here; the BenchDump tests also check the values.
    Texts names;
    // A fragment the log has to contain, not the whole log.
    const char* log;
};
// Found by GoogleTest through the argument type, so a failing case is reported by its name.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

const FileCase kFiles[] = {
    {.name = "Missing", .file = [](TempDir&) {}, .ok = false, .names = {}, .log = "Could not Read Input file w.cfg"},
    {.name = "Empty",
     .file = [](TempDir& d) { WriteText(d.File("w.cfg"), ""); },
     .ok = false,
     .names = {},
     .log = "Invalid file size"},
    {.name = "AboveTheAreaSize",
     .file = [](TempDir& d) { WriteBytes(d.File("w.cfg"), AreaImage(8193, {})); },
     .ok = false,
     .names = {},
     .log = "Invalid file size"},
    {.name = "SingleBlock",
     .file = [](TempDir& d) { WriteBytes(d.File("w.cfg"), kAbc); },
     .ok = true,
     .names = {"manufacturer"},
     .log = ""},
    {.name = "BlockOf8191Bytes",
     .file =
         [](TempDir& d) {
             Bytes b = kAbc;
             // One byte short of the 8192-byte area size, so still expected to decode as a single
             // block. The padding repeats the end marker 0xFF and adds no strings.
             b.resize(8191, 0xFF);
             WriteBytes(d.File("w.cfg"), b);
         },
     .ok = true,
     .names = {"manufacturer"},
     .log = ""},
    {.name = "AreaWithoutEntries",
     .file = [](TempDir& d) { WriteBytes(d.File("w.cfg"), AreaImage(2048, {})); },
     .ok = false,
     .names = {},
     .log = ""},
    {.name = "EntryBeyondTheImage",
     .file =
         [](TempDir& d) {
             Bytes image = AreaImage(2048, {kAbc, kAbc});
             // 0x07F8 is 2040, which leaves 8 bytes before the end, while the block carries 15
             // data bytes alone. The load still succeeds with the string of the first entry, at
             // 2040.
             image[2040 - 8 + 4] = 0x07;  // the second entry's offset: 0x07xx + its length passes 2048
             image[2040 - 8 + 5] = 0xF8;
             WriteBytes(d.File("w.cfg"), image);
         },
     .ok = true,
     .names = {"manufacturer"},
     .log = "Record 1 : Offset and length beyond the image"},
    {.name = "TaggedSlotsDownToTheStart",
     .file =
         [](TempDir& d) {
             Bytes image(2048, 0);
             // All 256 slots carry the tag, so no untagged slot ends the directory and the walk
             // has to stop at the start of the image. Unlike the all-zero area, this one loads,
             // with no names.
             for (size_t s = 0; s < 2048; s += 8) std::memcpy(image.data() + s, "IDX\0\0\0\0\0", 8);
             WriteBytes(d.File("w.cfg"), image);
         },
     .ok = true,
     .names = {},
     .log = ""},
};

class ConfigurationFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(ConfigurationFile, DecodedOrRefused) {
    const FileCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            const Loaded l = Load("w.cfg");
            EXPECT_EQ(l.ok, c.ok);
            EXPECT_EQ(l.names, c.names);
            // None of the table's files is an 8192-byte area, so the flag has to stay 0.
            EXPECT_EQ(g_SsDisableBlockInOtp, 0);
        },
        {}, c.file);
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "Loading Configuration from Input file w.cfg")) << r.log;
    EXPECT_TRUE(Contains(r.log, c.log)) << r.log;
}

INSTANTIATE_TEST_SUITE_P(LoadConfigurationImage, ConfigurationFile, ::testing::ValuesIn(kFiles), hf2test::CaseName());

// The bench's chip-type-4 hub with two blocks: the manufacturer, then the product.
const Bytes kProduct = FourStringBlock(HUB_FAMILY_QHB31XX, "", "PQ", "", "");

class BenchDump : public ::testing::Test {
protected:
    // Runs body after dumping qhb3198 with both blocks into "area.dump"; returns the log.
    LogRun Run(const std::function<void()>& body) {
        return RunWithLog(
            [&] {
                ProgramAndDump(kQhb3198, {kAbc, kProduct}, "area.dump");
                // An ASSERT failing inside ProgramAndDump leaves only that function, so this check
                // keeps body from running on a missing or short dump.
                ASSERT_EQ(FileBytes("area.dump").size(), 8192u);
                body();
            },
            OtpBench());
    }
};

TEST_F(BenchDump, EveryBlockDecodedWithoutTheDefaultBlock) {
    // No DefaultBin directory exists here: the failed read of the default block is logged, yet the
    // load succeeds and the flag stays 0.
    auto r = Run([] {
        const Loaded l = Load("area.dump");
        EXPECT_TRUE(l.ok);
        EXPECT_EQ(l.names, (Texts{"manufacturer", "product"}));
        EXPECT_EQ(l.values, (Texts{"ABC", "PQ"}));
        EXPECT_EQ(g_SsDisableBlockInOtp, 0);
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "Could not Read Input file ")) << r.log;
    EXPECT_TRUE(Contains(r.log, "DefaultBin\\QHB31X8_SSDisable_V1.06.bin")) << r.log;
}

TEST_F(BenchDump, DefaultBlockInTheAreaSetsTheFlag) {
    // Each of the two programmed blocks serves once as the default block, so a match has to be
    // found in the second record as well as in the first.
    for (const Bytes* inArea : {&kAbc, &kProduct}) {
        auto r = Run([&] {
            std::filesystem::create_directories("DefaultBin");
            WriteBytes("DefaultBin/QHB31X8_SSDisable_V1.06.bin", *inArea);
            // Cleared first, so that the 1 below can come only from this load.
            g_SsDisableBlockInOtp = 0;
            EXPECT_TRUE(Load("area.dump").ok);
            EXPECT_EQ(g_SsDisableBlockInOtp, 1);
            // A default block the area does not hold leaves it at 0, as a block file does.
            WriteBytes("DefaultBin/QHB31X8_SSDisable_V1.06.bin", Hex("80 30 00 01 42 FF"));
            // The flag is still 1 from the load before, so the 0 shows that a load also clears it.
            EXPECT_TRUE(Load("area.dump").ok);
            EXPECT_EQ(g_SsDisableBlockInOtp, 0);
            // The same bytes as the default block, but loaded as a single block and not an area,
            // must not set the flag.
            WriteBytes("block.cfg", *inArea);
            WriteBytes("DefaultBin/QHB31X8_SSDisable_V1.06.bin", *inArea);
            EXPECT_TRUE(Load("block.cfg").ok);
            EXPECT_EQ(g_SsDisableBlockInOtp, 0);
        });
        HF2_EXPECT_CHILD_PASSES(r.child);
    }
}

TEST_F(BenchDump, BrokenChecksumSkipsOnlyThatRecord) {
    auto r = Run([] {
        Bytes dump = FileBytes("area.dump");
        // The first block starts at offset 2. Flipping one bit changes the XOR, so it no longer
        // matches the checksum in the entry.
        dump[2 + 5] ^= 0x01;  // a byte of the first block
        WriteBytes("broken.dump", dump);
        const Loaded l = Load("broken.dump");
        EXPECT_TRUE(l.ok);
        EXPECT_EQ(l.names, Texts{"product"});
        EXPECT_EQ(l.values, Texts{"PQ"});
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "Record 0 : Checksum Invalid")) << r.log;
    EXPECT_FALSE(Contains(r.log, "Record 1 : Checksum Invalid")) << r.log;
}

// This hub's area has the same 2048 bytes as one that loads, but its directory entries are five
// bytes long instead of eight, so the load fails and gives no names.
TEST(BenchDumps, FiveByteDirectoryIsNotRead) {
    auto r = RunWithLog(
        [] {
            ProgramAndDump(kQhb6396, {kAbc}, "area.dump");
            ASSERT_EQ(FileBytes("area.dump").size(), 2048u);
            const Loaded l = Load("area.dump");
            EXPECT_FALSE(l.ok);
            EXPECT_TRUE(l.names.empty());
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
}

TEST(BenchDumps, AreaOf2048BytesNeverReadsTheDefaultBlock) {
    auto r = RunWithLog(
        [] {
            ProgramAndDump(kQhb6398, {kAbc}, "area.dump");
            std::filesystem::create_directories("DefaultBin");
            // The default block is present and equals the programmed one, so the flag would be set
            // if a 2048-byte area were compared with it.
            WriteBytes("DefaultBin/QHB31X8_SSDisable_V1.06.bin", kAbc);
            const Loaded l = Load("area.dump");
            EXPECT_TRUE(l.ok);
            EXPECT_EQ(l.names, Texts{"manufacturer"});
            EXPECT_EQ(g_SsDisableBlockInOtp, 0);
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_FALSE(Contains(r.log, "DefaultBin")) << r.log;
}

}  // namespace
