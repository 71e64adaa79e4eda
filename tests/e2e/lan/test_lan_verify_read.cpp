// "/cvl" whose read-back fails: "Verify Failed", and the read's failure code as the exit code, so
// that a script does not take "nothing could be read" for a pass; a compare that finds differences
// keeps the command's code.
#include <gtest/gtest.h>

#include "tests/e2e/lan/LanFlow.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// The verify's read-back: the last EEPROM block read (version 0x00020001, command 3).
const std::string kEepromBlockRead = "0100020003000000";

struct ReadFailure {
    const char* name;
    std::vector<std::string> args;
    int error;     // the system error of the failed request
    int exitCode;  // the read's code as an exit status (0x6002 does not fit one: 255)
};
void PrintTo(const ReadFailure& c, std::ostream* os) { *os << c.name; }

class LanVerifyRead : public ::testing::TestWithParam<ReadFailure> {};

TEST_P(LanVerifyRead, FailedReadBackEndsWithItsCode) {
    const ReadFailure& c = GetParam();
    LanCommandBench b;
    ASSERT_TRUE(AddGoldenAdapter(b));
    auto clean = b.Run(c.args);
    ASSERT_EQ(clean.exitCode, 0) << clean.out;
    ASSERT_TRUE(clean.out.ends_with("Passed,Configuration Item:usb2vid,Expected:0x1d5c,Actual:0x1d5c\n")) << clean.out;
    const int nth = LastRequest(b.Transcript(), kEepromBlockRead);
    ASSERT_GT(nth, 0) << b.Transcript();

    b.json["faults"] = nlohmann::json::array({{{"call", "DeviceIoControl"}, {"nth", nth}, {"error", c.error}}});
    auto r = b.Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_TRUE(r.out.ends_with("Verification in progress...\nVerify Failed\n")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Lan, LanVerifyRead,
    ::testing::Values(ReadFailure{.name = "AdapterGone", .args = {"/cvl", "usb2vid:0x1D5C"}, .error = 2, .exitCode = 1},
                      ReadFailure{
                          .name = "RequestFailed", .args = {"/cvl", "usb2vid:0x1D5C"}, .error = 31, .exitCode = 255},
                      ReadFailure{.name = "AfterProgramming",
                                  .args = {"/pl", "golden.ini", "/cvl", "usb2vid:0x1D5C", "/d", "1000"},
                                  .error = 31,
                                  .exitCode = 255}),
    hf2test::CaseName());

// Values that differ from the list are reported, and the command still ends with 0.
TEST(LanVerifyRead, DifferencesKeepTheExitCode) {
    LanCommandBench b;
    ASSERT_TRUE(AddGoldenAdapter(b));
    auto r = b.Run({"/cvl", "usb2vid:0x1234"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(r.out.ends_with("Failed,Configuration Item:usb2vid,Expected:0x1234,Actual:0x1d5c\n")) << r.out;
}

}  // namespace

namespace {

// A failed request in the enumeration of "/cvl" (the probe's first read of a programmed EEPROM):
// the adapter is listed with no configuration to read, so nothing is compared. With values to
// compare that is no pass: the command ends with 1; a list that only shows values keeps 0.
struct NothingRead {
    const char* name;
    std::string list;
    int exitCode;
};
void PrintTo(const NothingRead& c, std::ostream* os) { *os << c.name; }

class LanVerifyNothingRead : public ::testing::TestWithParam<NothingRead> {};

TEST_P(LanVerifyNothingRead, EndsWithOneWhenItHadValuesToCompare) {
    const NothingRead& c = GetParam();
    LanCommandBench b;
    ASSERT_TRUE(AddGoldenAdapter(b));
    ASSERT_EQ(b.Run({"/cvl", c.list}).exitCode, 0);
    const int nth = RequestNumber(b.Transcript(), "0100020001000000", 1);  // the first EEPROM byte read
    ASSERT_GT(nth, 0) << b.Transcript();

    b.json["faults"] = nlohmann::json::array({{{"call", "DeviceIoControl"}, {"nth", nth}, {"error", 31}}});
    auto r = b.Run({"/cvl", c.list});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_TRUE(r.out.ends_with("Verification in progress...\nVerify Failed\n")) << r.out;
    EXPECT_NE(b.Log().find("EEPROM Absent and OTP is not configured"), std::string::npos) << b.Log();
}

INSTANTIATE_TEST_SUITE_P(Lan, LanVerifyNothingRead,
                         ::testing::Values(NothingRead{"Compared", "usb2vid:0x1D5C", 1},
                                           NothingRead{"OnlyShown", "usb2vid", 0}),
                         hf2test::CaseName());

}  // namespace
