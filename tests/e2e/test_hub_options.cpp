// Hub command lines refused or decided by their options, before or while a hub is chosen: each
// line's exit code and every line it prints, and no request reaching a hub when it is refused.
#include <gtest/gtest.h>

#include "tests/e2e/E2eTexts.h"
#include "tests/e2e/HubCommandBench.h"

using namespace hf2test;

namespace {

// The hub as the "New device detected" line shows it. The identifiers are in upper case here,
// while the "/cv vid" result of the same run reads 0x1d5c, so one text cannot be built from the
// other as it stands.
const std::string kQhb6398 = "\"VID\":\"1D5C\",\"PID\":\"6398\",\"DID\":\"0100\"";

// The rows fill this struct by position, so moving a field changes what the rows mean; a new field
// fits best at the end with a default, as keep has.
struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    // Standard output in full, compared for equality. A text that starts with kWaiting also turns
    // off the check that no request reached a hub.
    std::string out;
    // {"all"} is a marker the test compares with, not a model name. An empty list cannot be the
    // default, because the NoHub row uses it for a bench without hubs.
    std::vector<std::string> keep = {"all"};  // the hubs the bench keeps
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in OptionCase's namespace;
// without it a failing case is printed as raw bytes.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class HubOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(HubOptions, ExitCodeAndLines) {
    const OptionCase& c = GetParam();
    HubCommandBench b;
    if (c.keep != std::vector<std::string>{"all"}) b.KeepOnly(c.keep);
    // Written for every case, so that a row naming v.cfg is not refused merely because the file is
    // missing.
    b.AddBytes("v.cfg", VidBlock(0x1234));
    // The same bytes under another ending: ConfigNameWithAnotherType is then refused for the name,
    // not the content.
    b.AddBytes("v.cfg.txt", VidBlock(0x1234));
    // A file placed below it makes dir.cfg a folder, which FolderForFile then names as its input.
    b.AddFile("bin/dir.cfg/v.cfg");
    auto r = b.Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_EQ(r.out, c.out);
    // Nothing refused before the hub list has asked a hub anything.
    if (c.out.rfind(kWaiting, 0) != 0) {
        // The expected text decides, so rows starting with kWaiting are exempt even when they end
        // in a refusal, as NoHub does.
        EXPECT_EQ(b.Transcript().find("ctl "), std::string::npos) << b.Transcript();
    }
}

// Parentheses matter: braces would be taken as a list of characters, and 256 does not fit in one.
const std::string kLong(256, 'S');

// The numeric rows sit at the edges. Index 10 is already refused, whatever the message's "More
// than 10" suggests, and -1 gets the same line. 4294967296 is 2 to the 32nd, which cut to 32 bits
// would be 0 and choose hub 0, so it must fail as an argument; "x" does count as 0. 2147483648 is
// one above the largest 32-bit int. The lambda at the end turns each name into part of the test's
// name, so names must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    E2e, HubOptions,
    ::testing::Values(
        OptionCase{"IndexTen", {"/p", "v.cfg", "/id", "10"}, 2, "HubID More than 10 is invalid\n"},
        OptionCase{"IndexNegative", {"/p", "v.cfg", "/id", "-1"}, 2, "HubID More than 10 is invalid\n"},
        OptionCase{"IndexBeyondInt", {"/p", "v.cfg", "/id", "4294967296"}, 2, "Invalid arguments\n"},
        OptionCase{"IndexWithoutDigitsIsHubZero",
                   {"/cv", "vid", "/id", "x"},
                   0,
                   kWaiting + "New device detected - " + kQhb6398 +
                       "\nVerification in progress...\nConfiguration Item:vid,Value:0x1d5c\n"},
        OptionCase{"IndexLast", {"/p", "v.cfg", "/id"}, 2, "Invalid arguments\n"},
        OptionCase{"DelayLast", {"/p", "v.cfg", "/d"}, 2, "Invalid arguments\n"},
        // A negative delay ends the wait for hubs before it starts.
        OptionCase{"DelayNegative", {"/p", "v.cfg", "/d", "-1", "/id", "1"}, 18, kWaiting + "Zero Hubs found\n"},
        OptionCase{"DelayBeyondInt", {"/p", "v.cfg", "/d", "2147483648"}, 2, "Invalid arguments\n"},
        OptionCase{"DevicePathLast", {"/p", "v.cfg", "/devpath"}, 2, "Invalid arguments\n"},
        OptionCase{"VerifyItemsLast", {"/p", "v.cfg", "/cv"}, 2, "Invalid arguments\n"},
        OptionCase{"SerialLast", {"/p", "v.cfg", "/pser"}, 2, "Invalid arguments\n"},
        OptionCase{"MissingFile",
                   {"/p", "missing.cfg", "/id", "1"},
                   2,
                   "Could not open Input file missing.cfg, Error : 0x1000\n"},
        // The system opens no folder as a file.
        OptionCase{
            "FolderForFile", {"/p", "dir.cfg", "/id", "1"}, 2, "Could not open Input file dir.cfg, Error : 0x1000\n"},
        OptionCase{"SingleWithBatch", {"/p", "/bp", "v.cfg"}, 2, "Invalid arguments\n"},
        OptionCase{"BatchWithSpi", {"/bp", "v.cfg", "/pspi"}, 2, "Invalid arguments\n"},
        OptionCase{"BatchSerialWithoutMaximumShownEvenSilent",
                   {"/bp", "v.cfg", "/pser", "/alpha_prefix", "SN", "/start_val", "5", "/inc_val", "2", "/s0"},
                   2,
                   "Invalid arguments\n"},
        OptionCase{"BatchValueLast", {"/bp", "v.cfg", "/pser", "x", "/max_val"}, 2, "Invalid arguments\n"},
        OptionCase{
            "BatchPrefixOf256",
            {"/bp", "v.cfg", "/pser", "x", "/alpha_prefix", kLong, "/start_val", "1", "/inc_val", "1", "/max_val", "2"},
            2,
            "Invalid arguments\n"},
        OptionCase{"BatchStartBeyondInt",
                   {"/bp", "v.cfg", "/pser", "x", "/alpha_prefix", "SN", "/start_val", "99999999999", "/inc_val", "1",
                    "/max_val", "2"},
                   2,
                   "Invalid arguments\n"},
        OptionCase{"IndexWithDevicePath",
                   {"/cv", "vid", "/devpath", "1D5C/6198/1-3", "/id", "1"},
                   2,
                   "Both Index and port chain method cannot be used together\n"},
        OptionCase{"VerifyOffWithOtpRead",
                   {"/rotp", "/cv", "vid", "/id", "1"},
                   0,
                   kWaiting + "New device detected - " + kQhb3198 +
                       "\nReading in progress...\nOTP Memory Read successfully\n"},
        OptionCase{"ConfigNameWithAnotherType",
                   {"/p", "v.cfg.txt"},
                   2,
                   kWaiting + "Programming in progress...\nInput File type is not supported. Supported File type is "
                              "either .cfg or .json\n",
                   {"qhb3198"}},
        OptionCase{"SeveralHubsWithoutIndex",
                   {"/p", "v.cfg"},
                   18,
                   kWaiting + "Detected more than one hub. Need index of programmable hub\n"},
        OptionCase{
            "IndexBeyondTheOnlyHub", {"/p", "v.cfg", "/id", "1"}, 18, kWaiting + "Invalid hub index\n", {"qhb3198"}},
        OptionCase{"NoHub", {"/p", "v.cfg", "/id", "1"}, 18, kWaiting + "Zero Hubs found\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
