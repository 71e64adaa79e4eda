/*
 * Runs the three help printers in a child and compares everything they write with full copies of
 * the texts held here. Because the copies are the reference, a second table checks pieces of them
 * that an editor can easily damage, such as tabulators and trailing blanks. The printers are run
 * with the silent flag off and on. Two further tests cover what a single run cannot show: that the
 * printers neither follow nor change the format of std::cout, and that their texts join with
 * nothing in between.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <iostream>
#include <string>

#include "src/HF2/QEN1200/command/LanHelp.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/main/HelpTexts.h"
#include "tests/support/Checks.h"
#include "tests/support/TestSupport.h"

using namespace hf2test;

namespace {

// The expected texts hold real tabulators and trailing blanks: keep them when editing.
const std::string kGeneralHelp = R"HELP(/version            Prints version number of the tool.

/help or /?         Prints help message

/hu                 Prints help message for USB products

/hl                 Prints help message for LAN products

)HELP";

// Inside the raw literal each line break, tabulator and quotation mark is taken as it stands, so
// indenting or reflowing these lines changes the expected text. The text starts directly behind
// the opening bracket, without an empty first line, and ends with an empty line, which separates
// it from whatever is printed next.
const std::string kUsbHelp = R"HELP(*************************************************************************
*				USB Help				* 
*************************************************************************
/l                  Prints the list of programmable Hubs based on index.

/lp                 Prints the list of programmable Hubs based on port chain.

/iw                 Install winusb driver

/uw                 Uninstall winusb driver

/pspi               Program firmware file.
                    /pspi <myfile.bin> [/id <index>] [/s0] [/iv] [/e]
                    [/d <Delay>]
                    args:
                    1. myfile.bin	: Valid bin file
                    2. /id <index>	: Index of hub to program if multiple
                    			  devices present.
                    3. /s0		: Suppress the command window 
                    			  and log file
                    4. /iv		: Install device specific VSM driver.
                    5. /e		: Erase programmed config data in SPI
                    6. /d <Delay>	: Delay in milliseconds once the 
                    			  device is restarted.
                    e.g.: /pspi firmware.bin /id 0 /d 10000
                    e.g.: /pspi firmware.bin /devpath 1D5C/6198/1-1-1

                    Program Firmware File with configuration File 
                    e.g.: /pspi Firmware.bin /e /p myConfig.cfg /id 0 /pser 
                          123456 /d 10000 /s0

/p                  Program configuration file for single device.
                    /p <myfile.cfg> [/id <index>] [/iv] [/s0] 
                    [/d <Delay>] [/pser <Serial Num>] [/pl] [/dar]
                    args:
                    1. myfile.cfg	: Valid config file
                    2. /id <index>	: Index of hub to program if multiple
                    			  devices present.
                    3. /s0		: Suppress the command window 
                    			  and log file
                    4. /iv		: Install device specific VSM driver.
                    5. /d <Delay>	: Delay in milliseconds once the 
                    			  device is restarted.
                    6. /pser <SerialNum>: Serial Number to be programmed
                    7. /pl		: LOCK OTP - for QHB31X8
                    8. /dar		: Disable auto reprogram option

                    e.g. : /p myfile.cfg /pser 123456
                    e.g.: /p myfile.cfg /id 0 /pser 123456 /d 10000 /s0
                    e.g.: /p myfile.cfg /devpath 1D5C/6198/1-1-1 /pser 123456

/bp                 Program multiple devices but one at a time.
                    /bp <myfile.cfg> [/id <index>] [/iv] [/d <Delay>]
                    [/pser]
                    args:
                    1. myfile.cfg	: Valid config file
                    2. /id <index>	: Index of hub to program if multiple
                    			  devices present.
                    3. /iv		: Install device specific VSM driver.
                    4. /d <Delay>	: Delay in milliseconds once the 
                    			  device is restarted.
                    5. /pser		: Refer User guide
                    6. /pl		: LOCK OTP - for QHB31X8
                    e.g.: /bp myfile.cfg /id 0 /iv
                    e.g.: /bp myfile.cfg /devpath 1D5C/6198/1-1-1

/cv                 Verify configuration parameters of the hub.
                    e.g.: /cv "vid:0x1D5C","pid:0x6398"

/rotp               Read OTP Memory of the device.
                    e.g.: /rotp /id 0

/rspi               Read SPI Flash Memory of the device.
                    e.g.: /rspi /cfg /id 0

                    1. /rspi : Read SPI Flash Memory.
                    2. /cfg  : Read Configuration memory.

/i                  Install winusb driver and vsm class filter driver
                    args:
                    1. /r	: Automatically reboot the system if required

/u                  Uninstall winusb driver and vsm class filter driver

)HELP";

// Close to the USB text but not built from the same parts: here the rows of asterisks end in a
// blank, and the row about the log file has five tabulators where the USB text has three. Copying
// a row from one text to the other would therefore break the comparison.
const std::string kLanHelp = R"HELP(************************************************************************* 
*				LAN Help				* 
************************************************************************* 
/le                 Prints the list of QEN12XX devices based on adapter index

/pl                 Program the EEPROM or OTP
                    /pl <myfile.ini/bin> [/id <index>] [/o] 
                    [/s0] [/pser <serial_no>] [/pmac <mac_addr>]
                    args:
                    1. myfile.ini/bin	: Valid ini or bin file
                    2. /id <index>	: QEN12XX Index to program if multiple
                    			  devices present.
                    3. /o		: To program OTP
                    4. /s0		: Suppress the command window 
                    					  and log file
                    6. /pser <SerialNum>: Serial Number to be programmed
                    6. /pmac <mac_addr> : Mac address to be programmed
                    e.g.: /pl myfile.ini /id 0 /pser 123456 /s0
                    e.g.: /pl file.bin /pser 3B5C120000 /pmac 00:3B:5C:12:00:00

/bpl                Program multiple devices but one at a time.
                    /bpl <myfile.cfg> [/id <index>] [/o] 
                    [/pser] [/pmac]
                    args:
                    1. myfile.ini/bin	: Valid ini or bin file
                    2. /id <index>	: QEN12XX Index to program if multiple
                    			  devices present.
                    3. /pser		: Refer User guide
                    4. /pmac		: Refer User guide
                    e.g.: /bpl myfile.ini /id 0 

/cvl                Verify configuration parameters of the QEN12XX.
                    e.g.: /cvl "usb2vid:0x1D5C","usb2pid:0x6398"

/eel                Erase EEPROM content.
                    /eel [/id <index>]
                    e.g.: /eel /id 0 

/rl                 Read OTP or EEPROM.
                    /rl [/id <index>] [/o]
                    args:
                    1. /o		: To read OTP contents
                    2. /id <index>	: QEN12XX Index to program if multiple
                    			  devices present.
                    e.g.To read EEPROM: /rl /id 0
                    e.g.To read OTP: /rl /o

/rrl                LAN or PHY Register Read
                    [/rrl <addr>] [/len <length>] [/phy] [/id <index>]
                    args:
                    1. <addr>		: Address in hex
                    2. /len <leng>	: Length to be read in decimal
                    3. /phy		: To read phy registers
                    4. /id <index>	: QEN12XX Index to program if multiple
                    			  devices present.
                    e.g.To read LAN Reg's: /rrl 0x0 /len 20
                    e.g.To read PHY Reg's: /rrl /phy

/rwl                LAN or PHY Register Write
                    [/rwl <addr>] [/len <length>] [/phy] [/id <index>]
                    [/val <values>]
                    args:
                    1. <addr>		: Address in hex
                    2. /len <leng>	: Length to be written in decimal
                    3. /phy		: To read phy registers
                    4. /val <val>	: Hex values seperated by single space
                    5. /id <index>	: QEN12XX Index to program if multiple
                    			  devices present.
                    e.g.To write LAN Reg's: /rwl 0x0 /len 2 /val 0x1 0x2
                    e.g.To write PHY Reg's: /rwl 0x0 /phy /val 0x1
/gl                 Get device information.
                    /gl [/v] [/i] [/b] [/l] [/k] [/p] [/o] [/e] [/u]
                    args:
                    1. /v           	: Get driver version
                    2. /b           	: Get adapter bits.
                    3. /l           	: Get adapter location.
                    4. /k           	: Get adapter registry key.
                    5. /p           	: Get adapter port.
                    6. /o           	: Get adapter PDO name.
                    7. /e           	: Get Ethernet Statistics.
                    8. /u           	: Get USB Phy Statistics.

)HELP";

// Hand-written pieces of the texts, independent of the full copies above.
struct FragmentCase {
    // Handed to CaseName for the test name, so it has to be unique within the table and made of
    // letters, digits or underscores.
    const char* name;
    // Points at one of the constants above, which live as long as the program, so the long text is
    // not copied into each case.
    const std::string* text;
    // Owns its text because most fragments are joined at run time from repeated characters and
    // literals.
    std::string fragment;
};
void PrintTo(const FragmentCase& c, std::ostream* os) { *os << c.name; }

// Needs no child, since it looks at the constants only and never calls a printer.
class HelpFragmentTable : public ::testing::TestWithParam<FragmentCase> {};

// Guards the reference itself. Had a tabulator been turned into blanks both in the printer and in
// the copy, the full comparison would still pass, and only a fragment with its tabulators written
// as escapes would show it.
TEST_P(HelpFragmentTable, TextHoldsFragment) {
    const FragmentCase& c = GetParam();
    EXPECT_TRUE(Contains(*c.text, c.fragment));
}

// The width of the column in front of each description. Continued rows begin with these blanks,
// and a command is filled up to the same width.
const std::string kBlank20(20, ' ');

// Most fragments begin with a line break, which ties them to the start of a row, so a wrong indent
// cannot hide behind a match further along. The blanks are counted out to reach column 20: /iw has
// 3 characters and 17 blanks, /help or /? has 11 and 9. The banners spell out 73 asterisks and
// four tabulators on each side of the title, and show that only the LAN rows of asterisks end in a
// blank.
INSTANTIATE_TEST_SUITE_P(
    Help, HelpFragmentTable,
    ::testing::Values(
        FragmentCase{"UsbBanner", &kUsbHelp,
                     std::string(73, '*') + "\n*\t\t\t\tUSB Help\t\t\t\t* \n" + std::string(73, '*') + "\n/l "},
        FragmentCase{"LanBanner", &kLanHelp,
                     std::string(73, '*') + " \n*\t\t\t\tLAN Help\t\t\t\t* \n" + std::string(73, '*') + " \n/le "},
        FragmentCase{"IwRow", &kUsbHelp, "\n/iw" + std::string(17, ' ') + "Install winusb driver\n\n/uw"},
        FragmentCase{"TabsAfterBlanks", &kUsbHelp, "\n" + kBlank20 + "\t\t\t  devices present.\n"},
        FragmentCase{"CvExample", &kUsbHelp, "\n" + kBlank20 + "e.g.: /cv \"vid:0x1D5C\",\"pid:0x6398\"\n\n/rotp"},
        FragmentCase{"CvlExample", &kLanHelp,
                     "\n" + kBlank20 + "e.g.: /cvl \"usb2vid:0x1D5C\",\"usb2pid:0x6398\"\n\n/eel"},
        FragmentCase{"LanSilentRow", &kLanHelp, "\n" + kBlank20 + "\t\t\t\t\t  and log file\n"},
        FragmentCase{"GeneralHelpRow", &kGeneralHelp,
                     "\n/help or /?" + std::string(9, ' ') + "Prints help message\n\n"}),
    hf2test::CaseName());

// One printer, the text it must write and the state of the silent flag while it runs.
struct HelpCase {
    const char* name;
    // Holds a plain function without arguments; the printers write to standard output, so the
    // result is taken from the child's output and not from a return value.
    std::function<void()> print;
    const std::string* expected;
    // Nonzero asks for a silent console. Help is expected in full all the same, so each printer
    // appears once with 0 and once with 1.
    uint8_t consoleSilent;
};
void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

class HelpTextTable : public ::testing::TestWithParam<HelpCase> {};

// Equality of the whole output, not a search, so an additional line, a missing last line break or
// a stray message fails as well.
TEST_P(HelpTextTable, WritesExactText) {
    const HelpCase& c = GetParam();
    auto r = RunInChild([&] {
        // Set inside the child and before the printer runs, so the flag is in force for this case
        // and no other test inherits it.
        g_CmdFlags.consoleSilent = c.consoleSilent;
        c.print();
    });
    // Checked apart from the text, because a child could write everything correctly and still end
    // with a failure.
    HF2_EXPECT_CHILD_PASSES(r);
    EXPECT_EQ(r.out, *c.expected);
}

// The silent cases point to the same constants as the others, which states the rule directly: the
// flag changes nothing in the help.
INSTANTIATE_TEST_SUITE_P(
    Help, HelpTextTable,
    ::testing::Values(
        HelpCase{.name = "General", .print = PrintGeneralHelp, .expected = &kGeneralHelp, .consoleSilent = 0},
        HelpCase{.name = "Usb", .print = PrintUsbHelp, .expected = &kUsbHelp, .consoleSilent = 0},
        HelpCase{.name = "Lan", .print = PrintLanHelp, .expected = &kLanHelp, .consoleSilent = 0},
        HelpCase{.name = "GeneralWhenSilent", .print = PrintGeneralHelp, .expected = &kGeneralHelp, .consoleSilent = 1},
        HelpCase{.name = "UsbWhenSilent", .print = PrintUsbHelp, .expected = &kUsbHelp, .consoleSilent = 1},
        HelpCase{.name = "LanWhenSilent", .print = PrintLanHelp, .expected = &kLanHelp, .consoleSilent = 1}),
    hf2test::CaseName());

// A caller that left the stream right-aligned or padded with another fill must not shift the columns,
// and the help must not leave its own formatting behind for later output.
TEST(Help, ColumnsIgnoreAndKeepTheStreamFormat) {
    auto r = RunInChild([] {
        // Both settings stay on a stream until they are changed, unlike a width. A printer that
        // pads its columns without choosing side and fill itself would push the commands to the
        // right and fill the gaps with dots.
        std::cout << std::right << std::setfill('.');
        PrintGeneralHelp();
        // Shows the format the printer left behind. Width 4 with right alignment and dots turns 7
        // into three dots and the digit; a left alignment left over would put the digit first, and
        // a fill reset to blanks would lose the dots.
        std::cout << std::setw(4) << 7 << std::endl;
    });
    HF2_EXPECT_CHILD_PASSES(r);
    // The help must come out exactly as with a fresh stream, followed at once by the padded number
    // and the line break of std::endl.
    EXPECT_EQ(r.out, kGeneralHelp + "...7\n");
}

// Calls the three printers in one child, so anything a printer leaves on the stream would show in
// the next text. The empty line between two texts belongs to the end of the earlier one; a
// separator added by a printer would double it.
TEST(Help, TextsFollowEachOtherWithoutSeparator) {
    auto r = RunInChild([] {
        PrintGeneralHelp();
        PrintUsbHelp();
        PrintLanHelp();
    });
    HF2_EXPECT_CHILD_PASSES(r);
    // The order of the sum follows the order of the calls, so output that is held back and written
    // late would fail here too.
    EXPECT_EQ(r.out, kGeneralHelp + kUsbHelp + kLanHelp);
}

}  // namespace
