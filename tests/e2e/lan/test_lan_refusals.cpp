// Ethernet command lines refused before any adapter is looked for: the line, its colour and the
// exit code, and not one request of the control device.
#include <gtest/gtest.h>

#include "tests/e2e/lan/LanCommandBench.h"

using namespace hf2test;

namespace {

// Runs the program on command lines it must refuse, one table row per case, and checks what a user
// and a calling script would see. Each row goes through the single parameterised test on a fresh
// bench, which holds an adapter and the input files the rows name, so the refusal can only come
// from the arguments. Console text is compared whole, colour codes included, and the bench's
// transcript then shows whether the driver was asked anything.
struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;  // on a terminal
    int exitCode;
};
// GoogleTest finds this by argument-dependent lookup, so it stays in the namespace of RefusalCase;
// without it a failure prints the raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// The line break comes before the colour reset: Red("x") is ESC[0;91m, x, newline, ESC[0m. An
// exact comparison fails if the two are swapped.
std::string Red(const std::string& text) { return "\x1b[0;91m" + text + "\n\x1b[0m"; }

class LanRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(LanRefused, BeforeAnyDeviceAccess) {
    const RefusalCase& c = GetParam();
    LanCommandBench b;
    // With an adapter present, a transcript free of requests proves that the refusal came first,
    // not that there was nothing to ask.
    b.AddAdapter("qen_a");
    b.json["console"]["mode"] = "terminal";
    b.AddFile("bin/f.ini", "[MacAddress]\n");
    // A file below dir.ini makes dir.ini itself a folder, which FolderForFile then names as its
    // input.
    b.AddFile("bin/dir.ini/f.ini", "[MacAddress]\n");
    auto r = b.Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(b.Transcript().find("QEN1200_IOCTL"), std::string::npos) << b.Transcript();
}

const std::string kBad = Red("Invalid arguments");
const std::string kSilent = Red("Invalid arguments : Silent mode cannot be activated for reg read & write");

// The lambda turns each name into part of the test's name, so names must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Lan, LanRefused,
    ::testing::Values(
        RefusalCase{"IndexTen", {"/rl", "/id", "10"}, Red("LAN adapter index More than 10 is invalid"), 2},
        RefusalCase{"NegativeIndex", {"/rl", "/id", "-1"}, Red("LAN adapter index More than 10 is invalid"), 2},
        RefusalCase{"IndexWithTrailingText", {"/eel", "/id", "0x"}, kBad, 2},
        RefusalCase{"ValueMissing", {"/pl", "f.ini", "/pser"}, kBad, 2},
        RefusalCase{
            "MissingFile", {"/pl", "missing.ini"}, Red("Could not open Input file missing.ini, Error : 0x1000"), 2},
        // The system opens no folder as a file.
        RefusalCase{"FolderForFile", {"/pl", "dir.ini"}, Red("Could not open Input file dir.ini, Error : 0x1000"), 2},
        RefusalCase{"MissingFileFurtherOn",
                    {"/rl", "/id", "0", "old.bin"},
                    Red("Could not open Input file old.bin, Error : 0x1000"),
                    2},
        RefusalCase{"GroupMac",
                    {"/pl", "f.ini", "/pmac", "01:00:00:00:00:00"},
                    Red("Invalid Mac Address or Mac Address must be colon seperated with valid 6 bytes"),
                    2},
        RefusalCase{"NegativeDelay", {"/pl", "f.ini", "/cvl", "usb2vid:1", "/d", "-1"}, kBad, 2},
        RefusalCase{"BothProgramWords", {"/bpl", "f.ini", "/pl"}, kBad, 2},
        RefusalCase{"SerialCountersIncomplete",
                    {"/bpl", "f.ini", "/pser", "/alpha_prefix", "TLVN"},
                    Red("All serial arguments must be given, \nE.g, hf2main.exe myfile.ini /pser /alpha_prefix "
                        "\"TLVN\" /start_val 0 /inc_val 2 /max_val 4"),
                    2},
        RefusalCase{"MacCountersIncomplete",
                    {"/bpl", "f.ini", "/pmac", "00:11:22:33:44:55", "/max_mac", "0x59"},
                    Red("All mac arguments must be given,\nE.g, hf2main.exe myfile.ini /pmac \"00:11:22:33:44:55\" "
                        "/inc_mac 2 /max_mac 0x59"),
                    2},
        // The batch shows its console: its refusals are seen under the silent switches.
        RefusalCase{"BatchRefusalShownWhenSilent",
                    {"/bpl", "f.ini", "/s0", "/pser", "/alpha_prefix", "T", "/start_val", "x", "/inc_val", "1",
                     "/max_val", "3"},
                    kBad,
                    2},
        RefusalCase{"SilentRegisterRead", {"/rrl", "0x0", "/s0"}, kSilent, 2},
        RefusalCase{"SilentRegisterWrite", {"/rwl", "0x0", "/val", "1", "/s2"}, kSilent, 2},
        RefusalCase{"SilentInformation", {"/gl", "/v", "/s1"}, kSilent, 2},
        RefusalCase{"SilentOtherRefusalsStaySilent", {"/rl", "/id", "10", "/s"}, "", 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
