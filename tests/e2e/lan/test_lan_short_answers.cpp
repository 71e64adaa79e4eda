// An answer of the driver shorter than its command's: the block beyond it keeps the bytes of the
// request (for adapter 0 the index sent reads as a success status), so the command fails with
// 0x6002 and nothing of the answer is taken.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/lan/LanFlow.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

struct ShortAnswer {
    const char* name;
    std::vector<std::string> args;
    std::string request;  // the last request of the run with this input, the one cut short
    int bytes;            // what its answer keeps
    std::string failure;  // the console line of the failed step
};
void PrintTo(const ShortAnswer& c, std::ostream* os) { *os << c.name; }

class LanShortAnswer : public ::testing::TestWithParam<ShortAnswer> {};

TEST_P(LanShortAnswer, FailsTheCommand) {
    const ShortAnswer& c = GetParam();
    LanCommandBench b;
    ASSERT_TRUE(AddGoldenAdapter(b));
    auto clean = b.Run(c.args);
    ASSERT_EQ(clean.exitCode, 0) << clean.out;
    const int nth = LastRequest(b.Transcript(), c.request);
    ASSERT_GT(nth, 0) << b.Transcript();
    for (const auto& f : std::filesystem::directory_iterator(b.Bin()))
        if (f.path().extension() == ".bin") std::filesystem::remove(f.path());

    b.json["faults"] = nlohmann::json::array({{{"call", "DeviceIoControl"}, {"nth", nth}, {"short", c.bytes}}});
    auto r = b.Run(c.args);
    EXPECT_EQ(r.exitCode, 255) << r.out;  // 0x6002
    EXPECT_NE(r.out.find(c.failure + ",error 0x6002\n"), std::string::npos) << r.out;
    for (const auto& f : std::filesystem::directory_iterator(b.Bin()))
        EXPECT_NE(f.path().extension(), ".bin") << "a dump of a short answer: " << f.path();
}

INSTANTIATE_TEST_SUITE_P(Lan, LanShortAnswer,
                         ::testing::Values(ShortAnswer{.name = "RegisterReadOfTheHeaderOnly",
                                                       .args = {"/rrl", "0x0"},
                                                       .request = "0100020008000000",
                                                       .bytes = 16,
                                                       .failure = "LAN Register read Failed"},
                                           ShortAnswer{.name = "RegisterReadShortOfTheStatus",
                                                       .args = {"/rrl", "0x0"},
                                                       .request = "0100020008000000",
                                                       .bytes = 8,
                                                       .failure = "LAN Register read Failed"},
                                           ShortAnswer{.name = "EepromDumpShortByAByte",
                                                       .args = {"/rl"},
                                                       .request = "0100020003000000",
                                                       .bytes = 16 + 511,
                                                       .failure = "EEPROM Memory Read Failed"}),
                         hf2test::CaseName());

}  // namespace
