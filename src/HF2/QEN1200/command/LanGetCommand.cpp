/*
 * Prints one item of driver or adapter information, picked by a letter. HandleLanGetCommand passes
 * the letter's job to a helper, which clears a local buffer, lets one request fill it and prints
 * the result only when the request returned 0. The request's code goes back unchanged, so the
 * caller alone reports a failure. Short texts go through Notice and follow the console's silent
 * flag, while the two statistics blocks go to their own printers and straight to standard output.
 */
#include "src/HF2/QEN1200/command/LanGetCommand.h"

#include <string>

#include "src/HF2/QEN1200/command/LanPrinters.h"
#include "src/HF2/QEN1200/lan/LanContext.h"
#include "src/HF2/QEN1200/lan/LanControlClient.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/base/TextFormat.h"
#include "src/HF2/hubaccess/usbtree/UsbIoctl.h"

namespace {

// Shares the return value with the request codes: Information in LanOperations.cpp prints it as
// error 0x0002, like the code of a failed request.
constexpr uint32_t kUnknownLetter = 2;

void Notice(const std::string& text) { ConsolePrint(text.c_str(), g_CmdFlags.consoleSilent, 14); }

using TextRequest = uint32_t (*)(LanContext& context, uint32_t index, WCHAR* text);

// Serves the three requests that fill a wide text, with the request passed in as a function
// pointer. If the text can't be converted, value_or leaves it empty: the label is still printed
// and the result is still 0.
uint32_t PrintText(LanContext& context, TextRequest request, uint32_t index, const char* label) {
    WCHAR text[kLanTextChars] = {};
    const uint32_t r = request(context, index, text);
    if (r == 0) Notice(label + WideToAnsi(text, kLanTextChars).value_or(std::string()) + "\n");
    return r;
}

uint32_t PrintVersion(LanContext& context) {
    LanDriverVersion v{};
    const uint32_t r = get_driver_version(context, &v);
    if (r != 0) return r;
    Notice(StringPrintf("Driver Major Version %d\n", static_cast<int>(v.major)));
    Notice(StringPrintf("Driver Minor Version %d\n", static_cast<int>(v.minor)));
    Notice(StringPrintf("Driver Build Version %d\n", static_cast<int>(v.build)));
    Notice(StringPrintf("Driver QFE Version %d\n", static_cast<int>(v.qfe)));
    return 0;
}

// Each word covers 32 adapter bits and is printed in hex without "0x" or leading zeros: a 2 on the
// second line is bit 33.
uint32_t PrintBitmap(LanContext& context) {
    uint32_t words[3] = {};
    const uint32_t r = get_adapter_bitmap(context, &words);
    if (r != 0) return r;
    Notice(StringPrintf("Adapter Bits 00 to 31 %x\n", static_cast<unsigned>(words[0])));
    Notice(StringPrintf("Adapter Bits 32 to 63 %x\n", static_cast<unsigned>(words[1])));
    Notice(StringPrintf("Adapter Bits 64 to 95 %x\n", static_cast<unsigned>(words[2])));
    return 0;
}

uint32_t PrintPort(LanContext& context, uint32_t index) {
    uint32_t port = 0;
    const uint32_t r = get_adapter_port(context, index, &port);
    if (r == 0) Notice(StringPrintf("Adapter port: %d\n", static_cast<int>(port)));
    return r;
}

uint32_t PrintEthernet(LanContext& context, uint32_t index) {
    EthernetStatisticsBlock block{};
    const uint32_t r = get_ethernet_statistics(context, index, &block);
    if (r == 0) PrintEthernetStatistics(block);
    return r;
}

uint32_t PrintUsbPhy(LanContext& context, uint32_t index) {
    UsbPhyStatisticsBlock block{};
    const uint32_t r = get_usb_phy_statistics(context, index, &block);
    if (r == 0) PrintUsbPhyStatistics(block);
    return r;
}

}  // namespace

// The letter is the second character of the "/gl" value, so "/gl /v" arrives as 'v'. Matching is
// by lower case only, and the 0 stored for a value shorter than two characters ends in the default
// case.
uint32_t HandleLanGetCommand(LanContext& context, char letter, uint32_t index) {
    switch (letter) {
        case 'v':
            return PrintVersion(context);
        case 'b':
            return PrintBitmap(context);
        case 'l':
            return PrintText(context, get_adapter_location, index, "Adapter location: ");
        case 'k':
            return PrintText(context, get_adapter_registry_key, index, "Adapter registry key: ");
        case 'o':
            return PrintText(context, get_adapter_pdo_name, index, "Adapter PDO: ");
        case 'p':
            return PrintPort(context, index);
        case 'e':
            return PrintEthernet(context, index);
        case 'u':
            return PrintUsbPhy(context, index);
        default:
            return kUnknownLetter;
    }
}
