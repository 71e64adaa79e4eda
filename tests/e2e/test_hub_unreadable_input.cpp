// A configuration file that is there but cannot be read, under a serial number: the command fails
// with the file error before anything is burnt, instead of burning the serial number alone over a
// configuration taken as empty. No file named, and an empty file, stay as they were.
#include <gtest/gtest.h>

#include "tests/e2e/HubCommandBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

struct UnreadableCase {
    const char* name;
    std::vector<std::string> args;
    const char* model;
    int nth;  // the ReadFile that fails: a read of v.cfg
};
void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class UnreadableConfiguration : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableConfiguration, FailsWithTheFileErrorBeforeAnythingIsBurnt) {
    const UnreadableCase& c = GetParam();
    HubCommandBench b;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    Bytes fw(0x10000, 0x5A);
    std::copy_n("2DFU", 4, fw.begin() + 0xFFFA);
    b.AddBytes("fw.bin", fw);
    b.json["faults"] = {{{"call", "ReadFile"}, {"nth", c.nth}, {"error", 31}}};
    auto r = b.Run(c.args);
    EXPECT_EQ(r.exitCode, 9) << r.out;
    EXPECT_TRUE(Contains(r.out, "Could not Read Input file v.cfg\nDevice Program Failed,error 0x0009\n")) << r.out;
    EXPECT_TRUE(Unburnt(b.Otp(c.model)));
    EXPECT_TRUE(b.Memory(std::string(c.model) + ".spi.bin").empty()) << "the flash was written";
    // Silent under the silent switches, kept in the log.
    r = b.Run([&] {
        auto args = c.args;
        args.push_back("/s2");
        return args;
    }());
    EXPECT_EQ(r.exitCode, 9);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Contains(b.Log(), "Could not Read Input file v.cfg")) << b.Log();
    EXPECT_TRUE(Unburnt(b.Otp(c.model)));
}

// The QHB31XX builder reads the file twice: for the strings it keeps, then as the old block.
INSTANTIATE_TEST_SUITE_P(E2e, UnreadableConfiguration,
                         ::testing::Values(UnreadableCase{.name = "Qhb6390",
                                                          .args = {"/p", "v.cfg", "/id", "0", "/pser", "SN6"},
                                                          .model = "qhb6398",
                                                          .nth = 1},
                                           UnreadableCase{.name = "Qhb31xxKeptStrings",
                                                          .args = {"/p", "v.cfg", "/id", "1", "/pser", "SN123456"},
                                                          .model = "qhb3198",
                                                          .nth = 1},
                                           UnreadableCase{.name = "Qhb31xxOldBlock",
                                                          .args = {"/p", "v.cfg", "/id", "1", "/pser", "SN123456"},
                                                          .model = "qhb3198",
                                                          .nth = 2},
                                           UnreadableCase{
                                               .name = "Qhb6390MergedIntoFirmware",
                                               .args = {"/pspi", "fw.bin", "/p", "v.cfg", "/pser", "SN1", "/id", "0"},
                                               .model = "qhb6398",
                                               .nth = 1}),
                         hf2test::CaseName());

TEST(UnreadableConfiguration, NoFileNamedStillGivesTheSerialAloneAndAnEmptyFileStillFails) {
    HubCommandBench b;
    auto r = b.Run({"/p", "/pser", "SN6", "/id", "0"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const Bytes otp = b.Otp("qhb6398");
    const std::string area(otp.begin(), otp.end());
    EXPECT_TRUE(Contains(area, std::string("S\0N\0"
                                           "6\0",
                                           6)));

    b.AddFile("bin/e.cfg", "");
    r = b.Run({"/p", "e.cfg", "/pser", "SN7", "/id", "1"});
    EXPECT_EQ(r.exitCode, 8) << r.out;
    EXPECT_TRUE(r.out.ends_with("Device Program Failed,error 0x0008\n")) << r.out;
    EXPECT_TRUE(Unburnt(b.Otp("qhb3198")));
}

}  // namespace
