// An unexpected failure inside the program (the bench's "throw" at a platform call) ends the run
// through the entry's catch-all, its two lines and exit 3, wherever it strikes: never an abort
// because it passed through a destructor.
#include <gtest/gtest.h>

#include "tests/e2e/HubCommandBench.h"

using namespace hf2test;

namespace {

const std::string kCatchAll =
    "Oops... There is a problem with previous command\n\n"
    "See log for more details in the application directory\n\n";

BoundedRunResult RunWithThrow(HubCommandBench& b, const char* call, int nth, const std::vector<std::string>& args) {
    b.json["faults"] = nlohmann::json::array({{{"call", call}, {"nth", nth}, {"action", "throw"}}});
    return b.RunBounded(args, std::chrono::seconds(20));
}

// The 21st close of this command is the filter device's, which qhb3298 is reached through, closed
// after the hub was programmed.
TEST(UnexpectedFailure, InTheCloseOfTheFilterDeviceEndsThroughTheCatchAll) {
    HubCommandBench b;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    const auto r = RunWithThrow(b, "CloseHandle", 21, {"/p", "v.cfg", "/id", "3", "/iv"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_FALSE(r.signalled) << "ended by signal " << r.signal << ": " << r.out;
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_TRUE(r.out.ends_with("Device programmed successfully\n" + kCatchAll)) << r.out;
    EXPECT_EQ(r.out.find("terminate"), std::string::npos) << r.out;
}

// Every close of the same command, the filter device's among them: each ends through the catch-all.
// The sweep ends at the first close that the run does not reach.
TEST(UnexpectedFailure, InAnyCloseOfAFilterHubCommandEndsThroughTheCatchAll) {
    int reached = 0;
    for (int nth = 1; nth <= 60; ++nth) {
        HubCommandBench b;
        b.AddBytes("v.cfg", VidBlock(0x1234));
        const auto r = RunWithThrow(b, "CloseHandle", nth, {"/p", "v.cfg", "/id", "3", "/iv"});
        ASSERT_FALSE(r.timedOut) << "close " << nth;
        ASSERT_FALSE(r.signalled) << "close " << nth << " ended by signal " << r.signal << ": " << r.out;
        if (r.exitCode == 0) break;
        ++reached;
        EXPECT_EQ(r.exitCode, 3) << "close " << nth << ": " << r.out;
        EXPECT_TRUE(r.out.ends_with(kCatchAll)) << "close " << nth << ": " << r.out;
    }
    EXPECT_GE(reached, 21);
}

}  // namespace
