// "/cv" on an opened bench hub whose read-back fails: the user is told, nothing is compared.
#include <gtest/gtest.h>

#include <iostream>

#include "src/HF2/main/VerifyConfiguration.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/widgets/WidgetBench.h"

using namespace hf2test;

namespace {

TEST(VerifyConfiguration, AFailedReadBackIsVerifyFailed) {
    auto r = RunWithLog(
        [] {
            const uint8_t index = OpenBenchHub(kQhb3198);
            ASSERT_NE(index, 255);
            // The call inside the lambda lets the helper place its fault at the read of 0x3000.
            // Its result is dropped, and what it prints comes before the marker.
            ASSERT_TRUE(FailFirstReadAt(kQhb3198, 0x3000, [&] { VerifyConfiguration(index, "vid:1d5c", false); }));
            std::cout << "--armed--";
            EXPECT_FALSE(VerifyConfiguration(index, "vid:1d5c,pid:6198", false));
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    // 9 is the marker's length. Comparing all the remaining output shows that no further message
    // followed the failure.
    EXPECT_EQ(r.child.out.substr(r.child.out.find("--armed--") + 9), "Verification in progress...\nVerify Failed\n");
    // The log line ties the result to the failed read rather than to a differing value.
    EXPECT_TRUE(Contains(r.log, "VerifyWidgetValues : Failed hub index")) << r.log;
}

}  // namespace
