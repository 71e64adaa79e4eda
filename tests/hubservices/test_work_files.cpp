// The work files' guard: which names are the same file as an input the user named, for how long,
// and what the run holds of its own work files.
#include <gtest/gtest.h>

#include <string>

#include "src/HF2/hubservices/ServiceHelpers.h"
#include "src/HF2/hubservices/WorkFiles.h"
#include "tests/support/TestSupport.h"

using namespace hf2test;

namespace {

TEST(WorkFiles, AnInputIsKnownByEverySpellingOfItsPathForTheOperationsTime) {
    TempDir dir;
    const auto r = RunInChild(
        [] {
            const std::string work = GetWorkingDir() + "bConfig.cfg";
            EXPECT_FALSE(IsUserInputFile(work.c_str())) << "no operation under way";
            {
                UserInputFiles outer{"fw.bin"};
                {
                    UserInputFiles inner{"bConfig.cfg", nullptr};
                    for (const std::string& same : {work, std::string("BCONFIG.CFG"), std::string(".\\bConfig.cfg"),
                                                    std::string("sub/../bConfig.cfg"), std::string("C:bConfig.cfg"),
                                                    GetWorkingDir().substr(2) + "bConfig.cfg"})
                        EXPECT_TRUE(IsUserInputFile(same.c_str())) << same;
                    for (const char* other : {"bConfig.cfg.bak", "sub\\bConfig.cfg", "..\\bConfig.cfg", ""})
                        EXPECT_FALSE(IsUserInputFile(other)) << other;
                    const uint8_t block[] = {0x80, 0xFF};
                    EXPECT_EQ(WriteWorkFile(work.c_str(), block), WorkFileWrite::KeptInMemory);
                    EXPECT_FALSE(Exists("bConfig.cfg")) << "the user's file is never written over";
                }
                // The inner operation's input is no longer one; what it held stays for the outer one.
                EXPECT_FALSE(IsUserInputFile(work.c_str()));
                EXPECT_TRUE(IsUserInputFile("fw.bin"));
                ASSERT_NE(HeldWorkFile("bConfig.cfg"), nullptr);
                EXPECT_EQ(HeldWorkFile("bConfig.cfg")->size(), 2u);
                const uint8_t image[] = {1, 2, 3};
                EXPECT_EQ(WriteWorkFile((GetWorkingDir() + "bMergeFile.bin").c_str(), image), WorkFileWrite::Written);
                EXPECT_TRUE(Exists("bMergeFile.bin"));
                RemoveWorkFile("bMergeFile.bin");
                EXPECT_FALSE(Exists("bMergeFile.bin"));
            }
            // The outermost operation's end forgets what the run held: a later one reads the files.
            EXPECT_EQ(HeldWorkFile("bConfig.cfg"), nullptr);
            const uint8_t block[] = {0x80, 0xFF};
            HoldWorkFile("bConfig.cfg", block);
            EXPECT_EQ(HeldWorkFile("bConfig.cfg"), nullptr) << "nothing is held outside an operation";
        },
        dir.path());
    HF2_EXPECT_CHILD_PASSES(r);
}

}  // namespace
