/*
 * Runs the console helpers in child processes against a simulated console and checks their text,
 * their colour changes, the keys they consume and the answers to the reboot question. A setup
 * callback sets the console mode, the queued keys and the reboot outcome; the body then calls the
 * helper and inspects the simulated machine. Expectations inside a body fail in the child, so the
 * parent has to check the child's result as well as its output, or they would go unnoticed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "tests/support/Checks.h"
#include "tests/support/TestSupport.h"

using namespace hf2test;

namespace {

void Terminal(sim::Machine& m) { m.console.mode = sim::Console::Mode::Terminal; }

// expectedEvents lists the attribute changes in order, expectedOut the full text with its line
// break. In Terminal mode a colour shows in both; in a pipe, when silent, or with colour 255, the
// event list stays empty.
struct PrintCase {
    const char* name;
    bool terminal;
    uint8_t silent;
    uint8_t colour;
    std::string expectedOut;
    std::vector<std::string> expectedEvents;
};
void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.name; }

class ConsolePrintTable : public ::testing::TestWithParam<PrintCase> {};

TEST_P(ConsolePrintTable, WritesTextAndRestoresAttributes) {
    const PrintCase& c = GetParam();
    auto r = RunInChild(
        [&] {
            ConsolePrint("Device programmed successfully", c.silent, c.colour);
            EXPECT_EQ(sim::Current().console.events, c.expectedEvents);
            // 7 is the value before the call, which the closing "attr 7" event puts back; it must
            // also hold in the rows that change nothing.
            EXPECT_EQ(sim::Current().console.attributes, 7);
        },
        "",
        [&](sim::Machine& m) {
            if (c.terminal) Terminal(m);
        });
    HF2_EXPECT_CHILD_PASSES(r);
    EXPECT_EQ(r.out, c.expectedOut);
}

// The colour is a Windows attribute, with 4 for red, 2 for green and 8 for intensity, while
// terminal codes number the colours differently. So 12 = 8 + 4 becomes 91 for bright red, 10 = 8 +
// 2 becomes 92 for green, and 14 = 8 + 4 + 2 becomes 93 for yellow. The reset code comes after the
// line break.
INSTANTIATE_TEST_SUITE_P(Console, ConsolePrintTable,
                         ::testing::Values(PrintCase{.name = "SuccessGreen",
                                                     .terminal = true,
                                                     .silent = 0,
                                                     .colour = 10,
                                                     .expectedOut = "\x1b[0;92mDevice programmed successfully\n\x1b[0m",
                                                     .expectedEvents = {"attr 10", "attr 7"}},
                                           PrintCase{.name = "ErrorRed",
                                                     .terminal = true,
                                                     .silent = 0,
                                                     .colour = 12,
                                                     .expectedOut = "\x1b[0;91mDevice programmed successfully\n\x1b[0m",
                                                     .expectedEvents = {"attr 12", "attr 7"}},
                                           PrintCase{.name = "NoticeYellow",
                                                     .terminal = true,
                                                     .silent = 0,
                                                     .colour = 14,
                                                     .expectedOut = "\x1b[0;93mDevice programmed successfully\n\x1b[0m",
                                                     .expectedEvents = {"attr 14", "attr 7"}},
                                           PrintCase{.name = "PlainNeverTouchesAttributes",
                                                     .terminal = true,
                                                     .silent = 0,
                                                     .colour = 255,
                                                     .expectedOut = "Device programmed successfully\n",
                                                     .expectedEvents = {}},
                                           PrintCase{.name = "SilentOnTerminalWritesNoEscapeCodes",
                                                     .terminal = true,
                                                     .silent = 1,
                                                     .colour = 12,
                                                     .expectedOut = "",
                                                     .expectedEvents = {}},
                                           PrintCase{.name = "PipeHasNoColourCodes",
                                                     .terminal = false,
                                                     .silent = 0,
                                                     .colour = 12,
                                                     .expectedOut = "Device programmed successfully\n",
                                                     .expectedEvents = {}},
                                           PrintCase{.name = "SilentInPipeWritesNothing",
                                                     .terminal = false,
                                                     .silent = 1,
                                                     .colour = 10,
                                                     .expectedOut = "",
                                                     .expectedEvents = {}}),
                         hf2test::CaseName());

// Unlike ConsolePrint, ConsoleFragment adds no line break, so one line can be built from several
// calls; the second fragment ends without one and so must the output. No terminal is set up here,
// so colour 10 leaves no codes in the text.
TEST(Console, FragmentCarriesItsOwnLineBreaks) {
    auto r = RunInChild([] {
        ConsoleFragment("- a\n", 0, 10);
        ConsoleFragment("|->Port:1 : b", 0, 255);
    });
    HF2_EXPECT_CHILD_PASSES(r);
    EXPECT_EQ(r.out, "- a\n|->Port:1 : b");
}

TEST(Console, RestoresTheAttributesItFound) {
    auto r = RunInChild(
        [] {
            // The table above starts from 7 and could not tell a saved value from a fixed 7; 0x1E,
            // which also has a background colour, can.
            sim::Current().console.attributes = 0x1E;
            ConsolePrint("x", 0, 10);
            EXPECT_EQ(sim::Current().console.attributes, 0x1E);
        },
        "", Terminal);
    HF2_EXPECT_CHILD_PASSES(r);
}

// keys holds the answers in the order they are read. expectedReboots counts only reboots that
// succeed: FailedRebootThenDecline answers y and still expects 0.
struct RebootCase {
    const char* name;
    std::string keys;
    bool rebootFails;
    int expectedReboots;
    std::string expectedOut;
    bool keyboard = false;  // the real keyboard (standard input, at its end here) after the keys
};
void PrintTo(const RebootCase& c, std::ostream* os) { *os << c.name; }

class RebootQuestion : public ::testing::TestWithParam<RebootCase> {};

// The rows build expectedOut by joining these texts in the order they are written. kPrompt comes
// once, at the start; kInvalid repeats the question itself, so no second kPrompt follows a wrong
// key.
const std::string kPrompt = "Press 'y' to reboot or 'n' to cancel...\n";
const std::string kInvalid = "Invalid input. Press 'y' to reboot or 'n' to cancel...\n";
const std::string kFailed = "System reboot failed\nPlease close all applications and reboot the system\n";
const std::string kNoInput = "No console input: the system is not rebooted\n";

// A successful reboot request does not end the question: with Yn the Y counts one reboot and the
// next key is still read, and n ends it. With xn the x brings kInvalid, then n ends it without
// further text.
TEST_P(RebootQuestion, AsksUntilDeclined) {
    const RebootCase& c = GetParam();
    auto r = RunInChild(
        [&] {
            AskForReboot();
            EXPECT_EQ(sim::Current().host.reboots, c.expectedReboots);
            EXPECT_TRUE(sim::Current().console.keys.empty());
        },
        "",
        [&](sim::Machine& m) {
            for (char k : c.keys) m.console.keys.push_back(k);
            m.host.rebootFails = c.rebootFails;
            m.console.keysFromStdin = c.keyboard;
            alarm(10);  // a question that asks for ever ends the child
        });
    HF2_EXPECT_CHILD_PASSES(r);
    // The cut keeps a failure message short if the question repeats itself many times. The
    // expected texts are far shorter than 2000 characters, so extra output still fails the
    // comparison.
    EXPECT_EQ(r.out.substr(0, 2000), c.expectedOut);
}

INSTANTIATE_TEST_SUITE_P(
    Console, RebootQuestion,
    ::testing::Values(
        RebootCase{
            .name = "DeclineAtOnce", .keys = "n", .rebootFails = false, .expectedReboots = 0, .expectedOut = kPrompt},
        RebootCase{
            .name = "CapitalDecline", .keys = "N", .rebootFails = false, .expectedReboots = 0, .expectedOut = kPrompt},
        RebootCase{.name = "OtherKeyAsksAgain",
                   .keys = "xn",
                   .rebootFails = false,
                   .expectedReboots = 0,
                   .expectedOut = kPrompt + kInvalid},
        RebootCase{.name = "CapitalYesReboots",
                   .keys = "Yn",
                   .rebootFails = false,
                   .expectedReboots = 1,
                   .expectedOut = kPrompt},
        RebootCase{.name = "FailedRebootThenDecline",
                   .keys = "yn",
                   .rebootFails = true,
                   .expectedReboots = 0,
                   .expectedOut = kPrompt + kFailed},
        // No console input: no answer can come, and none is a "no".
        RebootCase{.name = "NoConsoleInputIsANo",
                   .keys = "",
                   .rebootFails = false,
                   .expectedReboots = 0,
                   .expectedOut = kPrompt + kNoInput},
        RebootCase{.name = "InvalidKeyThenNoConsoleInput",
                   .keys = "x",
                   .rebootFails = false,
                   .expectedReboots = 0,
                   .expectedOut = kPrompt + kInvalid + kNoInput},
        RebootCase{.name = "KeyboardAtItsEndIsANo",
                   .keys = "",
                   .rebootFails = false,
                   .expectedReboots = 0,
                   .expectedOut = kPrompt + kNoInput,
                   .keyboard = true}),
    hf2test::CaseName());

TEST(Console, RebootAsksForceAndInstallationReason) {
    auto r = RunInChild([] {
        EXPECT_EQ(RebootSystem(), 0);
        EXPECT_EQ(sim::Current().host.reboots, 1);
        EXPECT_TRUE(sim::Current().host.shutdownPrivilegeEnabled);
        ASSERT_FALSE(sim::Current().transcript.lines.empty());
        // 0x6 is EWX_REBOOT (2) plus EWX_FORCE (4); the reason joins the major code for software,
        // 0x30000, with the minor code for installation, 2. Since the last line is compared,
        // nothing may be recorded after the reboot request.
        EXPECT_EQ(sim::Current().transcript.lines.back(), "reboot flags=0x6 reason=0x30002 -> ok");
    });
    HF2_EXPECT_CHILD_PASSES(r);
    EXPECT_EQ(r.out, "");
}

TEST(Console, WaitForKeyPressConsumesEveryCodeOfOneKey) {
    auto r = RunInChild(
        [] {
            EXPECT_TRUE(WaitForKeyPress());
            EXPECT_TRUE(sim::Current().console.keys.empty());
        },
        "",
        [](sim::Machine& m) {
            // msvcrt delivers a function key as two codes, 0 and then a scan code, here 59 for F1.
            // If the wait took only the 0, the 59 would stay queued and the next read would take
            // it for the character ';'.
            m.console.keys = {0, 59};
        });
    HF2_EXPECT_CHILD_PASSES(r);
}

// Without console input the key read answers at once, as msvcrt's does without a console: the wait
// says so instead of spinning.
TEST(Console, WaitForKeyPressWithoutConsoleInputReturnsAtOnce) {
    for (const bool keyboard : {false, true}) {
        auto r = RunInChild(
            [] {
                EXPECT_FALSE(WaitForKeyPress());
                EXPECT_EQ(_kbhit(), 0);
                EXPECT_EQ(_getch(), EOF);
            },
            "",
            [&](sim::Machine& m) {
                m.console.keysFromStdin = keyboard;
                // A wait that spins is ended by the alarm signal after ten seconds, so the test
                // fails instead of hanging the run.
                alarm(10);
            });
        HF2_EXPECT_CHILD_PASSES(r) << (keyboard ? "standard input at its end" : "no keyboard");
    }
}

TEST(Console, DrainKeyboardWithNothingPendingReturnsAtOnce) {
    auto r = RunInChild([] {
        DrainKeyboard();
        EXPECT_TRUE(sim::Current().console.events.empty());
        // The first call had nothing to take and must leave no console event; now a single call
        // has to take all three keys, not just the first.
        sim::Current().console.keys = {'a', 'b', 'c'};
        DrainKeyboard();
        EXPECT_TRUE(sim::Current().console.keys.empty());
    });
    HF2_EXPECT_CHILD_PASSES(r);
}

}  // namespace
