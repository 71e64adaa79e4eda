// The program on benches: boot from the embedded default, refuse an unusable bench.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TestSupport.h"

using namespace hf2test;

namespace {

TEST(BenchBoot, DefaultBenchIsCreatedInTheWorkingDirectory) {
    TempDir work;
    auto r = RunHf2main({"/nosuchcommand"}, work.path(), "");
    EXPECT_EQ(r.exitCode, 18);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Exists(work.File("hf2bench/bench.json")));
    EXPECT_TRUE(Exists(work.File("hf2bench/transcript.txt")));
}

TEST(BenchBoot, UnusableBenchStopsBeforeAnyCommandAndNamesTheFile) {
    TempDir work, bench;
    WriteText(bench.File("bench.json"), "{ not json");
    auto r = RunHf2main({"/version"}, work.path(), bench.path());
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(bench.File("bench.json")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is not valid JSON"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(work.File("HF2.log")));
    EXPECT_EQ(ReadText(bench.File("bench.json")), "{ not json");
}

TEST(BenchBoot, MissingBenchDirectoryIsNamed) {
    TempDir work;
    auto r = RunHf2main({"/l"}, work.path(), work.File("absent"));
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find(work.File("absent/bench.json") + ": cannot be read"), std::string::npos) << r.err;
}

// A bench whose files cannot be written back: the run's device memories and transcript are lost,
// so it fails whatever the command answered, and leaves no temporary file in the bench.
TEST(BenchBoot, BenchThatCannotBeSavedFailsTheRunAndLeavesNoTemporaryFile) {
    TempDir work;
    ASSERT_EQ(RunHf2main({"/version"}, work.path(), "").exitCode, 0);
    // The transcript's place is taken by a folder: the new transcript cannot be renamed into it.
    const std::filesystem::path transcript = work.File("hf2bench/transcript.txt");
    std::filesystem::remove(transcript);
    std::filesystem::create_directories(transcript / "held");
    auto r = RunHf2main({"/version"}, work.path(), "");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("the bench could not be saved"), std::string::npos) << r.err;
    for (const auto& e : std::filesystem::directory_iterator(work.File("hf2bench")))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

}  // namespace
