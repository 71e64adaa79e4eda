/*
 * Tests what the log leaves in HF2.log, byte for byte in most cases. The child runs in a temporary
 * directory, sets the flags in g_CmdFlags, opens the log and writes; the outer test reads the file
 * once the child has ended. It has to wait that long because a run closes its part of the file
 * with one empty line. Further tests cover logging switched off, writing before the open, repeated
 * runs, a failing open and the clock.
 */
#include <gtest/gtest.h>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {
// The prefix of a line written at the clock start the tests set, 2024-01-02 03:04:05. Change this
// text and the SetStart calls together.
const std::string kTs = "2024-01-02 03:04:05 - ";

struct LogCase {
    const char* name;
    // 1 lets only level 0 through, 0 lets every level through: with 1, WriteLog(3, "x") leaves no
    // trace while WriteLog(0, ...) is written.
    uint8_t logLevel0Only;
    std::string existing;  // content of HF2.log before the run
    std::function<void()> writes;
    // The complete file, existing content included. A message is followed by one line end and the
    // run by one more, so a single message "r 5" ends in two.
    std::string expected;
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class LogTable : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogTable, WritesExactFile) {
    const LogCase& c = GetParam();
    TempDir dir;
    // An empty text creates no file at all, so these cases also show that the open makes a new
    // one.
    if (!c.existing.empty()) WriteText(dir.File("HF2.log"), c.existing);
    auto r = RunInChild(
        [&] {
            // Set inside the child, before the first write, because the filter is a global that
            // the log reads there.
            g_CmdFlags.logLevel0Only = c.logLevel0Only;
            OpenLogFile();
            c.writes();
        },
        dir.path(),
        [](sim::Machine& m) {
            // Fixes the time so that the prefix can be compared exactly.
            m.clock.SetStart({2024, 1, 2, 3, 4, 5, 0});
        });
    HF2_EXPECT_CHILD_PASSES(r);
    EXPECT_EQ(ReadText(dir.File("HF2.log")), c.expected);
}

// Two rows need counting. "m\n" ends in three line ends: its own, the one the log adds and the one
// that closes the run. Of 5000 characters 1999 are kept, as many as 2000 bytes hold with the
// terminating null; the line end still follows, so "next" starts on a line of its own. The last
// row passes "100%s %n" as an argument, and it must come out unchanged.
INSTANTIATE_TEST_SUITE_P(Log, LogTable,
                         ::testing::Values(LogCase{.name = "LevelFilterKeepsLevelZeroOnly",
                                                   .logLevel0Only = 1,
                                                   .existing = "",
                                                   .writes =
                                                       [] {
                                                           WriteLog(3, "x");
                                                           WriteLog(0, "r %d", 5);
                                                       },
                                                   .expected = kTs + "r 5\n\n"},
                                           LogCase{.name = "AllLevelsWithoutFilter",
                                                   .logLevel0Only = 0,
                                                   .existing = "",
                                                   .writes =
                                                       [] {
                                                           WriteLog(4, "a");
                                                           WriteLog(1, "b %s", "c");
                                                       },
                                                   .expected = kTs + "a\n" + kTs + "b c\n\n"},
                                           LogCase{.name = "AppendsAndKeepsMessageLineEnd",
                                                   .logLevel0Only = 0,
                                                   .existing = "A\n",
                                                   .writes = [] { WriteLog(1, "m\n"); },
                                                   .expected = "A\n" + kTs + "m\n\n\n"},
                                           LogCase{.name = "LongMessageIsCutAtTheBuffer",
                                                   .logLevel0Only = 0,
                                                   .existing = "",
                                                   .writes =
                                                       [] {
                                                           WriteLog(1, "%s", std::string(5000, 'a').c_str());
                                                           WriteLog(1, "next");
                                                       },
                                                   .expected = kTs + std::string(1999, 'a') + "\n" + kTs + "next\n\n"},
                                           LogCase{.name = "OutsideTextIsNeverAFormat",
                                                   .logLevel0Only = 0,
                                                   .existing = "",
                                                   .writes = [] { WriteLog(1, "%s", "100%s %n"); },
                                                   .expected = kTs + "100%s %n\n\n"}),
                         hf2test::CaseName());

TEST(Log, SwitchedOffCreatesNoFile) {
    TempDir dir;
    auto r = RunInChild(
        [] {
            // OpenLogFile is not called here, so it is the write alone that must not create the
            // file. Level 0 is used because the level filter would let it through.
            g_CmdFlags.logOff = 1;
            WriteLog(0, "never");
        },
        dir.path());
    HF2_EXPECT_CHILD_PASSES(r);
    EXPECT_FALSE(Exists(dir.File("HF2.log")));
}

TEST(Log, LinesBeforeTheOpenAreNotLost) {
    TempDir dir;
    auto r = RunInChild(
        [] {
            // Written before the open, yet it must stand in the file, and ahead of the later line.
            WriteLog(1, "early");
            OpenLogFile();
            WriteLog(0, "later");
        },
        dir.path(),
        [](sim::Machine& m) {
            m.clock.SetStart({2024, 1, 2, 3, 4, 5, 0});
        });
    HF2_EXPECT_CHILD_PASSES(r);
    EXPECT_EQ(ReadText(dir.File("HF2.log")), kTs + "early\n" + kTs + "later\n\n");
}

TEST(Log, TwoRunsAppendEachWithItsEmptyLine) {
    TempDir dir;
    // Both children share the directory made outside the loop, so the second run finds the first
    // one's file and must append to it.
    for (int run = 0; run < 2; ++run) {
        auto r = RunInChild(
            [run] {
                OpenLogFile();
                WriteLog(0, "run %d", run);
            },
            dir.path(),
            [](sim::Machine& m) {
                m.clock.SetStart({2024, 1, 2, 3, 4, 5, 0});
            });
        HF2_EXPECT_CHILD_PASSES(r);
    }
    EXPECT_EQ(ReadText(dir.File("HF2.log")), kTs + "run 0\n\n" + kTs + "run 1\n\n");
}

TEST(Log, AFileThatCannotBeOpenedSwitchesLoggingOffQuietly) {
    TempDir dir;
    auto r = RunInChild(
        [] {
            OpenLogFile();
            // After a failed open the file pointer stays null, and the write that follows must
            // cope with that: the child still has to pass.
            EXPECT_EQ(g_CmdFlags.logFile, nullptr);
            WriteLog(0, "lost");
        },
        dir.path(), [](sim::Machine& m) { m.faults.Add(sim::FailCall("fopen")); });
    HF2_EXPECT_CHILD_PASSES(r);
    EXPECT_FALSE(Exists(dir.File("HF2.log")));
}

TEST(Log, TimestampFollowsTheMachineClock) {
    auto r = RunWithLog([] {
        // Moves the simulated clock by 61000 ms, one minute and one second, so 03:04:05 becomes
        // 03:05:06 in the line below.
        Sleep(61000);
        WriteLog(0, "t");
    });
    HF2_EXPECT_CHILD_PASSES(r.child);
    EXPECT_EQ(r.log, "2024-01-02 03:05:06 - t\n\n");
}

}  // namespace
