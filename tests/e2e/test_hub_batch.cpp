// "/bp" as a production line runs it: at each prompt the hub is swapped for the next one (or taken
// away), a key pressed, and the next pass programs the hub it finds.
#include <gtest/gtest.h>

#include "tests/e2e/E2eTexts.h"
#include "tests/e2e/HubCommandBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

const std::string kProgrammedPass =
    "Waiting for device arrival...\nProgramming in progress...\nDevice programmed successfully\n" + kNextDevicePrompt;

bool HoldsBlock(const Bytes& otp) {
    return otp.size() == 2048 && Bytes(otp.begin() + 2, otp.begin() + 9) == VidBlock(0x1234);
}

TEST(HubBatch, EachHubSwappedInIsProgrammedOnceAndTheLineEndsWithNoHub) {
    HubCommandBench b;
    b.MakeLine({"hub_a", "hub_b", "hub_c"}, true);
    auto r = b.Run({"/bp", "v.cfg", "/s0"});
    // Production scripts read 18 as the end of the line: no device left.
    EXPECT_EQ(r.exitCode, 18) << r.err;
    // A batch shows its lines whatever the switches say.
    EXPECT_EQ(r.out,
              kProgrammedPass + kProgrammedPass + kProgrammedPass + "Waiting for device arrival...\nZero Hubs found\n");
    for (const char* hub : {"hub_a", "hub_b", "hub_c"}) {
        EXPECT_TRUE(HoldsBlock(b.Otp(hub))) << hub;
    }
    // Each hub was programmed in one pass only: one directory entry at the top of its area.
    for (const char* hub : {"hub_a", "hub_b", "hub_c"}) {
        const Bytes otp = b.Otp(hub);
        const std::string area(otp.begin(), otp.end());
        EXPECT_EQ(area.find("IDX"), 2040u) << hub;
        EXPECT_EQ(area.find("IDX", 2041), std::string::npos) << hub;
        EXPECT_EQ(area.find("IDX", 0), area.rfind("IDX")) << hub;
    }
}

// The end of the line is no success when a device failed: the batch ends with its code.
TEST(HubBatch, AFailedDeviceIsShownAndTheLineEndsWithItsCode) {
    HubCommandBench b;
    b.MakeLine({"hub_a", "hub_b", "hub_c"}, true);
    b.SetOtp("hub_b", Bytes(2048, 0xFF));
    auto r = b.Run({"/bp", "v.cfg"});
    EXPECT_EQ(r.exitCode, 0x18) << r.out;
    EXPECT_TRUE(r.out.ends_with("Waiting for device arrival...\nZero Hubs found\n")) << r.out;
    EXPECT_TRUE(r.out.find("Device Program Failed,error 0x0018\n" + kNextDevicePrompt) != std::string::npos) << r.out;
    EXPECT_TRUE(HoldsBlock(b.Otp("hub_a")));
    EXPECT_TRUE(HoldsBlock(b.Otp("hub_c")));
}

TEST(HubBatch, NoHubAtTheFirstPassIsNoBatch) {
    HubCommandBench b;
    b.MakeLine({"hub_a", "hub_b", "hub_c"}, true);
    b.KeepOnly({});
    b.json["console"]["presses"] = nlohmann::json::array();
    auto r = b.Run({"/bp", "v.cfg"});
    EXPECT_EQ(r.exitCode, 18);
    EXPECT_EQ(r.out, "Waiting for device arrival...\nZero Hubs found\n");
}

TEST(HubBatch, TimeAddsUpOverThePasses) {
    HubCommandBench b;
    b.MakeLine({"hub_a", "hub_b", "hub_c"}, true);
    for (const char* hub : {"hub_a", "hub_b", "hub_c"}) b.json["hubs"][hub]["resetDelayMs"] = 700;
    auto r = b.Run({"/bp", "v.cfg", "/cv", "vid:1234", "/d", "1000", "--time"});
    EXPECT_EQ(r.exitCode, 18) << r.err;
    std::vector<std::string> times;
    for (size_t at = 0; (at = r.out.find("Total time taken for operation is ~ ", at)) != std::string::npos; ++at)
        times.push_back(r.out.substr(at + 36, r.out.find(' ', at + 36) - at - 36));
    ASSERT_EQ(times.size(), 3u) << r.out;
    const int first = std::stoi(times[0]);
    EXPECT_GT(first, 1000);
    EXPECT_EQ(std::stoi(times[1]), 2 * first);
    EXPECT_EQ(std::stoi(times[2]), 3 * first);
}

// No console input at the prompt (a harness, a service, a pipe): no key can come, so the batch ends
// there as its end would, with the last failure's code, and says why; it never waits for ever.
TEST(HubBatch, NoConsoleInputAtThePromptEndsTheBatch) {
    HubCommandBench b;
    b.MakeLine({"hub_a", "hub_b", "hub_c"}, true);
    b.json["console"]["presses"] = nlohmann::json::array();
    const auto r = b.RunBounded({"/bp", "v.cfg"});
    ASSERT_FALSE(r.timedOut) << "still waiting for a key after " << r.seconds << " s";
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, kProgrammedPass + "No console input: the batch ends here\n");
    EXPECT_TRUE(HoldsBlock(b.Otp("hub_a")));
    EXPECT_TRUE(Unburnt(b.Otp("hub_b")));
}

TEST(HubBatch, NoConsoleInputAfterAFailedDeviceEndsWithItsCode) {
    HubCommandBench b;
    b.MakeLine({"hub_a", "hub_b"}, false);
    b.SetOtp("hub_a", Bytes(2048, 0xFF));
    b.json["console"]["presses"] = nlohmann::json::array();
    const auto r = b.RunBounded({"/bp", "v.cfg"});
    ASSERT_FALSE(r.timedOut) << "still waiting for a key after " << r.seconds << " s";
    EXPECT_EQ(r.exitCode, 0x18) << r.out;
    EXPECT_EQ(
        r.out,
        "Waiting for device arrival...\nProgramming in progress...\nThe OTP area holds burnt bytes where the block "
        "or its entry would go: nothing was programmed\nDevice Program Failed,error 0x0018\n" +
            kNextDevicePrompt + "No console input: the batch ends here\n");
}

// A serial batch stops once the next serial passes the maximum: a last serial equal to the maximum is
// still programmed, the one after it is not.
struct SerialLine {
    const char* name;
    const char* maximum;
};
void PrintTo(const SerialLine& c, std::ostream* os) { *os << c.name; }

class HubSerialBatch : public ::testing::TestWithParam<SerialLine> {};

TEST_P(HubSerialBatch, ProgramsSerialsUpToTheMaximumThenEnds) {
    HubCommandBench b;
    b.MakeLine({"hub_a", "hub_b", "hub_c"}, false);
    auto r = b.Run({"/bp", "v.cfg", "/pser", "/alpha_prefix", "SN", "/start_val", "5", "/inc_val", "2", "/max_val",
                    GetParam().maximum});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string serial = "Programming in progress...\nSerial Number to be programmed ";
    EXPECT_EQ(r.out, "Waiting for device arrival...\n" + serial + "SN5\nDevice programmed successfully\n" +
                         kNextDevicePrompt + "Waiting for device arrival...\n" + serial +
                         "SN7\nDevice programmed successfully\n" + kNextDevicePrompt +
                         "Waiting for device arrival...\nProgramming in progress...\n"
                         "Reached max size of serial number end offset 9\n");
    EXPECT_FALSE(Unburnt(b.Otp("hub_a")));
    EXPECT_FALSE(Unburnt(b.Otp("hub_b")));
    EXPECT_TRUE(Unburnt(b.Otp("hub_c")));
}

// A step that gives no new serial is refused before any hub is touched, as a step the line cannot read.
TEST(HubSerialBatchSteps, AStepOfZeroIsRefusedBeforeAnyHub) {
    for (const char* step : {"0", "-0", "x"}) {
        SCOPED_TRACE(step);
        HubCommandBench b;
        b.MakeLine({"hub_a", "hub_b", "hub_c"}, true);
        const auto r = b.Run(
            {"/bp", "v.cfg", "/pser", "/alpha_prefix", "SN", "/start_val", "1", "/inc_val", step, "/max_val", "3"});
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_EQ(r.out, "Invalid arguments\n");
        EXPECT_TRUE(Unburnt(b.Otp("hub_a")));
        EXPECT_FALSE(Contains(b.Transcript(), "ctl ")) << b.Transcript();
    }
}

// A serial batch whose second hub fails at one request: once the block was sent, its serial may be
// on the hub and the third hub gets the next one; before that, the third gets the second's.
struct SerialFailure {
    const char* name;
    const char* call;
    bool lastOfPass;  // the last such request of the hub's pass, else the first
    bool afterBlock;
};
void PrintTo(const SerialFailure& c, std::ostream* os) { *os << c.name; }

class HubSerialBatchFailure : public ::testing::TestWithParam<SerialFailure> {};

// The requests of a kind, "C1 01" say, that a run made of the hub of model.
int Requests(const std::string& transcript, const std::string& model, const std::string& kind) {
    int n = 0;
    for (size_t at = 0; (at = transcript.find("ctl " + model + " " + kind, at)) != std::string::npos; ++at) ++n;
    return n;
}

bool HoldsSerial(const Bytes& otp, const std::string& serial) {
    std::string wide;
    for (char c : serial) wide += std::string{c, '\0'};
    return std::string(otp.begin(), otp.end()).find(wide) != std::string::npos;
}

TEST_P(HubSerialBatchFailure, NoSerialIsGivenTwice) {
    const SerialFailure& c = GetParam();
    const std::vector<std::string> args = {"/bp", "v.cfg",    "/pser", "/alpha_prefix", "SN", "/start_val",
                                           "5",   "/inc_val", "1",     "/max_val",      "9"};
    int nth = 1;
    if (c.lastOfPass) {
        HubCommandBench clean;
        clean.MakeLine({"hub_a", "hub_b", "hub_c"}, true);
        ASSERT_EQ(clean.Run(args).exitCode, 18);
        nth = Requests(clean.Transcript(), "hub_b", std::string(c.call) == "ctl:01" ? "C1 01" : "41 03");
    }
    HubCommandBench b;
    b.MakeLine({"hub_a", "hub_b", "hub_c"}, true);
    b.json["faults"] = nlohmann::json::array({{{"call", std::string(c.call) + "@hub_b"}, {"nth", nth}, {"error", 31}}});
    const auto r = b.Run(args);
    const size_t failed = r.out.find("Device Program Failed,error 0x");
    ASSERT_NE(failed, std::string::npos) << r.out;
    // The batch ends with the failure's code, not as a clean line.
    EXPECT_EQ(r.exitCode, std::stoi(r.out.substr(failed + 30, 4), nullptr, 16) & 0xFF) << r.out;
    EXPECT_TRUE(HoldsSerial(b.Otp("hub_a"), "SN5"));
    const std::string used = "Serial Number SN6 may have been programmed, it is not given again\n";
    if (c.afterBlock) {
        EXPECT_TRUE(r.out.find("Device Program Failed,error 0x0004\n" + used + kNextDevicePrompt) != std::string::npos)
            << r.out;
        EXPECT_TRUE(HoldsSerial(b.Otp("hub_c"), "SN7"));
        EXPECT_FALSE(HoldsSerial(b.Otp("hub_c"), "SN6"));
    } else {
        EXPECT_EQ(r.out.find(used), std::string::npos) << r.out;
        EXPECT_TRUE(Unburnt(b.Otp("hub_b")));
        EXPECT_TRUE(HoldsSerial(b.Otp("hub_c"), "SN6"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    E2e, HubSerialBatchFailure,
    ::testing::Values(
        SerialFailure{.name = "AreaReadBeforeTheBlock", .call = "ctl:01", .lastOfPass = false, .afterBlock = false},
        SerialFailure{.name = "ReadBackAfterTheBlock", .call = "ctl:01", .lastOfPass = true, .afterBlock = true},
        SerialFailure{.name = "ResetRequestAfterTheBlock", .call = "ctl:03", .lastOfPass = true, .afterBlock = true}),
    hf2test::CaseName());

INSTANTIATE_TEST_SUITE_P(E2e, HubSerialBatch,
                         ::testing::Values(SerialLine{"LastSerialIsTheMaximum", "7"},
                                           SerialLine{"LastSerialBelowTheMaximum", "8"}),
                         hf2test::CaseName());

}  // namespace
