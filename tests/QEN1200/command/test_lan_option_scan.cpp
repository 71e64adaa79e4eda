/*
 * Checks how the Ethernet command words become selections, and which combinations are refused.
 * Both parameterised tests follow the same path in a child: ScanLanOptions reads the arguments
 * into a LanCommandOptions, then SettleLanSelections applies the combination rules to it; the
 * refusals also run ReadLanBatchOptions between the two when batch mode is on. A result of
 * kCommandGoOn lets the next step run, another value ends the command. LanSelections compares the
 * flags that are left, LanRefusals the exit code and the exact message.
 */
#include <gtest/gtest.h>

#include "src/HF2/QEN1200/command/LanCommandOptions.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "tests/QEN1200/command/LanChild.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// What the scan and the combination rules leave selected.
struct Selected {
    // All start as false, so a case sets just the flags it expects, and a flag left on by mistake
    // fails the comparison.
    bool programEeprom = false, programOtp = false, readEeprom = false, readOtp = false, registerRead = false,
         erase = false, information = false;
    // Stays 0 when no information letter was given.
    char letter = 0;
};

struct ScanCase {
    const char* name;
    // In command-line order, which matters: "/o" acts on a command word that came before it.
    std::vector<std::string> args;
    int result;  // of the combination rules
    Selected selected;
};
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class LanSelections : public ::testing::TestWithParam<ScanCase> {};

TEST_P(LanSelections, AfterScanAndRules) {
    const ScanCase& c = GetParam();
    TempDir dir;
    // Must exist before the child runs, as an input file that cannot be opened is refused; the
    // bare section line is enough for these cases.
    WriteText(dir.File("f.ini"), "[MacAddress]\n");
    auto r = RunInChild(
        [&] {
            LanCommandOptions o;
            // A failed ASSERT returns from the lambda at once, so the rules never run on options
            // from a refused scan.
            ASSERT_EQ(ScanLanOptions(c.args, o), kCommandGoOn);
            EXPECT_EQ(SettleLanSelections(o), c.result);
            EXPECT_EQ(o.programEeprom, c.selected.programEeprom);
            EXPECT_EQ(o.programOtp, c.selected.programOtp);
            EXPECT_EQ(o.readEeprom, c.selected.readEeprom);
            EXPECT_EQ(o.readOtp, c.selected.readOtp);
            EXPECT_EQ(o.registerRead, c.selected.registerRead);
            EXPECT_EQ(o.erase, c.selected.erase);
            EXPECT_EQ(o.information, c.selected.information);
            EXPECT_EQ(o.infoLetter, c.selected.letter);
        },
        dir.path());
    HF2_EXPECT_CHILD_PASSES(r);
}

// Starts from the defaults and lets f set the differences, which keeps each table row to the flags
// that matter.
Selected Sel(std::function<void(Selected&)> f) {
    Selected s;
    f(s);
    return s;
}

// An "/o" after "/rl" or "/pl" moves the selection from EEPROM to OTP, so the EEPROM flag must be
// false again, not both true. Erase is expected to stay beside programming but to be dropped
// beside a dump or a verify; "/eel" with "/cvl" leaves no flag set here and still goes on. A line
// with just "/pser" selects nothing and ends with kLanExitOk.
INSTANTIATE_TEST_SUITE_P(Lan, LanSelections,
                         ::testing::Values(ScanCase{.name = "OtpAfterReadTurnsItToOtp",
                                                    .args = {"/rl", "/o"},
                                                    .result = kCommandGoOn,
                                                    .selected = Sel([](Selected& s) { s.readOtp = true; })},
                                           ScanCase{.name = "OtpAfterProgramTurnsItToOtp",
                                                    .args = {"/pl", "f.ini", "/o"},
                                                    .result = kCommandGoOn,
                                                    .selected = Sel([](Selected& s) { s.programOtp = true; })},
                                           ScanCase{.name = "OtpBeforeTheCommandWordDoesNothing",
                                                    .args = {"/o", "/pl", "f.ini"},
                                                    .result = kCommandGoOn,
                                                    .selected = Sel([](Selected& s) { s.programEeprom = true; })},
                                           ScanCase{.name = "OtpWithRegisterReadIsIgnored",
                                                    .args = {"/rrl", "0x0", "/o"},
                                                    .result = kCommandGoOn,
                                                    .selected = Sel([](Selected& s) { s.registerRead = true; })},
                                           ScanCase{.name = "EraseDroppedForADump",
                                                    .args = {"/eel", "/rl"},
                                                    .result = kCommandGoOn,
                                                    .selected = Sel([](Selected& s) { s.readEeprom = true; })},
                                           ScanCase{.name = "EraseDroppedForAVerifyAlone",
                                                    .args = {"/eel", "/cvl", "usb2vid:0x1D5C"},
                                                    .result = kCommandGoOn,
                                                    .selected = Selected{}},
                                           ScanCase{.name = "EraseKeptBeforeProgramming",
                                                    .args = {"/pl", "f.ini", "/eel"},
                                                    .result = kCommandGoOn,
                                                    .selected = Sel([](Selected& s) {
                                                        s.programEeprom = true;
                                                        s.erase = true;
                                                    })},
                                           ScanCase{.name = "InformationLetter",
                                                    .args = {"/gl", "/v"},
                                                    .result = kCommandGoOn,
                                                    .selected = Sel([](Selected& s) {
                                                        s.information = true;
                                                        // The character after the slash of "/v". The next
                                                        // case gives "v" alone, which has no second
                                                        // character, so the letter stays 0 while information
                                                        // is still set.
                                                        s.letter = 'v';
                                                    })},
                                           ScanCase{.name = "OneCharacterSelectorHasNoLetter",
                                                    .args = {"/gl", "v"},
                                                    .result = kCommandGoOn,
                                                    .selected = Sel([](Selected& s) { s.information = true; })},
                                           ScanCase{.name = "NothingSelected",
                                                    .args = {"/pser", "123"},
                                                    .result = kLanExitOk,
                                                    .selected = Selected{}}),
                         hf2test::CaseName());

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    // The message alone: the test adds the red colour and the line end.
    std::string out;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class LanRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Every phase of the options in the handler's order; each case is refused with exit code 2.
TEST_P(LanRefusals, EndWithTwo) {
    const RefusalCase& c = GetParam();
    TempDir dir;
    WriteText(dir.File("f.ini"), "[MacAddress]\n");
    auto r = RunInChild(
        [&] {
            LanCommandOptions o;
            // Each later phase runs only while result is kCommandGoOn, so the first refusal is the
            // one that reaches the check below.
            int result = ScanLanOptions(c.args, o);
            // The counter options are read only when the scan has switched batch mode on, which is
            // why the counter cases all begin with "/bpl".
            if (result == kCommandGoOn && g_CmdFlags.lanBatchMode) result = ReadLanBatchOptions(c.args, o);
            if (result == kCommandGoOn) result = SettleLanSelections(o);
            EXPECT_EQ(result, kLanExitBadArguments);
        },
        dir.path(), [](sim::Machine& m) { m.console.mode = sim::Console::Mode::Terminal; });
    HF2_EXPECT_CHILD_PASSES(r);
    // Equality, not a search: a second message or other output besides the one red line fails the
    // case.
    EXPECT_EQ(r.out, Line(12, c.out));
}

// These texts are matched byte for byte with the output, so a change to a message has to be made
// here as well.
const char kBad[] = "Invalid arguments";
// Expected for whole numbers out of range, here 10 and -1; text that is not a number, or a number
// too big for an int, gets kBad.
const char kIndex[] = "LAN adapter index More than 10 is invalid";
// Covers a group address (lowest bit of the first byte set), the all-zero address and one with
// five bytes.
const char kMac[] = "Invalid Mac Address or Mac Address must be colon seperated with valid 6 bytes";
// Expected when counter options are absent, as when only the prefix follows "/pser"; an option
// that is present without its value gets kBad.
const char kSerials[] =
    "All serial arguments must be given, \nE.g, hf2main.exe myfile.ini /pser /alpha_prefix \"TLVN\" /start_val 0 "
    "/inc_val 2 /max_val 4";
// The same rule for addresses: the incomplete case gives "/inc_mac" but no "/max_mac".
const char kMacs[] =
    "All mac arguments must be given,\nE.g, hf2main.exe myfile.ini /pmac \"00:11:22:33:44:55\" /inc_mac 2 /max_mac "
    "0x59";

// Several rows sit just outside a limit: 2147483648 is one above the largest signed 32-bit value,
// and a step of 256 is one above the largest step IncrementMacAddress takes. Numbers must be used
// up to their last character, so "1x", "10ms", "9x" and "0x5g" are refused instead of being read
// as 1, 10, 9 and 0x5.
INSTANTIATE_TEST_SUITE_P(
    Lan, LanRefusals,
    ::testing::Values(
        RefusalCase{"IndexTen", {"/rl", "/id", "10"}, kIndex},
        RefusalCase{"NegativeIndex", {"/rl", "/id", "-1"}, kIndex},
        RefusalCase{"IndexWithTrailingText", {"/rl", "/id", "1x"}, kBad},
        RefusalCase{"IndexThatIsNoNumber", {"/rl", "/id", "one"}, kBad},
        RefusalCase{"IndexBeyondTheIntegers", {"/rl", "/id", "99999999999"}, kBad},
        RefusalCase{"OptionWithoutItsValue", {"/pl", "f.ini", "/pser"}, kBad},
        RefusalCase{"MissingFile", {"/pl", "missing.ini"}, "Could not open Input file missing.ini, Error : 0x1000"},
        RefusalCase{"GroupMac", {"/pl", "f.ini", "/pmac", "01:00:00:00:00:00"}, kMac},
        RefusalCase{"ZeroMac", {"/pl", "f.ini", "/pmac", "00:00:00:00:00:00"}, kMac},
        RefusalCase{"ShortMac", {"/pl", "f.ini", "/pmac", "00:11:22:33:44"}, kMac},
        RefusalCase{"NegativeDelay", {"/pl", "f.ini", "/cvl", "usb2vid:1", "/d", "-5"}, kBad},
        RefusalCase{"DelayWithTrailingText", {"/pl", "f.ini", "/d", "10ms"}, kBad},
        RefusalCase{"BothProgramWords", {"/bpl", "f.ini", "/pl"}, kBad},
        RefusalCase{"SerialCountersIncomplete", {"/bpl", "f.ini", "/pser", "/alpha_prefix", "T"}, kSerials},
        RefusalCase{"SerialCounterValueMissing",
                    {"/bpl", "f.ini", "/pser", "/alpha_prefix", "T", "/start_val", "0", "/inc_val", "1", "/max_val"},
                    kBad},
        RefusalCase{
            "SerialCounterWithTrailingText",
            {"/bpl", "f.ini", "/pser", "/alpha_prefix", "T", "/start_val", "0", "/inc_val", "1", "/max_val", "9x"},
            kBad},
        RefusalCase{"SerialCounterBeyondItsRange",
                    {"/bpl", "f.ini", "/pser", "/alpha_prefix", "T", "/start_val", "0", "/inc_val", "1", "/max_val",
                     "2147483648"},
                    kBad},
        RefusalCase{"PrefixTooLong",
                    {"/bpl", "f.ini", "/pser", "/alpha_prefix", std::string(256, 'A'), "/start_val", "0", "/inc_val",
                     "1", "/max_val", "9"},
                    kBad},
        RefusalCase{"MacCountersIncomplete", {"/bpl", "f.ini", "/pmac", "00:11:22:33:44:55", "/inc_mac", "2"}, kMacs},
        RefusalCase{"MacMaximumThatIsNoNumber",
                    {"/bpl", "f.ini", "/pmac", "00:11:22:33:44:55", "/inc_mac", "1", "/max_mac", "0x5g"},
                    kBad},
        // Counters that would not move: every device would get the same value.
        RefusalCase{
            "SerialStepOfZero",
            {"/bpl", "f.ini", "/pser", "/alpha_prefix", "T", "/start_val", "0", "/inc_val", "0", "/max_val", "9"},
            kBad},
        RefusalCase{"MacStepOfZero",
                    {"/bpl", "f.ini", "/pmac", "00:11:22:33:44:55", "/inc_mac", "0", "/max_mac", "0x59"},
                    kBad},
        RefusalCase{"MacStepAboveAByte",
                    {"/bpl", "f.ini", "/pmac", "00:11:22:33:44:55", "/inc_mac", "256", "/max_mac", "0xFFFF"},
                    kBad}),
    hf2test::CaseName());

}  // namespace
