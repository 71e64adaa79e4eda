// Hub command lines refused or decided by their options, before or while a hub is chosen: each
// line's exit code and every line it prints, and no request reaching a hub when it is refused.
#include <gtest/gtest.h>

#include "tests/e2e/E2eTexts.h"
#include "tests/e2e/HubCommandBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

const std::string kQhb6398 = "\"VID\":\"1D5C\",\"PID\":\"6398\",\"DID\":\"0100\"";

struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    std::vector<std::string> keep = {"all"};  // the hubs the bench keeps
};
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class HubOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(HubOptions, ExitCodeAndLines) {
    const OptionCase& c = GetParam();
    HubCommandBench b;
    if (c.keep != std::vector<std::string>{"all"}) b.KeepOnly(c.keep);
    b.AddBytes("v.cfg", VidBlock(0x1234));
    b.AddBytes("v.cfg.txt", VidBlock(0x1234));
    b.AddFile("bin/dir.cfg/v.cfg");
    auto r = b.Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_EQ(r.out, c.out);
    // Nothing refused before the hub list has asked a hub anything.
    if (c.out.rfind(kWaiting, 0) != 0) {
        EXPECT_EQ(b.Transcript().find("ctl "), std::string::npos) << b.Transcript();
    }
}

const std::string kLong(256, 'S');

INSTANTIATE_TEST_SUITE_P(
    E2e, HubOptions,
    ::testing::Values(
        OptionCase{.name = "IndexTen",
                   .args = {"/p", "v.cfg", "/id", "10"},
                   .exitCode = 2,
                   .out = "HubID More than 10 is invalid\n"},
        OptionCase{.name = "IndexNegative",
                   .args = {"/p", "v.cfg", "/id", "-1"},
                   .exitCode = 2,
                   .out = "HubID More than 10 is invalid\n"},
        OptionCase{.name = "IndexBeyondInt",
                   .args = {"/p", "v.cfg", "/id", "4294967296"},
                   .exitCode = 2,
                   .out = "Invalid arguments\n"},
        OptionCase{.name = "IndexWithoutDigitsIsHubZero",
                   .args = {"/cv", "vid", "/id", "x"},
                   .exitCode = 0,
                   .out = kWaiting + "New device detected - " + kQhb6398 +
                          "\nVerification in progress...\nConfiguration Item:vid,Value:0x1d5c\n"},
        OptionCase{.name = "IndexLast", .args = {"/p", "v.cfg", "/id"}, .exitCode = 2, .out = "Invalid arguments\n"},
        OptionCase{.name = "DelayLast", .args = {"/p", "v.cfg", "/d"}, .exitCode = 2, .out = "Invalid arguments\n"},
        // A negative delay ends the wait for hubs before it starts.
        OptionCase{.name = "DelayNegative",
                   .args = {"/p", "v.cfg", "/d", "-1", "/id", "1"},
                   .exitCode = 18,
                   .out = kWaiting + "Zero Hubs found\n"},
        OptionCase{.name = "DelayBeyondInt",
                   .args = {"/p", "v.cfg", "/d", "2147483648"},
                   .exitCode = 2,
                   .out = "Invalid arguments\n"},
        OptionCase{
            .name = "DevicePathLast", .args = {"/p", "v.cfg", "/devpath"}, .exitCode = 2, .out = "Invalid arguments\n"},
        OptionCase{
            .name = "VerifyItemsLast", .args = {"/p", "v.cfg", "/cv"}, .exitCode = 2, .out = "Invalid arguments\n"},
        OptionCase{.name = "SerialLast", .args = {"/p", "v.cfg", "/pser"}, .exitCode = 2, .out = "Invalid arguments\n"},
        OptionCase{.name = "MissingFile",
                   .args = {"/p", "missing.cfg", "/id", "1"},
                   .exitCode = 2,
                   .out = "Could not open Input file missing.cfg, Error : 0x1000\n"},
        // The system opens no folder as a file.
        OptionCase{.name = "FolderForFile",
                   .args = {"/p", "dir.cfg", "/id", "1"},
                   .exitCode = 2,
                   .out = "Could not open Input file dir.cfg, Error : 0x1000\n"},
        OptionCase{
            .name = "SingleWithBatch", .args = {"/p", "/bp", "v.cfg"}, .exitCode = 2, .out = "Invalid arguments\n"},
        OptionCase{
            .name = "BatchWithSpi", .args = {"/bp", "v.cfg", "/pspi"}, .exitCode = 2, .out = "Invalid arguments\n"},
        OptionCase{.name = "BatchSerialWithoutMaximumShownEvenSilent",
                   .args = {"/bp", "v.cfg", "/pser", "/alpha_prefix", "SN", "/start_val", "5", "/inc_val", "2", "/s0"},
                   .exitCode = 2,
                   .out = "Invalid arguments\n"},
        OptionCase{.name = "BatchValueLast",
                   .args = {"/bp", "v.cfg", "/pser", "x", "/max_val"},
                   .exitCode = 2,
                   .out = "Invalid arguments\n"},
        OptionCase{.name = "BatchPrefixOf256",
                   .args = {"/bp", "v.cfg", "/pser", "x", "/alpha_prefix", kLong, "/start_val", "1", "/inc_val", "1",
                            "/max_val", "2"},
                   .exitCode = 2,
                   .out = "Invalid arguments\n"},
        OptionCase{.name = "BatchStartBeyondInt",
                   .args = {"/bp", "v.cfg", "/pser", "x", "/alpha_prefix", "SN", "/start_val", "99999999999",
                            "/inc_val", "1", "/max_val", "2"},
                   .exitCode = 2,
                   .out = "Invalid arguments\n"},
        OptionCase{.name = "IndexWithDevicePath",
                   .args = {"/cv", "vid", "/devpath", "1D5C/6198/1-3", "/id", "1"},
                   .exitCode = 2,
                   .out = "Both Index and port chain method cannot be used together\n"},
        OptionCase{.name = "VerifyOffWithOtpRead",
                   .args = {"/rotp", "/cv", "vid", "/id", "1"},
                   .exitCode = 0,
                   .out = kWaiting + "New device detected - " + kQhb3198 +
                          "\nReading in progress...\nOTP Memory Read successfully\n"},
        OptionCase{.name = "ConfigNameWithAnotherType",
                   .args = {"/p", "v.cfg.txt"},
                   .exitCode = 2,
                   .out = kWaiting +
                          "Programming in progress...\nInput File type is not supported. Supported File type is "
                          "either .cfg or .json\n",
                   .keep = {"qhb3198"}},
        OptionCase{.name = "SeveralHubsWithoutIndex",
                   .args = {"/p", "v.cfg"},
                   .exitCode = 18,
                   .out = kWaiting + "Detected more than one hub. Need index of programmable hub\n"},
        OptionCase{.name = "IndexBeyondTheOnlyHub",
                   .args = {"/p", "v.cfg", "/id", "1"},
                   .exitCode = 18,
                   .out = kWaiting + "Invalid hub index\n",
                   .keep = {"qhb3198"}},
        OptionCase{.name = "NoHub",
                   .args = {"/p", "v.cfg", "/id", "1"},
                   .exitCode = 18,
                   .out = kWaiting + "Zero Hubs found\n",
                   .keep = {}}),
    hf2test::CaseName());

}  // namespace
