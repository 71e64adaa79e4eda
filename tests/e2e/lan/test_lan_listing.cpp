// "/le" and adapter finding: the adapters listed in index order, and the reason when there is none.
#include <gtest/gtest.h>

#include "tests/QEN1200/user/IniFixture.h"
#include "tests/e2e/lan/LanCommandBench.h"

using namespace hf2test;

namespace {

// Checks what the listing prints, logs and returns with no adapter and with two. Each test builds
// its own bench, puts adapters and the console mode into it, and only then calls Run, which takes
// them as they stand. Terminal mode brings the colour codes into the expected text.
const std::string kGreen = "\x1b[0;92m";

TEST(LanListing, NoDriverRunningIsNoControlDevice) {
    LanCommandBench b;
    b.json["console"]["mode"] = "terminal";
    auto r = b.Run({"/le"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "\nNo QEN12XX Ethernet Bridging Devices Found\n\n" + kRed +
                         "CreateFile failed!  Device Not Found\n\n" + kReset);
    EXPECT_NE(b.Log().find("get_qen1200_devices(): Failed, Error : 0x0001\n"), std::string::npos) << b.Log();
}

// Without terminal mode the same two messages carry no colour codes, and a waiting line comes
// first. The exit code is 18 here, against 1 for the listing.
TEST(LanListing, EveryOtherCommandEndsWithEighteenWithoutAdapter) {
    LanCommandBench b;
    auto r = b.Run({"/rl", "/id", "0"});
    EXPECT_EQ(r.exitCode, 18) << r.err;
    EXPECT_EQ(r.out,
              "Waiting for device arrival...\n\nNo QEN12XX Ethernet Bridging Devices Found\n\n"
              "CreateFile failed!  Device Not Found\n\n");
}

TEST(LanListing, SilentListingWritesNothing) {
    LanCommandBench b;
    b.json["console"]["mode"] = "terminal";
    auto r = b.Run({"/le", "/s0"});
    // Silence covers the console only: the exit code still reports the missing adapter.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
}

TEST(LanListing, TwoAdaptersInIndexOrderInGreen) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    b.AddAdapter("qen_b");
    b.json["console"]["mode"] = "terminal";
    auto r = b.Run({"/le"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const size_t head = r.out.find("\nList of Connected QEN12XX Ethernet Bridging Devices\n\n");
    ASSERT_EQ(head, 0u) << r.out;
    const size_t first = r.out.find("|->" + kGreen + "\"Index\":\"0\",\"VID\":\"1D5C\",\"PID\":\"1200\",\"Mac\":\"");
    const size_t second = r.out.find("|->" + kGreen + "\"Index\":\"1\",\"VID\":\"1D5C\",\"PID\":\"1200\",\"Mac\":\"");
    // npos is the largest size_t, so a missing second adapter would still pass the order check
    // below; these two checks rule that out.
    EXPECT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(second, std::string::npos) << r.out;
    EXPECT_LT(first, second);
    EXPECT_NE(b.Log().find("TlvnLANCloseAll : Success"), std::string::npos) << b.Log();
}

}  // namespace
