/*
 * Prints the help of the Ethernet commands: a banner of three lines, then a constant table of
 * option names and texts handed to WriteHelpRows. The layout lives in the texts themselves, which
 * carry their own tabs and line ends. Nothing here depends on the state of a command.
 */
#include "src/HF2/QEN1200/command/LanHelp.h"

#include <cstddef>
#include <iostream>
#include <iterator>
#include <string>

#include "src/HF2/hubaccess/base/HelpRows.h"

namespace {

// A row with a name starts an option, and the rows with an empty name after it continue that
// option's text, so the order of the rows is the order of the help. A doubled line end leaves the
// blank line between two options. Nothing ties these rows to OptionTable in LanOptionScan.cpp, to
// the letters of HandleLanGetCommand or to ParseRegisterArguments: an option changed there needs
// its text changed here by hand. The same word can mean different things by position: "/o" turns
// "/pl", "/bpl" and "/rl" to the OTP, but right after "/gl" it is that option's value and asks for
// the PDO name.
const HelpRow kLanRows[] = {
    {"/le", "Prints the list of QEN12XX devices based on adapter index\n\n"},
    {"/pl", "Program the EEPROM or OTP\n"},
    {"", "/pl <myfile.ini/bin> [/id <index>] [/o] \n"},
    {"", "[/s0] [/pser <serial_no>] [/pmac <mac_addr>]\n"},
    {"", "args:\n"},
    {"", "1. myfile.ini/bin\t: Valid ini or bin file\n"},
    {"", "2. /id <index>\t: QEN12XX Index to program if multiple\n"},
    {"", "\t\t\t  devices present.\n"},
    {"", "3. /o\t\t: To program OTP\n"},
    {"", "4. /s0\t\t: Suppress the command window \n"},
    {"", "\t\t\t\t\t  and log file\n"},
    {"", "6. /pser <SerialNum>: Serial Number to be programmed\n"},
    {"", "6. /pmac <mac_addr> : Mac address to be programmed\n"},
    {"", "e.g.: /pl myfile.ini /id 0 /pser 123456 /s0\n"},
    {"", "e.g.: /pl file.bin /pser 3B5C120000 /pmac 00:3B:5C:12:00:00\n\n"},
    {"/bpl", "Program multiple devices but one at a time.\n"},
    {"", "/bpl <myfile.cfg> [/id <index>] [/o] \n"},
    {"", "[/pser] [/pmac]\n"},
    {"", "args:\n"},
    {"", "1. myfile.ini/bin\t: Valid ini or bin file\n"},
    {"", "2. /id <index>\t: QEN12XX Index to program if multiple\n"},
    {"", "\t\t\t  devices present.\n"},
    {"", "3. /pser\t\t: Refer User guide\n"},
    {"", "4. /pmac\t\t: Refer User guide\n"},
    {"", "e.g.: /bpl myfile.ini /id 0 \n\n"},
    {"/cvl", "Verify configuration parameters of the QEN12XX.\n"},
    {"", "e.g.: /cvl \"usb2vid:0x1D5C\",\"usb2pid:0x6398\"\n\n"},
    {"/eel", "Erase EEPROM content.\n"},
    {"", "/eel [/id <index>]\n"},
    {"", "e.g.: /eel /id 0 \n\n"},
    {"/rl", "Read OTP or EEPROM.\n"},
    {"", "/rl [/id <index>] [/o]\n"},
    {"", "args:\n"},
    {"", "1. /o\t\t: To read OTP contents\n"},
    {"", "2. /id <index>\t: QEN12XX Index to program if multiple\n"},
    {"", "\t\t\t  devices present.\n"},
    {"", "e.g.To read EEPROM: /rl /id 0\n"},
    {"", "e.g.To read OTP: /rl /o\n\n"},
    {"/rrl", "LAN or PHY Register Read\n"},
    {"", "[/rrl <addr>] [/len <length>] [/phy] [/id <index>]\n"},
    {"", "args:\n"},
    {"", "1. <addr>\t\t: Address in hex\n"},
    {"", "2. /len <leng>\t: Length to be read in decimal\n"},
    {"", "3. /phy\t\t: To read phy registers\n"},
    {"", "4. /id <index>\t: QEN12XX Index to program if multiple\n"},
    {"", "\t\t\t  devices present.\n"},
    {"", "e.g.To read LAN Reg's: /rrl 0x0 /len 20\n"},
    {"", "e.g.To read PHY Reg's: /rrl /phy\n\n"},
    {"/rwl", "LAN or PHY Register Write\n"},
    {"", "[/rwl <addr>] [/len <length>] [/phy] [/id <index>]\n"},
    {"", "[/val <values>]\n"},
    {"", "args:\n"},
    {"", "1. <addr>\t\t: Address in hex\n"},
    {"", "2. /len <leng>\t: Length to be written in decimal\n"},
    {"", "3. /phy\t\t: To read phy registers\n"},
    {"", "4. /val <val>\t: Hex values seperated by single space\n"},
    {"", "5. /id <index>\t: QEN12XX Index to program if multiple\n"},
    {"", "\t\t\t  devices present.\n"},
    {"", "e.g.To write LAN Reg's: /rwl 0x0 /len 2 /val 0x1 0x2\n"},
    {"", "e.g.To write PHY Reg's: /rwl 0x0 /phy /val 0x1\n"},
    {"/gl", "Get device information.\n"},
    {"", "/gl [/v] [/i] [/b] [/l] [/k] [/p] [/o] [/e] [/u]\n"},
    {"", "args:\n"},
    {"", "1. /v           \t: Get driver version\n"},
    {"", "2. /b           \t: Get adapter bits.\n"},
    {"", "3. /l           \t: Get adapter location.\n"},
    {"", "4. /k           \t: Get adapter registry key.\n"},
    {"", "5. /p           \t: Get adapter port.\n"},
    {"", "6. /o           \t: Get adapter PDO name.\n"},
    {"", "7. /e           \t: Get Ethernet Statistics.\n"},
    {"", "8. /u           \t: Get USB Phy Statistics.\n\n"},
};

// Used above and below the title, so both lines of the frame keep the same width.
const char kLanBannerStars[] = "************************************************************************* ";

}  // namespace

// Writes to std::cout and not through ConsolePrint, which is why the silent flag has no say here.
// The std::endl calls flush the banner before WriteHelpRows starts, so it stays ahead of the rows
// however those are written. std::size takes the row count from the array, so rows can be added or
// removed without touching this call.
void PrintLanHelp() {
    std::cout << kLanBannerStars << std::endl;
    std::cout << "*\t\t\t\tLAN Help\t\t\t\t* " << std::endl;
    std::cout << kLanBannerStars << std::endl;
    WriteHelpRows(kLanRows, std::size(kLanRows));
}
