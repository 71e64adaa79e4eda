// Programming the QHB3391 hub's SPI flash through the filter driver: an image file read whole into a
// buffer that holds it, the sectors it touches erased with their bytes behind the image kept, pages
// that never cross a page boundary, and each failing flash step ending with its code.
#include <gtest/gtest.h>

#include "sim/Faults.h"
#include "src/HF2/hubaccess/vsmprogram/VsmProgram.h"
#include "tests/hubaccess/VsmProgramBench.h"

using namespace hf2test;

namespace {

// Programs the simulated hub's SPI flash and compares the result code, the flash content, the SPI
// operations and the log. A run starts from a flash filled with a known pattern and a work file
// fw.bin, so kept, erased and rewritten bytes can be told apart. The body runs in a child: it
// copies the old flash, calls ProgramSpiOverVsm and then inspects what was sent. The last test
// skips the file and calls the flash engine directly.
std::function<void(const std::string&)> OldFlash() {
    return [](const std::string& dir) { WriteBytes(dir + "/qhb3391.spi.bin", Pattern(0x20000, 5, 13)); };
}

// The returned function holds its own copy of the bytes, so a temporary may be passed in.
std::function<void(TempDir&)> ImageFile(const Bytes& b) {
    return [b](TempDir& d) { WriteBytes(d.File("fw.bin"), b); };
}

// Looks the hub up on the current simulated machine, so it belongs inside a bench body. The
// temporary string lives until the call that uses its c_str() has returned.
std::string Path() { return HubDevicePath(sim::Current(), kVsmHub); }

TEST(VsmProgramFlash, A10000ByteImageRewritesThreeSectorsAndKeepsTheBytesBehindIt) {
    // 10000 bytes end inside the third 4096-byte sector. The 12288 - 10000 = 2288 old bytes behind
    // them share that sector and would be lost in its erase unless read first.
    const Bytes image = Pattern(10000, 77, 13);
    auto run = OnVsmBench(
        [&] {
            // Copied before programming, as the comparison below needs the former content. The
            // second argument is an end offset, not a length.
            const Bytes old = FlashBytes(0, 0x20000);
            ASSERT_EQ(ProgramSpiOverVsm(Path().c_str(), WorkFile("fw.bin").c_str()), 0);
            EXPECT_EQ(FlashBytes(0, 10000), image);
            EXPECT_EQ(FlashBytes(10000, 0x20000), Bytes(old.begin() + 10000, old.end())) << "2288 bytes kept";

            const auto ops = SpiOps();
            std::vector<uint32_t> erased;
            // ops.size() stands for "not found": if the tail is never read, the order check below
            // fails.
            size_t firstErase = ops.size(), tailRead = ops.size();
            for (size_t i = 0; i < ops.size(); ++i) {
                if (ops[i].op == 0xD7) {
                    erased.push_back(ops[i].address);
                    firstErase = std::min(firstErase, i);
                }
                // Limited to the tail's range, so reads of the image area do not count.
                if (ops[i].op == 0x0B && ops[i].address >= 10000 && ops[i].address < 12288)
                    tailRead = std::min(tailRead, i);
            }
            EXPECT_EQ(erased, (std::vector<uint32_t>{0x0000, 0x1000, 0x2000}));
            EXPECT_LT(tailRead, firstErase) << "the tail is read before the first erase";
            uint32_t tail = 0;
            // Adds up the fast reads before the first erase, however many pieces they come in. The
            // exact total also shows that no bytes the image replaces are read there.
            for (size_t i = 0; i < firstErase; ++i)
                if (ops[i].op == 0x0B) tail += ops[i].dataLength;
            EXPECT_EQ(tail, 2288u);
            const auto pages = SpiOpsOf(0x02);
            // 12288 / 256 = 48: the kept tail is written back along with the image. Page 39 starts
            // at 9984 and mixes 16 image bytes with 240 old ones.
            ASSERT_EQ(pages.size(), 48u);
            for (size_t k = 0; k < pages.size(); ++k) {
                EXPECT_EQ(pages[k].address, 256 * k);
                EXPECT_EQ(pages[k].dataLength, 256);
            }
            // An image of this size is erased by sectors only, never by a whole block.
            EXPECT_TRUE(SpiOpsOf(0xD8).empty());
            EXPECT_EQ(RegisterWrites().front(), "0950 80") << "the ring oscillator kept running first";
            EXPECT_EQ(RegisterWrites().size(), 6u);
        },
        ImageFile(image), {}, OldFlash());
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "SPI programming Started"));
    EXPECT_TRUE(Contains(run.log, "SPI program success(0)\n"));
}

TEST(VsmProgramFlash, AWholeImageIsWrittenAfterOneBlockEraseIn256Pages) {
    Bytes image = Pattern(0xFFFF, 9, 13);
    // Offset 0xFFFA is where CheckFirmwareImage looks for the tag in an image of this size.
    std::copy_n("2DFU", 4, image.begin() + 0xFFFA);
    auto run = OnVsmBench(
        [&] {
            const Bytes old = FlashBytes(0, 0x20000);
            ASSERT_EQ(ProgramSpiOverVsm(Path().c_str(), WorkFile("fw.bin").c_str()), 0);
            EXPECT_EQ(FlashBytes(0, 0xFFFF), image);
            // The comparison starts behind the erased 64 KiB block. The byte at 0xFFFF lies in
            // that block but behind the image, and neither comparison covers it.
            EXPECT_EQ(FlashBytes(0x10000, 0x20000), Bytes(old.begin() + 0x10000, old.end()));
            ASSERT_EQ(SpiOpsOf(0xD8).size(), 1u);
            EXPECT_EQ(FastReadsAround(0xD8).before, 0u) << "nothing to merge: nothing read";
            EXPECT_EQ(FastReadsAround(0x02).after, 0xFFFFu) << "the image read back whole";
            const auto pages = SpiOpsOf(0x02);
            // 255 full pages and a last one of 255 bytes: 255 * 256 + 255 = 65535.
            ASSERT_EQ(pages.size(), 256u);
            EXPECT_EQ(pages.back().dataLength, 255);
        },
        ImageFile(image), {}, OldFlash());
    HF2_EXPECT_CHILD_PASSES(run.child);
}

// Image files refused before the device is reached; a file larger than the 64 KiB buffer never
// lands in it.
TEST(VsmProgramFlash, BadImageFilesAreRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        std::function<void(TempDir&)> file;
        std::vector<sim::FaultRule> faults;
        int result;
        const char* log;
    };
    // A missing file and a short read share one code and log line, while an empty file has its
    // own. Both oversized files log 65537, one more than the buffer holds, so the logged number is
    // not the real size of the 128 KiB file.
    const Case cases[] = {
        {.name = "no file", .file = {}, .faults = {}, .result = HUB_ERR_FILE, .log = "Load binary file failed 1\n"},
        {.name = "empty file",
         .file = ImageFile({}),
         .faults = {},
         .result = VSMP_EMPTY_IMAGE,
         .log = "Binary file size is 0"},
        {.name = "read short of the file",
         .file = ImageFile(Pattern(10000, 1, 13)),
         .faults = {sim::ShortCall("ReadFile", 4096)},
         .result = HUB_ERR_FILE,
         .log = "Load binary file failed 1\n"},
        {.name = "one byte above 64 KiB",
         .file = ImageFile(Pattern(0x10001, 1, 13)),
         .faults = {},
         .result = HUB_ERR_FILE_SIZE,
         .log = "Invalid file size 65537\n"},
        {.name = "128 KiB",
         .file = ImageFile(Pattern(0x20000, 1, 13)),
         .faults = {},
         .result = HUB_ERR_FILE_SIZE,
         .log = "Invalid file size 65537\n"},
    };
    for (const Case& c : cases) {
        auto run = OnVsmBench(
            [&] {
                // Added inside the body, so the faults act on this case's machine and do not carry
                // over to the next case.
                for (const auto& f : c.faults) sim::Current().faults.Add(f);
                const Bytes old = FlashBytes(0, 0x20000);
                EXPECT_EQ(ProgramSpiOverVsm(Path().c_str(), WorkFile("fw.bin").c_str()), c.result);
                // No request went to the filter driver, so the refusal came from the file alone.
                EXPECT_TRUE(VsmLines().empty());
                EXPECT_EQ(FlashBytes(0, 0x20000), old);
            },
            c.file, {}, OldFlash());
        HF2_EXPECT_CHILD_PASSES(run.child) << c.name;
        EXPECT_TRUE(Contains(run.log, c.log)) << c.name << "\n" << run.log;
    }
}

// Each failing flash step ends the programming with its code; none of them erases what it cannot
// write back.
TEST(VsmProgramFlash, FlashErrorsEndWithTheirCodes) {
    struct Case {
        const char* name;
        size_t imageSize;
        const char* opcode;  // failing SPI opcode, device code 17 every time
        int result;
        const char* log;
        // False only for the page program: by then the sectors are erased. The other steps fail
        // before any flash byte has changed.
        bool flashKept;
    };
    // The image size picks the erase: 10000 bytes go by sectors, 0xFFFF by block. A failed sector
    // erase returns VSMP_FAILED and shows -17 only in the log, whereas the other steps return the
    // device code negated.
    const Case cases[] = {
        {.name = "unprotect",
         .imageSize = 10000,
         .opcode = "vsm:spi:01",
         .result = -17,
         .log = "WriteStatus failed with error: -17\n",
         .flashKept = true},
        {.name = "sector erase",
         .imageSize = 10000,
         .opcode = "vsm:spi:d7",
         .result = VSMP_FAILED,
         .log = "Erase sector failed at address 0, error: -17",
         .flashKept = true},
        {.name = "block erase",
         .imageSize = 0xFFFF,
         .opcode = "vsm:spi:d8",
         .result = -17,
         .log = "ChipErase failed, error -17",
         .flashKept = true},
        {.name = "page program",
         .imageSize = 10000,
         .opcode = "vsm:spi:02",
         .result = -17,
         .log = "PageProgram failed at address 0\n",
         .flashKept = false},
        {.name = "tail read",
         .imageSize = 10000,
         .opcode = "vsm:spi:0b",
         .result = -17,
         .log = "Programming block to external ROM failed, error -17\n",
         .flashKept = true},
    };
    for (const Case& c : cases) {
        auto run = OnVsmBench(
            [&] {
                // The last argument 0 makes every matching call fail, so a retry cannot get past
                // the fault.
                sim::Current().faults.Add(sim::FailCall(c.opcode, 17, 0));
                const Bytes old = FlashBytes(0, 0x20000);
                EXPECT_EQ(ProgramSpiOverVsm(Path().c_str(), WorkFile("fw.bin").c_str()), c.result);
                if (c.flashKept) {
                    EXPECT_EQ(FlashBytes(0, 0x20000), old);
                }
            },
            ImageFile(Pattern(c.imageSize, 2, 13)), {}, OldFlash());
        HF2_EXPECT_CHILD_PASSES(run.child) << c.name;
        EXPECT_TRUE(Contains(run.log, c.log)) << c.name << "\n" << run.log;
        EXPECT_TRUE(Contains(run.log, "SPI program failed (")) << c.name;
    }
}

TEST(VsmProgramFlash, TheEngineRefusesMissingPiecesAndAddressesPastTheFlashSpace) {
    auto run = OnVsmBench([] {
        OpenVsm o;
        ASSERT_EQ(o.opened, 0);
        uint8_t b[16] = {};
        EXPECT_EQ(VsmFlashProgram(nullptr, 0, b, 16), VSMP_NO_OBJECT);
        EXPECT_EQ(VsmFlashProgram(&o.vsm, 0, nullptr, 16), VSMP_NO_OBJECT);
        // A length of zero is an error here, not a successful write of nothing.
        EXPECT_EQ(VsmFlashProgram(&o.vsm, 0, b, 0), VSMP_NO_OBJECT);
        // 0xFFFFF8 + 16 = 0x1000008, which is 8 bytes past the 24-bit address space. The range is
        // refused whole, not cut to the part that fits.
        EXPECT_EQ(VsmFlashProgram(&o.vsm, 0xFFFFF8, b, 16), VSMP_NO_OBJECT);
        EXPECT_EQ(VsmFlashRead(nullptr, 0, b, 16), VSMP_NO_OBJECT);
        EXPECT_EQ(VsmFlashRead(&o.vsm, 0, nullptr, 16), VSMP_NO_OBJECT);
        EXPECT_EQ(VsmFlashRead(&o.vsm, 0, b, 0), VSMP_NO_OBJECT);
        EXPECT_EQ(VsmFlashRead(&o.vsm, 0xFFFFF8, b, 16), VSMP_NO_OBJECT);
        EXPECT_EQ(OpenVsmDevice(nullptr, "x"), VSMP_NO_OBJECT);
        EXPECT_EQ(OpenVsmDevice(&o.vsm, nullptr), VSMP_NO_OBJECT);
        // Checked after all the calls: each was refused before a request was sent, and opening the
        // device sent none either.
        EXPECT_TRUE(VsmLines().empty());
    });
    HF2_EXPECT_CHILD_PASSES(run.child);
}

}  // namespace
