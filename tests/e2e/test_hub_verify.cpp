// "/cv": configuration items shown or compared on the bench's QHB31XX hub, alone and around a
// programming; a read-back the hub refuses; the hub waited for after its restart; "--time" on the
// machine's clock.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/e2e/HubCommandBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

const std::string kHead = "Waiting for device arrival...\nVerification in progress...\n";

struct VerifyCase {
    const char* name;
    std::vector<std::string> items;  // the words after "/cv"
    std::string lines;               // after "Verification in progress..."
};
void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

class VerifyItems : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyItems, LinesOfEachItem) {
    const VerifyCase& c = GetParam();
    HubCommandBench b;
    b.KeepOnly({"qhb3198"});
    std::vector<std::string> args = {"/cv"};
    args.insert(args.end(), c.items.begin(), c.items.end());
    auto r = b.Run(args);
    // A comparison never changes the exit code.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, kHead + c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, VerifyItems,
    ::testing::Values(
        VerifyCase{"QuotedWordsJoinedByAComma",
                   {"\"vid:0x1D5C\",\"pid:0x6198\""},
                   "Passed,Configuration Item:vid,Expected:0x1d5c,Actual:0x1d5c\n"
                   "Passed,Configuration Item:pid,Expected:0x6198,Actual:0x6198\n"},
        VerifyCase{"ExpectedWithoutPrefixIsHex",
                   {"vid:1d5c"},
                   "Passed,Configuration Item:vid,Expected:0x1d5c,Actual:0x1d5c\n"},
        VerifyCase{"UpperCasePrefix", {"vid:0X1D5C"}, "Passed,Configuration Item:vid,Expected:0x1d5c,Actual:0x1d5c\n"},
        VerifyCase{"TenMeansSixteen", {"vid:10"}, "Failed,Configuration Item:vid,Expected:0x10,Actual:0x1d5c\n"},
        VerifyCase{"BareNamesAreShown",
                   {"vid,pid,manufacturer"},
                   "Configuration Item:vid,Value:0x1d5c\nConfiguration Item:pid,Value:0x6198\n"
                   "Configuration Item:manufacturer,Value:NULL\n"},
        VerifyCase{"UnknownNameSkipped",
                   {"bogus:1,vid:0x1D5C"},
                   "Configuration Item:bogus is Invalid parameter\n"
                   "Passed,Configuration Item:vid,Expected:0x1d5c,Actual:0x1d5c\n"},
        VerifyCase{"EmptyStringReadsNull",
                   {"manufacturer:ACME"},
                   "Failed,Configuration Item:manufacturer,Expected:ACME,Actual:NULL\n"},
        // One name without a value: the values are taken as bare names, the expected one among them.
        VerifyCase{"NamesAndValuesThatDoNotPairAreBareNames",
                   {"vid,pid:0x6198"},
                   "Configuration Item:0x6198 is Invalid parameter\nConfiguration Item:vid,Value:0x1d5c\n"},
        VerifyCase{"ColonInsideAnItemStaysInIt",
                   {"manufacturer:A:B,vid:1d5c"},
                   "Failed,Configuration Item:manufacturer,Expected:A:B,Actual:NULL\n"
                   "Passed,Configuration Item:vid,Expected:0x1d5c,Actual:0x1d5c\n"},
        // Both are number items: hce_serial has no register of the family, usb3uuid is read as a number.
        VerifyCase{"HceSerialAndUuidAreNumbers",
                   {"hce_serial:ABC,usb3uuid:0"},
                   "Configuration Item:hce_serial is Invalid parameter\n"
                   "Passed,Configuration Item:usb3uuid,Expected:0x0,Actual:0x0\n"},
        VerifyCase{"SuperSpeedIdOfTheFamily",
                   {"usb3pid:0x6199"},
                   "Passed,Configuration Item:usb3pid,Expected:0x6199,Actual:0x6199\n"}),
    hf2test::CaseName());

TEST(HubVerify, SuperSpeedStringIsNoItemOfAQhb6390) {
    HubCommandBench b;
    b.KeepOnly({"qhb6398"});
    auto r = b.Run({"/cv", "usb3serial:X,vid:0x1d5c"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kHead +
                         "Configuration Item:usb3serial is Invalid parameter\n"
                         "Passed,Configuration Item:vid,Expected:0x1d5c,Actual:0x1d5c\n");
}

// The hub does not answer the read of the values: the user is told, nothing is compared, and the
// command ends with the hub's code, so that a script does not take "nothing read" for a pass.
TEST(HubVerify, AReadBackTheHubRefusesIsVerifyFailed) {
    HubCommandBench b;
    b.KeepOnly({"qhb3198"});
    // Which of the hub's XDATA reads is the one of vid (0x3000), found by a run without the fault.
    auto r = b.Run({"/cv", "vid:1d5c,pid:6198"});
    ASSERT_EQ(r.out, kHead +
                         "Passed,Configuration Item:vid,Expected:0x1d5c,Actual:0x1d5c\n"
                         "Passed,Configuration Item:pid,Expected:0x6198,Actual:0x6198\n");
    int nth = 0, reads = 0;
    std::istringstream lines(b.Transcript());
    for (std::string l; std::getline(lines, l) && nth == 0;) {
        if (l.rfind("ctl qhb3198 C1 04 ", 0) != 0) continue;
        ++reads;
        if (l.rfind("ctl qhb3198 C1 04 00 30 ", 0) == 0) nth = reads;
    }
    ASSERT_GT(nth, 0) << b.Transcript();

    b.json["faults"] = {{{"call", "ctl:04@qhb3198"}, {"nth", nth}, {"error", 31}}};
    r = b.Run({"/cv", "vid:1d5c,pid:6198"});
    // The read's own code (an operating-system error), not 1, which says no hub matched.
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_EQ(r.out, kHead + "Verify Failed\n");
    EXPECT_TRUE(b.Log().find("VerifyWidgetValues : Failed hub index") != std::string::npos) << b.Log();
}

// "/p" of a vid block on the bench's only hub, the QHB31XX one, which is off the bus for resetDelayMs
// after its reset.
RunResult ProgramAndVerify(int resetDelayMs, const std::vector<std::string>& more) {
    HubCommandBench b;
    b.KeepOnly({"qhb3198"});
    b.json["hubs"]["qhb3198"]["resetDelayMs"] = resetDelayMs;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    std::vector<std::string> args = {"/p", "v.cfg", "/cv", "vid:1234"};
    args.insert(args.end(), more.begin(), more.end());
    return b.Run(args);
}

TEST(HubVerify, ShownBeforeAndComparedAfterProgrammingOnceTheHubIsBack) {
    auto r = ProgramAndVerify(1200, {"/d", "1000", "--time"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "Waiting for device arrival...\nVerification in progress...\nConfiguration Item:vid,Value:0x1d5c\n"
              "Programming in progress...\nDevice programmed successfully\nVerification in progress...\n"
              "Passed,Configuration Item:vid,Expected:0x1234,Actual:0x1234\n"
              // The hub is back 1200 ms after its reset: found at the second listing after the 1000 ms
              // sleep, and the pass ends with that listing's 500 ms pause.
              "Total time taken for operation is ~ 2000 milliseconds\n\n");
}

TEST(HubVerify, HubNotBackInTimeExitsWithOne) {
    auto r = ProgramAndVerify(100000, {"/d", "2000"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(r.out.ends_with("Device programmed successfully\nTime out: Specified hub was not found\n")) << r.out;
}

TEST(HubVerify, TimeFromASlowCounterIsNotCutDown) {
    HubCommandBench b;
    b.KeepOnly({"qhb3198"});
    // Fewer ticks than one per microsecond, as on an old timer chip.
    b.json["clock"]["counterFrequency"] = 4000;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    auto r = b.Run({"/p", "v.cfg", "/cv", "vid", "/d", "3000", "--time"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("Total time taken for operation is ~ 3500 milliseconds\n\n")) << r.out;
}

}  // namespace
