// A QHB3391 hub whose firmware runs from its SPI flash has no writable OTP area: its configuration
// block goes into the flash at 0xF01E, merged into the tagged image there or into the sector that
// holds that address, with everything around it kept.
#include <gtest/gtest.h>

#include "sim/Faults.h"
#include "src/HF2/hubaccess/vsmprogram/VsmProgram.h"
#include "tests/hubaccess/VsmProgramBench.h"

using namespace hf2test;

namespace {

constexpr uint32_t kAt = kVsmPseudoOtpAddress;

// The bench's flash holds a tagged image (its last 64 KiB another pattern); with dfu the hub powers
// up in its boot loader, as the reboot before programming leaves it.
std::function<void(const std::string&)> FlashBench(bool tagged, bool dfu) {
    return [=](const std::string& dir) {
        Bytes flash = Pattern(0x20000, 3, 7);
        if (tagged) std::copy_n("2DFU", 4, flash.begin() + 0xFFFA);
        WriteBytes(dir + "/qhb3391.spi.bin", flash);
        if (!dfu) return;
        std::string json = ReadText(dir + "/bench.json");
        const std::string key = "\"road\": \"filter\", \"flash\": \"W25X10\",";
        const size_t at = json.find(key);
        ASSERT_NE(at, std::string::npos) << json;
        json.insert(at + key.size(), " \"dfu\": true,");
        WriteText(dir + "/bench.json", json);
    };
}

// Enumerates, marks the hub as running from its flash (as the reboot into the boot loader does).
uint8_t FlashHub() {
    const uint8_t hub = VsmHubIndex();
    GetHubInstance()->GetHubRecord(hub)->bFirmwareInSpi = 1;
    return hub;
}

TEST(VsmProgramPseudoOtp, ATaggedImageGetsTheBlockMergedAtF01EAndIsWrittenWhole) {
    auto run = OnVsmBench(
        [] {
            const uint8_t hub = FlashHub();
            ASSERT_TRUE(VsmModel().DfuMode());
            const Bytes old = FlashBytes(0, 0x20000);
            ASSERT_EQ(ProgramOtpOverVsm(hub, WorkFile("a.cfg").c_str()), 0);

            Bytes want(old.begin(), old.begin() + 0xFFFF);
            std::copy(kTwoEntryBlock.begin(), kTwoEntryBlock.end(), want.begin() + kAt);
            EXPECT_EQ(FlashBytes(0, 0xFFFF), want);
            EXPECT_EQ(FlashBytes(0x10000, 0x20000), Bytes(old.begin() + 0x10000, old.end())) << "beyond the image";
            EXPECT_FALSE(VsmModel().OtpChanged());

            const auto reads = SpiOpsOf(0x0B);
            ASSERT_GE(reads.size(), 2u);
            EXPECT_EQ(reads[0].address, 0xFFFAu);
            EXPECT_EQ(reads[0].dataLength, 4);
            EXPECT_EQ(FastReadsAround(0xD8).before, 4u + 0xFFFF)
                << "the tag, and the image read whole before the erase";
            EXPECT_EQ(FastReadsAround(0x02).after, 0xFFFFu) << "the image read back whole";
            const auto erases = SpiOpsOf(0xD8);
            ASSERT_EQ(erases.size(), 1u);
            EXPECT_EQ(erases[0].address, 0u);
            EXPECT_TRUE(SpiOpsOf(0xD7).empty());
            const auto pages = SpiOpsOf(0x02);
            ASSERT_EQ(pages.size(), 256u);
            EXPECT_EQ(pages.front().address, 0u);
            EXPECT_EQ(pages.back().address, 0xFF00u);
            EXPECT_EQ(pages.back().dataLength, 255);
            EXPECT_EQ(VsmModel().PostPrograms(), 1);
        },
        CfgFile(kTwoEntryBlock), {}, FlashBench(true, true));
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "Pseudo OTP Program success\n"));
}

// Without the tag only the sector of 0xF01E is rewritten, its bytes before and after the block kept.
TEST(VsmProgramPseudoOtp, WithoutTheTagTheSectorOfF01EIsRewrittenAroundTheBlock) {
    auto run = OnVsmBench(
        [] {
            const uint8_t hub = FlashHub();
            const Bytes old = FlashBytes(0, 0x20000);
            ASSERT_EQ(ProgramOtpOverVsm(hub, WorkFile("a.cfg").c_str()), 0);
            Bytes want = old;
            std::copy(kTwoEntryBlock.begin(), kTwoEntryBlock.end(), want.begin() + kAt);
            EXPECT_EQ(FlashBytes(0, 0x20000), want) << "only the block changed";

            const auto erases = SpiOpsOf(0xD7);
            ASSERT_EQ(erases.size(), 1u);
            EXPECT_EQ(erases[0].address & ~0xFFFu, 0xF000u);
            EXPECT_TRUE(SpiOpsOf(0xD8).empty());
            const auto pages = SpiOpsOf(0x02);
            ASSERT_EQ(pages.size(), 16u);
            for (const SpiOp& p : pages) {
                EXPECT_EQ(p.address % 256, 0u) << "a page program crossing a page boundary wraps";
                EXPECT_EQ(p.dataLength, 256);
            }
        },
        CfgFile(kTwoEntryBlock), {}, FlashBench(false, false));
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "Pseudo OTP Program success\n"));
}

// A flash failure is a failed programming, never "no OTP space": the device answers flash writes with
// its code 6 while the firmware runs from the flash.
TEST(VsmProgramPseudoOtp, AHubStillRunningFromItsFlashRefusesTheWriteAndNothingIsErased) {
    auto run = OnVsmBench(
        [] {
            const uint8_t hub = FlashHub();
            ASSERT_TRUE(VsmModel().RunsFromSpi());
            const Bytes old = FlashBytes(0, 0x20000);
            EXPECT_EQ(ProgramOtpOverVsm(hub, WorkFile("a.cfg").c_str()), VSMP_FAILED);
            EXPECT_EQ(FlashBytes(0, 0x20000), old);
            EXPECT_EQ(VsmModel().PostPrograms(), 0);
        },
        CfgFile(kTwoEntryBlock), {}, FlashBench(true, false));
    HF2_EXPECT_CHILD_PASSES(run.child);
    EXPECT_TRUE(Contains(run.log, "WriteStatus failed with error: -6\n"));
    EXPECT_TRUE(Contains(run.log, "Failed Program: -6\n"));
    EXPECT_FALSE(Contains(run.log, "Insufficient OTP space"));
}

// Reads of what the block is merged with fail: the programming stops before any erase.
TEST(VsmProgramPseudoOtp, AFailedReadOfTheImageStopsBeforeAnyErase) {
    struct Case {
        const char* name;
        bool tagged;
        int firstFailingRead;  // FastRead commands that succeed before the reads start failing
    };
    for (const Case c : {Case{"tag read", true, 0}, Case{"image read", true, 1}, Case{"sector head", false, 1}}) {
        auto run = OnVsmBench(
            [&] {
                const uint8_t hub = FlashHub();
                // Every try of the failing chunk fails: 3 reads of 4 transfers each.
                for (int n = c.firstFailingRead + 1; n <= c.firstFailingRead + 12; ++n)
                    sim::Current().faults.Add(sim::FailCall("vsm:spi:0b", 17, n));
                const Bytes old = FlashBytes(0, 0x20000);
                EXPECT_EQ(ProgramOtpOverVsm(hub, WorkFile("a.cfg").c_str()), VSMP_FAILED);
                EXPECT_EQ(FlashBytes(0, 0x20000), old);
                EXPECT_TRUE(SpiOpsOf(0xD8).empty());
                EXPECT_TRUE(SpiOpsOf(0xD7).empty());
                EXPECT_TRUE(SpiOpsOf(0x01).empty()) << "not even unprotected";
            },
            CfgFile(kTwoEntryBlock), {}, FlashBench(c.tagged, c.tagged));
        HF2_EXPECT_CHILD_PASSES(run.child) << c.name;
        EXPECT_TRUE(Contains(run.log, "Programming block to external ROM failed, error -17\n")) << c.name;
    }
}

}  // namespace
