// The program as a user runs it: command words, switches, help, version, listing, installers.
#include <gtest/gtest.h>

#include "src/HF2/QEN1200/command/LanHelp.h"
#include "src/HF2/main/HelpTexts.h"
#include "tests/e2e/E2eBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

const std::string kVersionLine = "Hubforge2 Version \"lib_version\":\"0.1.8\"\n";
// The log checks compare this prefix literally, so they hold only while the bench's clock stands
// at this time.
const std::string kTs = "2024-01-02 03:04:05 - ";

// The help texts are captured from the program's own printing functions. A reworded help therefore
// breaks no case here; what the cases check is which helps appear and in what order.
std::string UsbHelp() { return OutputOf(PrintUsbHelp); }
std::string LanHelp() { return OutputOf(PrintLanHelp); }
std::string GeneralHelp() { return OutputOf(PrintGeneralHelp); }

// One command line with all that it must leave behind. expectedOut is a function, so that the help
// texts are captured when the case runs and not while the list of cases is being built.
struct OutputCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::function<std::string()> expectedOut;
    bool logWritten;
};
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class Dispatch : public ::testing::TestWithParam<OutputCase> {};

TEST_P(Dispatch, ExitCodeOutputAndLog) {
    const OutputCase& c = GetParam();
    E2eBench b;
    auto r = b.Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // The whole output is compared, so an extra line fails the case as much as a missing one.
    EXPECT_EQ(r.out, c.expectedOut());
    EXPECT_EQ(b.HasLog(), c.logWritten);
    if (c.logWritten) {
        // rfind with position 0 can match only at the very start, so this asks whether the log
        // begins with the version line without searching the rest.
        EXPECT_EQ(b.Log().rfind(kTs + "\"lib_version\":\"0.1.8\"\n", 0), 0u) << b.Log();
    }
}

// Command lines that cannot be carried out end with 18, with or without a help text. The cases
// with /s0 write no log, while /s2 silences the output and keeps the log. The version is printed
// even under /s0. The run without arguments is the one case that leaves no log without having /s0.
INSTANTIATE_TEST_SUITE_P(
    E2e, Dispatch,
    ::testing::Values(
        OutputCase{.name = "NoArgument",
                   .args = {},
                   .exitCode = 18,
                   .expectedOut = [] { return "Invalid Arguments\n" + UsbHelp() + LanHelp(); },
                   .logWritten = false},
        OutputCase{.name = "HubWordAlone",
                   .args = {"/p"},
                   .exitCode = 18,
                   .expectedOut = [] { return "Invalid Arguments\n" + UsbHelp(); },
                   .logWritten = true},
        OutputCase{.name = "HubWordWithSilentSwitchReachesTheHandler",
                   .args = {"/p", "/s0"},
                   .exitCode = 18,
                   .expectedOut = [] { return std::string(); },
                   .logWritten = false},
        OutputCase{.name = "EthernetWordAlone",
                   .args = {"/pl"},
                   .exitCode = 18,
                   .expectedOut = [] { return "Invalid Arguments\n" + LanHelp(); },
                   .logWritten = true},
        OutputCase{.name = "EthernetWordThatNeedsNoArgument",
                   .args = {"/eel"},
                   .exitCode = 0,
                   .expectedOut =
                       [] {
                           // The bench needs no setup for this case: the adapter it starts with is
                           // detected and erased with the command word as the sole argument.
                           return std::string(
                               "Waiting for device arrival...\nDevice detected - "
                               "\"VID\":\"1D5C\",\"PID\":\"1200\",\"Mac\":\"00:3B:5C:11:70:00\"\n"
                               "Erasing EEPROM content...\nEEPROM Erase Success\n");
                       },
                   .logWritten = true},
        OutputCase{.name = "SilentHubWordAloneShowsNoHelp",
                   .args = {"/cv", "/s2"},
                   .exitCode = 18,
                   .expectedOut = [] { return std::string(); },
                   .logWritten = true},
        OutputCase{.name = "UnknownWord",
                   .args = {"/nope"},
                   .exitCode = 18,
                   .expectedOut = [] { return std::string(); },
                   .logWritten = true},
        OutputCase{.name = "SilentAlone",
                   .args = {"/s0"},
                   .exitCode = 18,
                   .expectedOut = [] { return std::string(); },
                   .logWritten = false},
        OutputCase{.name = "CaseMatters",
                   .args = {"/L"},
                   .exitCode = 18,
                   .expectedOut = [] { return std::string(); },
                   .logWritten = true},
        OutputCase{.name = "Help",
                   .args = {"/?"},
                   .exitCode = 0,
                   .expectedOut = [] { return GeneralHelp() + UsbHelp() + LanHelp(); },
                   .logWritten = true},
        OutputCase{.name = "HubHelpIgnoresFurtherArguments",
                   .args = {"/hu", "/l", "x"},
                   .exitCode = 0,
                   .expectedOut = UsbHelp,
                   .logWritten = true},
        OutputCase{.name = "EthernetHelp", .args = {"/hl"}, .exitCode = 0, .expectedOut = LanHelp, .logWritten = true},
        OutputCase{.name = "VersionEvenWhenSilent",
                   .args = {"/version", "/s0"},
                   .exitCode = 0,
                   .expectedOut = [] { return kVersionLine; },
                   .logWritten = false},
        OutputCase{.name = "LongVersion",
                   .args = {"--version"},
                   .exitCode = 0,
                   .expectedOut = [] { return kVersionLine; },
                   .logWritten = true},
        OutputCase{.name = "ListingSilent",
                   .args = {"/l", "/s0"},
                   .exitCode = 0,
                   .expectedOut = [] { return std::string(); },
                   .logWritten = false}),
    hf2test::CaseName());

TEST(E2eDispatch, VersionIsLoggedFirstAndAgain) {
    E2eBench b;
    auto r = b.Run({"/version"});
    EXPECT_EQ(r.exitCode, 0);
    // The first line is the one that Dispatch expects at the head of a written log, the second
    // comes from the command itself and ends with an additional newline. Comparing the whole log
    // also shows that nothing else was written.
    EXPECT_EQ(b.Log(), kTs + "\"lib_version\":\"0.1.8\"\n" + kTs + "\"lib_version\":\"0.1.8\"\n\n");
}

// Under /s1 the console stays empty, yet the log still receives the hub list. The tree's entries
// must be absent, so the two searches together mark where this level cuts off.
TEST(E2eDispatch, LevelZeroOnlyUnderS1) {
    E2eBench b;
    auto r = b.Run({"/l", "/s1"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    const std::string log = b.Log();
    EXPECT_NE(log.find("get_usb_hubs(): {\"Index\":\"0\""), std::string::npos) << log;
    EXPECT_EQ(log.find("get_usb_tree()"), std::string::npos) << log;
}

TEST(E2eDispatch, ListingColoursHubLinesOnly) {
    E2eBench b;
    // The mode has to be set before Run, as the colour sequences below are looked for in that
    // run's output.
    b.json["console"]["mode"] = "terminal";
    auto r = b.Run({"/l"});
    EXPECT_EQ(r.exitCode, 0);
    const std::string green = "\x1b[0;92m", reset = "\x1b[0m";
    EXPECT_EQ(r.out.rfind("MyComputer\n- ", 0), 0u) << r.out;
    // Green starts after the hub's name and the reset follows the newline, so the name itself
    // stays uncoloured and the colour ends at the start of the next line.
    EXPECT_NE(r.out.find(" |->Port:2 : Generic USB Hub" + green + " (Index:0 ,VID:1d5c,PID:6398)\n" + reset),
              std::string::npos)
        << r.out;
    // The newline comes straight after the name here, which leaves no room for a colour sequence
    // or an index in between.
    EXPECT_TRUE(Contains(r.out, " | |->Port:4 : QHB Hub Controller\n"));
    EXPECT_FALSE(Contains(r.out, green + " | |->Port:4 : QHB Hub Controller"));
}

// The port chain takes the place of the index in the brackets, so "Index:" must not turn up
// anywhere in this listing.
TEST(E2eDispatch, ListingByPortChain) {
    E2eBench b;
    auto r = b.Run({"/lp"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("(PortChain:1-2 ,VID:1d5c,PID:6398)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Index:"), std::string::npos) << r.out;
}

TEST(E2eDispatch, AnUnexpectedErrorEndsWithTheCatchAll) {
    E2eBench b;
    // The fault makes the system call throw instead of returning an error, which takes the run out
    // through its last handler.
    b.json["faults"] = nlohmann::json::array({{{"call", "GetCurrentDirectoryA"}, {"action", "throw"}}});
    auto r = b.Run({"/l"});
    // An unusable bench ends with 3 as well, so the exit code alone does not prove the case; the
    // text on stdout does, as a refused bench prints nothing there.
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out,
              "Oops... There is a problem with previous command\n\n"
              "See log for more details in the application directory\n\n");
}

// One run of an installer command. setup may be null, which leaves the bench as AddDriverTools
// made it, and reboots is the exact number of restart requests expected in the transcript.
struct InstallCase {
    const char* name;
    std::vector<std::string> args;
    std::function<void(E2eBench&)> setup;
    int exitCode;
    std::string expectedOut;
    int reboots;
};
void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

class Installers : public ::testing::TestWithParam<InstallCase> {};

const std::string kFilterDone = "Installing vsm as class filter...\nInstallation Success. Please reboot the system\n";
// Expected output holds this text where the user is asked, so its absence from a case means that
// no question may appear.
const std::string kPrompt = "Press 'y' to reboot or 'n' to cancel...\n";

TEST_P(Installers, RunTheToolsAndReport) {
    const InstallCase& c = GetParam();
    E2eBench b;
    // The tools come before the case's setup, because a setup may change the exit code of one of
    // them.
    b.AddDriverTools();
    if (c.setup) c.setup(b);
    auto r = b.Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, c.expectedOut);
    size_t reboots = 0;
    // Each search resumes one character after the last match, so every request is counted.
    // Comparing the number catches a second restart as well as a missing one.
    for (size_t p = b.Transcript().find("reboot flags=0x6 reason=0x30002 -> ok"); p != std::string::npos;
         p = b.Transcript().find("reboot flags=0x6 reason=0x30002 -> ok", p + 1))
        ++reboots;
    EXPECT_EQ(reboots, static_cast<size_t>(c.reboots)) << b.Transcript();
}

// Without admin rights both WinUSB commands print error 0x0014, which is 20, but the install ends
// with 17 and the removal with 20. A nonzero code from dpinst.exe gives 17 either way, and a
// filter failure gives 6. With /i, /r restarts without asking, but adding /s0 brings the question
// back: of the keys "xn", x is rejected and n declines, so no restart follows.
INSTANTIATE_TEST_SUITE_P(
    E2e, Installers,
    ::testing::Values(
        InstallCase{.name = "WinUsbInstalled",
                    .args = {"/iw"},
                    .setup = nullptr,
                    .exitCode = 0,
                    .expectedOut = "Installing winusb driver...\nDriver installed successfully\n",
                    .reboots = 0},
        InstallCase{.name = "WinUsbRestartAskedCountsAsFailure",
                    .args = {"/iw"},
                    .setup = [](E2eBench& b) { b.json["tools"]["dpinst.exe"]["exitCode"] = 0x40000001; },
                    .exitCode = 17,
                    .expectedOut = "Installing winusb driver...\nWinusb Driver installation Failed\n",
                    .reboots = 0},
        InstallCase{
            .name = "WinUsbWithoutAdmin",
            .args = {"/iw"},
            .setup = [](E2eBench& b) { b.json["host"]["admin"] = false; },
            .exitCode = 17,
            .expectedOut = "Installing winusb driver...\nApplication does not have an admin privilege, error 0x0014\n"
                           "Winusb Driver installation Failed\n",
            .reboots = 0},
        InstallCase{
            .name = "WinUsbRemovalWithoutAdmin",
            .args = {"/uw"},
            .setup = [](E2eBench& b) { b.json["host"]["admin"] = false; },
            .exitCode = 20,
            .expectedOut = "Uninstalling winusb driver...\nApplication does not have an admin privilege, error 0x0014\n"
                           "Winusb Driver uninstallation Failed\n",
            .reboots = 0},
        // A removal the tool reports as failed is no success.
        InstallCase{.name = "WinUsbRemovalToolFails",
                    .args = {"/uw"},
                    .setup = [](E2eBench& b) { b.json["tools"]["dpinst.exe"]["exitCode"] = 0x80010000u; },
                    .exitCode = 17,
                    .expectedOut = "Uninstalling winusb driver...\nWinusb Driver uninstallation Failed\n",
                    .reboots = 0},
        InstallCase{.name = "WinUsbRemoved",
                    .args = {"/uw"},
                    .setup = nullptr,
                    .exitCode = 0,
                    .expectedOut = "Uninstalling winusb driver...\nDriver uninstalled successfully\n",
                    .reboots = 0},
        InstallCase{.name = "BothWithAutoRebootDoesNotAsk",
                    .args = {"/i", "/r"},
                    .setup = nullptr,
                    .exitCode = 0,
                    .expectedOut = "Installing driver...\n" + kFilterDone + "Drivers installed successfully\n\n",
                    .reboots = 1},
        InstallCase{
            .name = "BothSilentAsksAndDecline",
            .args = {"/i", "/r", "/s0"},
            .setup = [](E2eBench& b) { b.json["console"]["keys"] = "xn"; },
            .exitCode = 0,
            .expectedOut = "Installing driver...\n" + kFilterDone + kPrompt +
                           "Invalid input. Press 'y' to reboot or 'n' to cancel...\nDrivers installed successfully\n\n",
            .reboots = 0},
        InstallCase{
            .name = "BothFilterToolFails",
            .args = {"/i"},
            .setup = [](E2eBench& b) { b.json["tools"]["ClassFilterTool.exe"]["exitCode"] = 1; },
            .exitCode = 6,
            .expectedOut = "Installing driver...\nInstalling vsm as class filter...\nFilter Installation failed 6\n"
                           "VSM Driver installation Failed\n",
            .reboots = 0},
        InstallCase{.name = "RemoveBothOnlyTheFilterRemovalFails",
                    .args = {"/u"},
                    .setup = nullptr,
                    .exitCode = 6,
                    .expectedOut = "Uninstalling driver...\n\nDriver uninstallation Failed\n",
                    .reboots = 0},
        InstallCase{.name = "RemoveBothAndRebootOnYes",
                    .args = {"/u"},
                    .setup =
                        [](E2eBench& b) {
                            // The driver file, the service and the registry value together make
                            // the filter look installed. The case before this one runs the same /u
                            // without them and ends with 6.
                            b.json["systemFiles"] = {"C:\\Windows\\System32\\drivers\\VoveZodOveded.sys"};
                            // The service is keyed in lower case, unlike the file and the registry
                            // value. An empty object is enough for it to exist on the bench.
                            b.json["services"]["vovezodoveded"] = nlohmann::json::object();
                            // The index relies on the order of the bench's registry list: a new
                            // entry in front would put the value under another key. The nested
                            // braces become an object whose "multi_sz" member is a list with one
                            // string.
                            b.json["registry"][0]["values"]["UpperFilters"] = {{"multi_sz", {"VoveZodOveded"}}};
                            // The expected output holds the question once, so y settles it and the
                            // n behind it must not change the result.
                            b.json["console"]["keys"] = "yn";
                        },
                    .exitCode = 0,
                    .expectedOut = "Uninstalling driver...\n\nUninstallation Success. Please reboot the system\n" +
                                   kPrompt + "Drivers uninstalled successfully\n\n",
                    .reboots = 1}),
    hf2test::CaseName());

// A tool that cannot start is a result code: the start asks the system for no error box, which would
// stop the run until someone clicked it away.
TEST(E2eDispatch, AToolThatCannotStartStopsAtNoErrorBox) {
    E2eBench b;
    b.json["tools"]["dpinst.exe"]["missing"] = true;
    // A bounded run turns a hang into timedOut, so that a box waiting for a click fails this test
    // and does not stall the suite.
    const auto r = b.RunBounded({"/i"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 17) << r.out;
    // The run stops at the first driver: no line of the filter installation may follow.
    EXPECT_EQ(r.out, "Installing driver...\nDriver installation Failed\n");
    // The transcript must show the attempt to start the tool; otherwise the missing error box
    // below would prove nothing.
    EXPECT_NE(b.Transcript().find("dpinst.exe \"/PATH"), std::string::npos) << b.Transcript();
    EXPECT_EQ(b.Transcript().find("error box"), std::string::npos) << b.Transcript();
}

// The reboot question with no console input (a harness, a service, a pipe): no answer can come, so
// it is the user's "no", said in a line; the run ends as that answer ends it, never asking for ever.
struct NoInputCase {
    // There is no exit code among the fields, since a "no" to the restart leaves the command a
    // success and the test expects 0 for each case.
    const char* name;
    std::vector<std::string> args;
    // May be null. A setup that gives keys supplies the answers read before the input runs out.
    std::function<void(E2eBench&)> setup;
    std::string expectedOut;
};
void PrintTo(const NoInputCase& c, std::ostream* os) { *os << c.name; }

class RebootQuestionWithoutConsoleInput : public ::testing::TestWithParam<NoInputCase> {};

TEST_P(RebootQuestionWithoutConsoleInput, IsANo) {
    const NoInputCase& c = GetParam();
    E2eBench b;
    b.AddDriverTools();
    if (c.setup) c.setup(b);
    const auto r = b.RunBounded(c.args);
    // This comes first because the output of a run that was cut off means little. The message
    // shows 400 characters at most, as a question repeated without end could fill the output.
    ASSERT_FALSE(r.timedOut) << "still asking after " << r.seconds << " s; the output begins " << r.out.substr(0, 400);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, c.expectedOut);
    // The search leaves out the flag values, so a restart requested with any flags fails the case,
    // where Installers counts one exact form.
    EXPECT_EQ(b.Transcript().find("reboot flags"), std::string::npos) << b.Transcript();
}

const std::string kNoInput = "No console input: the system is not rebooted\n";

// With the single key "x" the question is first rejected as invalid and then finds no more input.
// The invalid-input line already repeats the question, so kPrompt is expected once and kNoInput
// follows directly.
INSTANTIATE_TEST_SUITE_P(
    E2e, RebootQuestionWithoutConsoleInput,
    ::testing::Values(
        NoInputCase{.name = "Install",
                    .args = {"/i"},
                    .setup = nullptr,
                    .expectedOut = "Installing driver...\n" + kFilterDone + kPrompt + kNoInput +
                                   "Drivers installed successfully\n\n"},
        NoInputCase{.name = "InstallAfterAnInvalidKey",
                    .args = {"/i"},
                    .setup = [](E2eBench& b) { b.json["console"]["keys"] = "x"; },
                    .expectedOut = "Installing driver...\n" + kFilterDone + kPrompt +
                                   "Invalid input. Press 'y' to reboot or 'n' to cancel...\n" + kNoInput +
                                   "Drivers installed successfully\n\n"},
        NoInputCase{.name = "Remove",
                    .args = {"/u"},
                    .setup =
                        [](E2eBench& b) {
                            // These are the traces of an installed filter again, needed for /u to
                            // get as far as the question. No keys are set this time, which is what
                            // the case is about.
                            b.json["systemFiles"] = {"C:\\Windows\\System32\\drivers\\VoveZodOveded.sys"};
                            b.json["services"]["vovezodoveded"] = nlohmann::json::object();
                            b.json["registry"][0]["values"]["UpperFilters"] = {{"multi_sz", {"VoveZodOveded"}}};
                        },
                    .expectedOut = "Uninstalling driver...\n\nUninstallation Success. Please reboot the system\n" +
                                   kPrompt + kNoInput + "Drivers uninstalled successfully\n\n"}),
    hf2test::CaseName());

}  // namespace
