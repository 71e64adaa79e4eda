// Tool starts: no start ever waits at the system's error box, and the exit code is read only from a
// tool that ran to its end.
#include <gtest/gtest.h>

#include "platform/win32/win32.h"
#include "sim/Machine.h"
#include "src/HF2/hubaccess/base/ToolRun.h"
#include "tests/support/Checks.h"
#include "tests/support/TestSupport.h"

using namespace hf2test;

namespace {

// The same path is the key of the machine's override table and the file handed to the start, so
// the two must stay identical for an override to take effect.
constexpr const char* kTool = "C:\\tools\\tool.exe";

// The fields after the name are one setting, whether the machine lacks the tool, and two results
// expected of RunDriverTool. The expected start error has no field because it follows from
// started: 0 after a start, ERROR_FILE_NOT_FOUND otherwise.
struct StartCase {
    const char* name;
    bool missing;
    bool started;
    uint32_t exitCode;
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class ToolStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(ToolStart, AsksForNoErrorBox) {
    const StartCase& c = GetParam();
    auto r = RunInChild(
        [&] {
            // The 17 passed here is what the CannotStart case expects back as its exit code. The
            // tool that runs is set to end with 5, so a result of 5 can only have come from the
            // tool.
            const DriverToolRun run = RunDriverTool(kTool, "-i", nullptr, 0, 17);
            EXPECT_EQ(run.started, c.started);
            EXPECT_EQ(run.exitCode, c.exitCode);
            EXPECT_EQ(run.startError, c.started ? 0u : static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
            const auto& calls = sim::Current().tools.calls;
            ASSERT_EQ(calls.size(), 1u);
            // Compared for equality, so a further flag fails the test too. SEE_MASK_NOCLOSEPROCESS
            // makes the system hand back the process handle, without which there is no exit code
            // to read.
            EXPECT_EQ(calls[0].call.mask, static_cast<uint32_t>(SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI));
            EXPECT_FALSE(calls[0].errorBox);
            for (const auto& line : sim::Current().transcript.lines)
                EXPECT_EQ(line.find("error box"), std::string::npos) << line;
        },
        "",
        [&](sim::Machine& m) {
            // A case sets either the missing flag or the exit code, never both.
            if (c.missing)
                m.tools.overrides[kTool].missing = true;
            else
                m.tools.overrides[kTool].exitCode = 5;
        });
    HF2_EXPECT_CHILD_PASSES(r);
}

INSTANTIATE_TEST_SUITE_P(
    ToolRun, ToolStart,
    ::testing::Values(StartCase{.name = "CannotStart", .missing = true, .started = false, .exitCode = 17},
                      StartCase{.name = "RunsToItsEnd", .missing = false, .started = true, .exitCode = 5}),
    hf2test::CaseName());

// The stand-in's side: a start that fails without NO_UI is where the system shows its error box.
TEST(ToolRun, AFailedStartWithoutNoUiShowsTheErrorBox) {
    auto r = RunInChild(
        [] {
            SHELLEXECUTEINFOA info{};
            // ShellExecuteExA requires the structure's size to be filled in before the call.
            info.cbSize = sizeof info;
            info.fMask = SEE_MASK_NOCLOSEPROCESS;
            info.lpVerb = "open";
            info.lpFile = kTool;
            EXPECT_FALSE(ShellExecuteExA(&info));
            ASSERT_EQ(sim::Current().tools.calls.size(), 1u);
            EXPECT_TRUE(sim::Current().tools.calls[0].errorBox);
            // Calling back() on an empty vector is undefined, so an empty transcript has to end
            // the test here.
            ASSERT_FALSE(sim::Current().transcript.lines.empty());
            EXPECT_EQ(sim::Current().transcript.lines.back(),
                      std::string("error box: ") + kTool + " cannot be started");
        },
        "", [](sim::Machine& m) { m.tools.overrides[kTool].missing = true; });
    HF2_EXPECT_CHILD_PASSES(r);
}

}  // namespace
