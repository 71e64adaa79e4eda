/*
 * Keeps the general and USB help as constant tables and prints them on request. Each row pairs a
 * command word with a piece of text, and an empty word marks a row that continues the command
 * above it. The print functions hand a whole table to WriteHelpRows together with its row count;
 * the USB one writes a banner first. They change no state of their own, so they can be called in
 * any order and more than once, as the dispatcher does for its combined help.
 */
#include "src/HF2/main/HelpTexts.h"

#include <cstddef>
#include <iostream>
#include <iterator>
#include <string>

#include "src/HF2/hubaccess/base/HelpRows.h"

namespace {

// The strings carry their own line ends: the second "\n" makes the blank line between entries, so
// a new row needs it as well.
const HelpRow kGeneralRows[] = {
    {"/version", "Prints version number of the tool.\n\n"},
    {"/help or /?", "Prints help message\n\n"},
    {"/hu", "Prints help message for USB products\n\n"},
    {"/hl", "Prints help message for LAN products\n\n"},
};

// Text only: a row here does not make a command work. DispatchCommand tests the words itself, so a
// command added or renamed there has to be changed here by hand. Only the short forms are listed,
// though the dispatcher also takes long ones, such as "--program_single" for "/p". The rows print
// in table order, so continuation rows must stay directly below their command, and the tabs inside
// the strings do the column alignment.
const HelpRow kUsbRows[] = {
    {"/l", "Prints the list of programmable Hubs based on index.\n\n"},
    {"/lp", "Prints the list of programmable Hubs based on port chain.\n\n"},
    {"/iw", "Install winusb driver\n\n"},
    {"/uw", "Uninstall winusb driver\n\n"},
    {"/pspi", "Program firmware file.\n"},
    {"", "/pspi <myfile.bin> [/id <index>] [/s0] [/iv] [/e]\n"},
    {"", "[/d <Delay>]\n"},
    {"", "args:\n"},
    {"", "1. myfile.bin\t: Valid bin file\n"},
    {"", "2. /id <index>\t: Index of hub to program if multiple\n"},
    {"", "\t\t\t  devices present.\n"},
    {"", "3. /s0\t\t: Suppress the command window \n"},
    {"", "\t\t\t  and log file\n"},
    {"", "4. /iv\t\t: Install device specific VSM driver.\n"},
    {"", "5. /e\t\t: Erase programmed config data in SPI\n"},
    {"", "6. /d <Delay>\t: Delay in milliseconds once the \n"},
    {"", "\t\t\t  device is restarted.\n"},
    {"", "e.g.: /pspi firmware.bin /id 0 /d 10000\n"},
    {"", "e.g.: /pspi firmware.bin /devpath 1D5C/6198/1-1-1\n\n"},
    {"", "Program Firmware File with configuration File \n"},
    {"", "e.g.: /pspi Firmware.bin /e /p myConfig.cfg /id 0 /pser \n"},
    {"", "      123456 /d 10000 /s0\n\n"},
    {"/p", "Program configuration file for single device.\n"},
    {"", "/p <myfile.cfg> [/id <index>] [/iv] [/s0] \n"},
    {"", "[/d <Delay>] [/pser <Serial Num>] [/pl] [/dar]\n"},
    {"", "args:\n"},
    {"", "1. myfile.cfg\t: Valid config file\n"},
    {"", "2. /id <index>\t: Index of hub to program if multiple\n"},
    {"", "\t\t\t  devices present.\n"},
    {"", "3. /s0\t\t: Suppress the command window \n"},
    {"", "\t\t\t  and log file\n"},
    {"", "4. /iv\t\t: Install device specific VSM driver.\n"},
    {"", "5. /d <Delay>\t: Delay in milliseconds once the \n"},
    {"", "\t\t\t  device is restarted.\n"},
    {"", "6. /pser <SerialNum>: Serial Number to be programmed\n"},
    {"", "7. /pl\t\t: LOCK OTP - for QHB31X8\n"},
    {"", "8. /dar\t\t: Disable auto reprogram option\n\n"},
    {"", "e.g. : /p myfile.cfg /pser 123456\n"},
    {"", "e.g.: /p myfile.cfg /id 0 /pser 123456 /d 10000 /s0\n"},
    {"", "e.g.: /p myfile.cfg /devpath 1D5C/6198/1-1-1 /pser 123456\n\n"},
    {"/bp", "Program multiple devices but one at a time.\n"},
    {"", "/bp <myfile.cfg> [/id <index>] [/iv] [/d <Delay>]\n"},
    {"", "[/pser]\n"},
    {"", "args:\n"},
    {"", "1. myfile.cfg\t: Valid config file\n"},
    {"", "2. /id <index>\t: Index of hub to program if multiple\n"},
    {"", "\t\t\t  devices present.\n"},
    {"", "3. /iv\t\t: Install device specific VSM driver.\n"},
    {"", "4. /d <Delay>\t: Delay in milliseconds once the \n"},
    {"", "\t\t\t  device is restarted.\n"},
    {"", "5. /pser\t\t: Refer User guide\n"},
    {"", "6. /pl\t\t: LOCK OTP - for QHB31X8\n"},
    {"", "e.g.: /bp myfile.cfg /id 0 /iv\n"},
    {"", "e.g.: /bp myfile.cfg /devpath 1D5C/6198/1-1-1\n\n"},
    {"/cv", "Verify configuration parameters of the hub.\n"},
    {"", "e.g.: /cv \"vid:0x1D5C\",\"pid:0x6398\"\n\n"},
    {"/rotp", "Read OTP Memory of the device.\n"},
    {"", "e.g.: /rotp /id 0\n\n"},
    {"/rspi", "Read SPI Flash Memory of the device.\n"},
    {"", "e.g.: /rspi /cfg /id 0\n\n"},
    {"", "1. /rspi : Read SPI Flash Memory.\n"},
    {"", "2. /cfg  : Read Configuration memory.\n\n"},
    {"/i", "Install winusb driver and vsm class filter driver\n"},
    {"", "args:\n"},
    {"", "1. /r\t: Automatically reboot the system if required\n\n"},
    {"/u", "Uninstall winusb driver and vsm class filter driver\n\n"},
};

// Shared by the lines above and below the title, which keeps both the same width.
const char kUsbBannerStars[] = "*************************************************************************";

}  // namespace

// std::size takes the row count from the array type, so an added row is printed with no other
// change; it would not compile if the table became a plain pointer.
void PrintGeneralHelp() { WriteHelpRows(kGeneralRows, std::size(kGeneralRows)); }

void PrintUsbHelp() {
    // std::endl flushes each banner line, so the banner is out before WriteHelpRows starts on the
    // table.
    std::cout << kUsbBannerStars << std::endl;
    std::cout << "*\t\t\t\tUSB Help\t\t\t\t* " << std::endl;
    std::cout << kUsbBannerStars << std::endl;
    WriteHelpRows(kUsbRows, std::size(kUsbRows));
}
