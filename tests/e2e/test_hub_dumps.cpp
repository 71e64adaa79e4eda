// Hub dumps named by the second never replace each other.
#include <gtest/gtest.h>

#include "tests/e2e/HubCommandBench.h"

using namespace hf2test;

namespace {

// Three hubs dumped within one second: three files, the first under the plain name, each holding its
// own hub's area.
TEST(HubDump, DumpsOfOneSecondKeepEachOther) {
    HubCommandBench b;
    const std::vector<std::pair<std::string, std::string>> hubs = {
        {"0", "qhb6398"}, {"1", "qhb3198"}, {"4", "qhb6396"}};
    for (uint8_t k = 0; k < hubs.size(); ++k) b.AddBytes("v" + std::to_string(k) + ".cfg", VidBlock(0x1230 + k));
    for (uint8_t k = 0; k < hubs.size(); ++k) {
        ASSERT_EQ(b.Run({"/p", "v" + std::to_string(k) + ".cfg", "/id", hubs[k].first}).exitCode, 0);
        const auto r = b.Run({"/rotp", "/id", hubs[k].first});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(r.out.ends_with("Reading in progress...\nOTP Memory Read successfully\n")) << r.out;
    }
    const std::string names[] = {"Read_OTP_01_02_2024_03_04_05.dump", "Read_OTP_01_02_2024_03_04_05_1.dump",
                                 "Read_OTP_01_02_2024_03_04_05_2.dump"};
    for (uint8_t k = 0; k < hubs.size(); ++k) {
        EXPECT_EQ(b.Memory("../bin/" + names[k]), b.Otp(hubs[k].second)) << names[k];
    }
}

}  // namespace
