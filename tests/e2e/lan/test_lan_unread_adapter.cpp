// An adapter that answers and cannot be read is a failure, never a missing adapter or a line of
// values nothing read: a listing says so and ends with the read's code, no command chooses an
// adapter from a list that lacks it, and a production line stops there with that code, not with
// the 18 of a clean end. A file no adapter can take stops a line before its first device, and an
// erase before it.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/e2e/lan/LanFlow.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// The control-device request that reads controller register reg of adapter index.
std::string RegisterRead(int index, uint32_t reg) {
    char in[40];
    std::snprintf(in, sizeof in, "0100020008000000%02x000000%02x%02x%02x%02x", index, reg & 0xFF, (reg >> 8) & 0xFF,
                  (reg >> 16) & 0xFF, reg >> 24);
    return in;
}

// The occurrence-th request that begins with in, as a clean run of args on b makes them, fails
// with error 31 (0x6002) on the next run.
void FailRequest(LanCommandBench& b, const std::vector<std::string>& args, const std::string& in, int occurrence) {
    const auto clean = b.Run(args);
    const int nth = RequestNumber(b.Transcript(), in, occurrence);
    ASSERT_GT(nth, 0) << clean.out << b.Transcript();
    b.json["faults"] = nlohmann::json::array({{{"call", "DeviceIoControl"}, {"nth", nth}, {"error", 31}}});
}

const std::string kUnread0 = "LAN adapter 0 answered but could not be read, error 0x6002\n";
const std::string kUnread1 = "LAN adapter 1 answered but could not be read, error 0x6002\n";

// A blank adapter shows its chip ID as its product ID: one that could not be read is no "0000".
TEST(LanUnreadAdapter, AChipIdThatCouldNotBeReadIsNoListingLine) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    FailRequest(b, {"/le"}, RegisterRead(0, 0), 1);
    auto r = b.Run({"/le"});
    EXPECT_EQ(r.exitCode, 255) << r.out;
    EXPECT_EQ(r.out.find("\"PID\""), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with(kUnread0)) << r.out;
    EXPECT_NE(b.Log().find("Failed to get chip ID, error:24578"), std::string::npos) << b.Log();
}

TEST(LanUnreadAdapter, AChipIdThatCouldNotBeReadProgramsNothing) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    AddGolden(b);
    b.AddAdapter("qen_b");
    // A clean run reads both chip IDs before it programs; the second adapter's fails.
    FailRequest(b, {"/le"}, RegisterRead(1, 0), 1);
    auto r = b.Run({"/pl", "golden.ini", "/id", "1"});
    EXPECT_EQ(r.exitCode, 255) << r.out;
    EXPECT_TRUE(r.out.ends_with("Waiting for device arrival...\n" + kUnread1)) << r.out;
    EXPECT_TRUE(BlankEeprom(b.Eeprom("qen_a")));
    EXPECT_TRUE(BlankEeprom(b.Eeprom("qen_b")));
}

// The number of the request that reads a programmed EEPROM's byte 0 to find the boot memory: the
// last read of byte 0 before the read of the descriptor pointer at 0x36.
int BootMemoryRead(const std::string& transcript) {
    int n = 0, last = 0;
    std::istringstream lines(transcript);
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("ioctl ", 0) != 0) continue;
        ++n;
        if (l.find(" in=0100020001000000000000003600") != std::string::npos) return last;
        if (l.find(" in=0100020001000000000000000000") != std::string::npos) last = n;
    }
    return 0;
}

// A programmed adapter whose first EEPROM byte cannot be read is not listed as a blank one.
TEST(LanUnreadAdapter, AnUnreadBootMemoryIsNoBlankAdapter) {
    LanCommandBench b;
    ASSERT_TRUE(AddGoldenAdapter(b));
    ASSERT_EQ(b.Run({"/le"}).exitCode, 0);
    const int nth = BootMemoryRead(b.Transcript());
    ASSERT_GT(nth, 0) << b.Transcript();
    b.json["faults"] = nlohmann::json::array({{{"call", "DeviceIoControl"}, {"nth", nth}, {"error", 31}}});
    auto r = b.Run({"/le"});
    EXPECT_EQ(r.exitCode, 255) << r.out;
    EXPECT_EQ(r.out.find("\"PID\""), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with(kUnread0)) << r.out;
}

// The second adapter's MAC address cannot be read: the listing shows the first, says why the
// second is missing and fails; a command without an index does not take the first for the only one,
// one that names the first programs it.
TEST(LanUnreadAdapter, TheSecondAdapterUnreadFailsTheListingAndTheUnnamedChoice) {
    LanCommandBench b;
    b.AddAdapter("qen_a");
    b.AddAdapter("qen_b");
    AddGolden(b);
    FailRequest(b, {"/le"}, RegisterRead(1, 0x118), 1);
    auto r = b.Run({"/le"});
    EXPECT_EQ(r.exitCode, 255) << r.out;
    EXPECT_NE(r.out.find("|->\"Index\":\"0\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"Index\":\"1\""), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with(kUnread1)) << r.out;

    r = b.Run({"/pl", "golden.ini"});
    EXPECT_EQ(r.exitCode, 255) << r.out;
    EXPECT_EQ(r.out, "Waiting for device arrival...\n" + kUnread1);
    EXPECT_TRUE(BlankEeprom(b.Eeprom("qen_a")));

    r = b.Run({"/pl", "golden.ini", "/id", "0"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(MacOf(b.Eeprom("qen_a")), (Bytes{0x00, 0x3B, 0x5C, 0x12, 0x00, 0x07}));
    EXPECT_TRUE(BlankEeprom(b.Eeprom("qen_b")));
}

const std::vector<std::string> kLineArgs = {"/bpl", "golden.ini", "/pser", "/alpha_prefix", "S", "/start_val",
                                            "1",    "/inc_val",   "1",     "/max_val",      "9"};

// The second adapter of a line answers and cannot be read: the line stops there with that code;
// the second keeps its blank EEPROM and the third is never reached.
TEST(LanUnreadAdapter, AnUnreadAdapterStopsTheLineWithItsCode) {
    LanCommandBench b;
    b.MakeLine({"qen_a", "qen_b", "qen_c"});
    AddGolden(b);
    FailRequest(b, kLineArgs, RegisterRead(0, 0x118), 2);
    for (const char* m : {"qen_a", "qen_b", "qen_c"}) b.SetMemory(std::string(m) + ".eeprom.bin", Bytes(512, 0xFF));
    auto r = b.Run(kLineArgs);
    EXPECT_EQ(r.exitCode, 255) << r.out;
    EXPECT_EQ(Count(r.out, "EEPROM Block programmed successfully\n"), 1u) << r.out;
    EXPECT_TRUE(r.out.ends_with(kBatchPrompt +
                                "Waiting for device arrival...\n\n"
                                "No QEN12XX Ethernet Bridging Devices Found\n\nERROR : 0x6002\n\n" +
                                kUnread0))
        << r.out;
    EXPECT_TRUE(HoldsUtf16(b.Eeprom("qen_a"), "S1"));
    EXPECT_TRUE(BlankEeprom(b.Eeprom("qen_b")));
    EXPECT_TRUE(BlankEeprom(b.Eeprom("qen_c")));
}

struct UnusableInput {
    const char* name;
    std::vector<std::string> args;
    std::string file, text;  // beside the program
    std::string out;         // the whole console
};
void PrintTo(const UnusableInput& c, std::ostream* os) { *os << c.name; }

class LanUnusableInput : public ::testing::TestWithParam<UnusableInput> {};

// Refused before any adapter is reached: the programmed EEPROM keeps its image, a line's adapters
// stay blank.
TEST_P(LanUnusableInput, IsRefusedBeforeTheEraseAndTheLine) {
    const UnusableInput& c = GetParam();
    LanCommandBench b;
    b.MakeLine({"qen_a", "qen_b"});
    AddGolden(b);
    ASSERT_EQ(b.Run({"/pl", "golden.ini"}).exitCode, 0);
    const Bytes programmed = b.Eeprom("qen_a");
    if (!c.file.empty()) b.AddFile("bin/" + c.file, c.text);
    auto r = b.Run(c.args);
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(b.Eeprom("qen_a"), programmed);
    EXPECT_TRUE(BlankEeprom(b.Eeprom("qen_b")));
}

INSTANTIATE_TEST_SUITE_P(
    Lan, LanUnusableInput,
    ::testing::Values(
        // The file programmed is the argument after the command word: here "/pl".
        UnusableInput{.name = "EraseThenTheWordAsTheFile",
                      .args = {"/eel", "/pl", "golden.ini"},
                      .file = "",
                      .text = "",
                      .out = "Invalid file extension /pl\nInput file /pl cannot be programmed\n"},
        UnusableInput{
            .name = "EraseThenAnImageShorterThanItsHeader",
            .args = {"/pl", "tiny.bin", "/eel"},
            .file = "tiny.bin",
            .text = "abc",
            .out = "The binary file tiny.bin holds 3 bytes, less than the 98 bytes of a configuration header\n"
                   "Input file tiny.bin cannot be programmed\n"},
        UnusableInput{
            .name = "EraseThenAnIniWithoutItsSections",
            .args = {"/pl", "empty.ini", "/eel"},
            .file = "empty.ini",
            .text = "; nothing\n",
            .out = "Missing [MacAddress] section in the ini file\nInput file empty.ini cannot be programmed\n"},
        UnusableInput{.name = "LineOfAFileOfAnotherKind",
                      .args = {"/bpl", "golden.txt"},
                      .file = "golden.txt",
                      .text = "[MacAddress]\n",
                      .out = "Invalid file extension golden.txt\nInput file golden.txt cannot be programmed\n"}),
    hf2test::CaseName());

}  // namespace
