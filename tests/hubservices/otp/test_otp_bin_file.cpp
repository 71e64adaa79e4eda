/*
 * Encodes one small block with OtpBinWriter, has CreateOtpBinFile store it and checks the return
 * value, the bytes on disk and the log text. The encoding runs in a child process, whose own
 * assertions reach the parent through HF2_EXPECT_CHILD_PASSES. A block is built in a fixed order:
 * edits first, then FinishConfigBlock, then the file. The failing runs cover an empty writer, a
 * path that cannot be created and a short write.
 */
#include <gtest/gtest.h>

#include "src/HF2/hubservices/ServiceHelpers.h"
#include "src/HF2/hubservices/otp/OtpBinWriter.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/BlockCodec.h"

using namespace hf2test;

namespace {

// Leaves the block open, so the caller still has to call FinishConfigBlock. The order of the edits
// decides the bytes: 0x3000 and 0x3001 share a run, the two edits of 0x3006 cannot because their
// modes differ.
void AddWorkedExample(OtpBinWriter& w) {
    w.AddConfigByte(0x3000, OTP_MODE_WRITE, 0x12);
    w.AddConfigByte(0x3001, OTP_MODE_WRITE, 0x34);
    w.AddConfigByte(0x3006, OTP_MODE_SET_BITS, 0x80);
    w.AddConfigByte(0x3006, OTP_MODE_CLEAR_BITS, 0x01);
}

// 80 30 00 sets the address, 02 heads two data bytes, 84 skips 0x3002 to 0x3005, FE 01 and FE 02
// switch the mode, the second 80 record goes back to 0x3006 and FF ends the block.
const char kWorked[] = "80 30 00 02 12 34 84 FE 01 01 80 80 30 06 FE 02 01 01 FF";

// The callers name the file in Windows form under the working directory.
TEST(BlockFile, ReplacesALargerFileWithExactlyTheBlock) {
    const LogRun r = RunWithLog(
        [] {
            OtpBinWriter w;
            AddWorkedExample(w);
            ASSERT_TRUE(w.FinishConfigBlock());
            const std::string path = GetWorkingDir() + "bConfig.cfg";
            EXPECT_TRUE(w.CreateOtpBinFile(path.c_str()));
            // The full path is known only inside the child, so it goes out through stdout for the
            // log checks below.
            std::printf("%s", path.c_str());
        },
        {}, [](TempDir& d) { WriteText(d.File("bConfig.cfg"), std::string(1024, 'x')); });
    HF2_EXPECT_CHILD_PASSES(r.child);
    const std::string path = r.child.out;
    EXPECT_TRUE(Contains(r.log, "Created the file : " + path + "\n")) << r.log;
    EXPECT_TRUE(Contains(r.log, "WriteBinfile : Success, Data has written to the file " + path + "\n")) << r.log;
    EXPECT_TRUE(Contains(r.log, "CreateOtpBinFile   created the file : " + path + "\n")) << r.log;
}

TEST(BlockFile, WrittenBytes) {
    TempDir dir;
    const auto r = RunInChild(
        [] {
            OtpBinWriter w;
            AddWorkedExample(w);
            ASSERT_TRUE(w.FinishConfigBlock());
            ASSERT_TRUE(w.CreateOtpBinFile("bConfig.cfg"));
        },
        dir.path());
    HF2_EXPECT_CHILD_PASSES(r);
    const std::string text = ReadText(dir.File("bConfig.cfg"));
    EXPECT_EQ(ToHex(Bytes(text.begin(), text.end())), kWorked);
}

TEST(BlockFile, NothingEncodedWritesNoFile) {
    const LogRun r = RunWithLog([] {
        OtpBinWriter w;
        // With no edits the data offset is 0, and the call gives up before it creates anything.
        EXPECT_FALSE(w.CreateOtpBinFile("bConfig.cfg"));
        EXPECT_FALSE(Exists("bConfig.cfg"));
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "CreateOtpBinFile !m_pBinConfig || !m_wDataOffset condition fail\n")) << r.log;
}

TEST(BlockFile, UncreatableFileFails) {
    const LogRun r = RunWithLog([] {
        OtpBinWriter w;
        AddWorkedExample(w);
        ASSERT_TRUE(w.FinishConfigBlock());
        EXPECT_FALSE(w.CreateOtpBinFile("nodir\\bConfig.cfg"));
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "Could not create the file : nodir\\bConfig.cfg for error:")) << r.log;
    EXPECT_TRUE(Contains(r.log, "CreateOtpBinFile   closing handle for the  file : nodir\\bConfig.cfg\n")) << r.log;
    EXPECT_FALSE(Contains(r.log, "created the file")) << r.log;
}

// A short write that the call reports as success must not pass for a written block.
TEST(BlockFile, ShortWriteFails) {
    const LogRun r = RunWithLog(
        [] {
            OtpBinWriter w;
            AddWorkedExample(w);
            ASSERT_TRUE(w.FinishConfigBlock());
            // The count written has to be compared with the block length, as the result of
            // WriteFile alone would pass here.
            EXPECT_FALSE(w.CreateOtpBinFile("bConfig.cfg"));
        },
        [](sim::Machine& m) { m.faults.Add(sim::ShortCall("WriteFile", 5)); });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_TRUE(Contains(r.log, "WriteBinfile : Failed, Data has not written to the file bConfig.cfg\n")) << r.log;
    EXPECT_TRUE(Contains(r.log, "CreateOtpBinFile   closing handle for the  file : bConfig.cfg\n")) << r.log;
}

}  // namespace
