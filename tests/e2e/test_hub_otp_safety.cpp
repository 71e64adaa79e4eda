// What a new user can hand the program to burn on the default bench: nothing that the hub or the
// program itself would read back wrong reaches its one-time memory.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/HubCommandBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Programs file into qhb3198 (index 1), which must refuse it: exit code 255, the failure as given,
// no success line and nothing burnt.
void ExpectRefused(HubCommandBench& b, const std::string& file, const std::string& failure) {
    const RunResult r = b.Run({"/p", file, "/id", "1"});
    EXPECT_EQ(r.exitCode, 255) << r.out;
    EXPECT_TRUE(Contains(r.out, failure)) << r.out;
    EXPECT_FALSE(Contains(r.out, "Device programmed successfully")) << r.out;
    EXPECT_TRUE(Unburnt(b.Otp("qhb3198")));
}

// 100 bytes of noise, as a wrong file picked by mistake: its third byte starts a run that the
// file is too short to hold.
Bytes Noise() {
    Bytes out;
    uint32_t x = 0x2545F491;
    for (int i = 0; i < 100; ++i) {
        x = x * 1103515245u + 12345u;
        out.push_back(static_cast<uint8_t>(x >> 16));
    }
    out[0] = 0xA1;  // skips
    out[1] = 0x92;
    out[2] = 0x7E;  // a run of 126 bytes
    std::replace(out.begin(), out.end(), uint8_t{0xFF}, uint8_t{0xFE});
    return out;
}

TEST(OtpSafety, Usb3StringsOverTheirOwnTableAreRefusedBeforeAnythingIsBurnt) {
    HubCommandBench b;
    b.AddFile("bin/s.json", "{\n\"usb3manufacturer\" : \"Acme3\",\n\"usb3product\" : \"Hub3 X\"\n}\n");
    // The reason comes before the failure line, on the console as in the log.
    ExpectRefused(b, "s.json",
                  "usb3product of 6 characters at 440c does not fit the hub's USB 3 string area\n"
                  "Device Program Failed,error 0xffff\n");
    EXPECT_TRUE(Contains(b.Log(), "usb3product of 6 characters at 440c does not fit the hub's USB 3 string area"))
        << b.Log();

    // Strings that fit stay programmable on the same hub, and read back as given.
    b.AddFile("bin/s.json", "{\n\"usb3manufacturer\" : \"Acme3\"\n}\n");
    auto r = b.Run({"/p", "s.json", "/id", "1", "/cv", "usb3manufacturer:Acme3", "/d", "3000"});
    EXPECT_EQ(r.exitCode, 0) << r.out << b.Log();
    EXPECT_TRUE(r.out.ends_with("Passed,Configuration Item:usb3manufacturer,Expected:Acme3,Actual:Acme3\n")) << r.out;
}

// A string longer than its descriptor holds is refused as it is encoded, with the reason on the
// console; a silent switch hides it with the other lines, and the log keeps it.
struct RefusedString {
    const char* name;
    std::string json;
    std::string reason;
};
void PrintTo(const RefusedString& c, std::ostream* os) { *os << c.name; }

class StringRefused : public ::testing::TestWithParam<RefusedString> {};

TEST_P(StringRefused, ReasonBeforeTheFailureLine) {
    const RefusedString& c = GetParam();
    HubCommandBench b;
    b.AddFile("bin/s.json", c.json);
    ExpectRefused(b, "s.json", "Programming in progress...\n" + c.reason + "\nDevice Program Failed,error 0xffff\n");
    auto r = b.Run({"/p", "s.json", "/id", "1", "/s2"});
    EXPECT_EQ(r.exitCode, 255) << r.out;
    EXPECT_EQ(r.out, "");
    // Logged by both runs.
    const std::string log = b.Log();
    const size_t first = log.find(c.reason);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(c.reason, first + 1), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    E2e, StringRefused,
    ::testing::Values(RefusedString{"Usb3Overlong", "{\n\"usb3manufacturer\" : \"" + std::string(127, 'M') + "\"\n}\n",
                                    "string of 127 characters is longer than its descriptor holds (126)"},
                      RefusedString{"Usb2Overlong", "{\n\"product\" : \"" + std::string(127, 'P') + "\"\n}\n",
                                    "string of 127 characters is longer than its descriptor holds (126)"},
                      RefusedString{"Usb3AreaOverrun",
                                    "{\n\"usb3manufacturer\" : \"Acme3\",\n\"usb3product\" : \"Hub3 X\"\n}\n",
                                    "usb3product of 6 characters at 440c does not fit the hub's USB 3 string area"}),
    hf2test::CaseName());

struct BadBlock {
    const char* name;
    Bytes block;
    const char* parseLine;  // what "/parse" says of it
};
void PrintTo(const BadBlock& c, std::ostream* os) { *os << c.name; }

class MalformedBlock : public ::testing::TestWithParam<BadBlock> {};

TEST_P(MalformedBlock, IsRefusedOnTheWinUsbRoadAsParseReportsIt) {
    const BadBlock& c = GetParam();
    HubCommandBench b;
    b.AddBytes("bad.cfg", c.block);
    auto r = b.Run({"/parse", "bad.cfg"});
    EXPECT_TRUE(Contains(r.out, c.parseLine)) << r.out;

    ExpectRefused(b, "bad.cfg", "Device Program Failed,error 0xffff");
    EXPECT_TRUE(Contains(b.Log(), "Invalid Configuration block\n")) << b.Log();
}

INSTANTIATE_TEST_SUITE_P(
    E2e, MalformedBlock,
    ::testing::Values(BadBlock{"Noise", Noise(), "Record truncated"},
                      BadBlock{"NoEndMarker", {0x80, 0x30, 0x00, 0x02, 0x34, 0x12}, "Record has no end marker"},
                      BadBlock{"RunCutShort", {0x80, 0x30, 0x00, 0x04, 0x34, 0x12, 0xFF}, "Record truncated"}),
    hf2test::CaseName());

}  // namespace
