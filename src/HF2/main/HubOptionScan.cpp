// The option scan of a hub command: one table of options, the file test for every other element,
// the batch serial options, and the combinations that are refused.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/win32/win32.h"
#include "src/HF2/hubaccess/base/CmdFlags.h"
#include "src/HF2/hubaccess/base/CommandPass.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/base/FileHelpers.h"
#include "src/HF2/hubaccess/base/HostChecks.h"
#include "src/HF2/hubaccess/base/Settings.h"
#include "src/HF2/main/HubCommandOptions.h"

namespace {

constexpr int kDefaultDelayMs = 15000;
constexpr uint32_t kFileOpenError = 0x1000;

int Refuse(const char* text) {
    ConsolePrint(text, g_CmdFlags.consoleSilent, 12);
    return kHubExitBadArguments;
}

// Decimal by the atoi rule (leading blanks and a sign, digits up to the first other character, none
// giving 0); false for a number beyond the int range, which atoi would not give back.
bool ReadInt(const std::string& text, int& out) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<int64_t>(INT_MAX) + 1) return false;
    }
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return false;
    out = static_cast<int>(value);
    return true;
}

using OptionRow = ::OptionRow<HubCommandOptions>;

// An option that only sets one of the command's switches.
template <bool HubCommandOptions::*flag>
int Set(HubCommandOptions& o, const std::string&) {
    o.*flag = true;
    return kCommandGoOn;
}

int SetDelay(HubCommandOptions& o, const std::string& v) {
    int delay = 0;
    // A negative delay finds no hub at once (the hub list's wait ends before it starts), so it never
    // reaches a sleep.
    if (!ReadInt(v, delay)) return Refuse("Invalid arguments");
    o.delayMs = delay == 0 ? kDefaultDelayMs : delay;
    return kCommandGoOn;
}

int SetIndex(HubCommandOptions& o, const std::string& v) {
    int index = 0;
    if (!ReadInt(v, index)) return Refuse("Invalid arguments");
    if (static_cast<unsigned>(index) >= 10) return Refuse("HubID More than 10 is invalid");
    o.hubIndex = index;
    o.indexGiven = true;
    return kCommandGoOn;
}

int SetSerial(HubCommandOptions& o, const std::string& v) {
    o.serialGiven = true;
    o.serialText = v;
    return kCommandGoOn;
}

int SetDevicePath(HubCommandOptions& o, const std::string& v) {
    o.devicePath = v;
    g_CmdFlags.portChainMode = 1;
    return kCommandGoOn;
}

int SetVerifyItems(HubCommandOptions& o, const std::string& v) {
    o.verifyRequested = true;
    o.verifyGiven = true;
    o.verifyItems = v;
    return kCommandGoOn;
}

// The switches that live in the process-wide flags, read by the hub library and the services.
int ProgramSingle(HubCommandOptions&, const std::string&) { return g_CmdFlags.programSingle = 1, kCommandGoOn; }
int NoAutoReprogram(HubCommandOptions&, const std::string&) { return g_CmdFlags.autoReprogram = 0, kCommandGoOn; }
int OtpLock(HubCommandOptions&, const std::string&) { return g_CmdFlags.otpLock = 1, kCommandGoOn; }
int BatchMode(HubCommandOptions&, const std::string&) { return g_CmdFlags.batchMode = 1, kCommandGoOn; }
int AutoReboot(HubCommandOptions&, const std::string&) { return g_CmdFlags.autoReboot = 1, kCommandGoOn; }
int InstallDeviceFilter(HubCommandOptions&, const std::string&) {
    return g_CmdFlags.installDeviceVsm = IsHubClassFilterActive() ? 0 : 1, kCommandGoOn;
}

using O = HubCommandOptions;
const std::vector<OptionRow>& OptionTable() {
    static const std::vector<OptionRow> table = {
        {{"--program_single", "/p"}, false, ProgramSingle},
        {{"--dar", "/dar"}, false, NoAutoReprogram},
        {{"/pl"}, false, OtpLock},
        {{"--batch_program", "/bp"}, false, BatchMode},
        {{"--time"}, false, Set<&O::measureTime>},
        {{"/parse"}, false, Set<&O::parse>},
        {{"--auto_reboot", "/r"}, false, AutoReboot},
        {{"--program_spi_firmware", "/pspi"}, false, Set<&O::programSpi>},
        {{"--set_delay", "/d"}, true, SetDelay},
        {{"--program_serial", "/pser"}, true, SetSerial},
        {{"/iv"}, false, InstallDeviceFilter},
        {{"--erase_config", "/e"}, false, Set<&O::eraseConfig>},
        {{"hubid", "/id"}, true, SetIndex},
        {{"/rspi"}, false, Set<&O::readSpi>},
        {{"/devpath"}, true, SetDevicePath},
        {{"/cfg"}, false, Set<&O::readConfigArea>},
        {{"/rotp"}, false, Set<&O::readOtp>},
        {{"/cv", "--verify"}, true, SetVerifyItems},
    };
    return table;
}

bool IsInputFileName(const std::string& arg) {
    return arg.find(".bin") != std::string::npos || arg.find(".cfg") != std::string::npos ||
           arg.find(".json") != std::string::npos;
}

// The input file, and the firmware file when its size is that of a firmware image.
int FileTest(HubCommandOptions& o, const std::string& arg) {
    o.inputFile = arg;
    uint64_t size = 0;
    bool opened = false;
    const bool known = FileSizeOnDisk(arg.c_str(), size, &opened);
    if (!opened) {
        char text[600];
        std::snprintf(text, sizeof text, "Could not open Input file %s, Error : 0x%04x", arg.c_str(), kFileOpenError);
        return Refuse(text);
    }
    // A size that cannot be read names no firmware file; the operation's own read reports the file.
    if (known && size > static_cast<uint64_t>(kMaxConfigFileSize) &&
        size <= static_cast<uint64_t>(kMaxFirmwareFileSize))
        o.firmwareFile = arg;
    return kCommandGoOn;
}

int ScanOptions(const std::vector<std::string>& args, HubCommandOptions& o) {
    return ScanOptionRows(
        OptionTable(), args, o,
        [](HubCommandOptions& opts, const std::string& arg) {
            return IsInputFileName(arg) ? FileTest(opts, arg) : kCommandGoOn;
        },
        [] { return Refuse("Invalid arguments"); });
}

// The four batch serial options; every one of them is needed once a serial number is given.
int ScanBatchSerial(const std::vector<std::string>& args, HubCommandOptions& o) {
    bool prefix = false, start = false, inc = false, max = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool known = a == "/alpha_prefix" || a == "/start_val" || a == "/inc_val" || a == "/max_val";
        if (!known) continue;
        if (i + 1 >= args.size()) return Refuse("Invalid arguments");
        const std::string& v = args[++i];
        if (a == "/alpha_prefix") {
            if (v.size() > kMaxSerialPrefix) return Refuse("Invalid arguments");
            o.prefix = v;
            prefix = true;
            continue;
        }
        int n = 0;
        if (!ReadInt(v, n)) return Refuse("Invalid arguments");
        if (a == "/start_val") {
            o.nextValue = n;
            start = true;
        } else if (a == "/inc_val") {
            // A step of 0 would give every hub of the line the same serial number.
            if (n == 0) return Refuse("Invalid arguments");
            o.increment = n;
            inc = true;
        } else {
            o.maximum = n;
            max = true;
        }
    }
    if (!prefix || !start || !inc || !max) return Refuse("Invalid arguments");
    return kCommandGoOn;
}

int DefaultDelay() {
    uint32_t delayOffset = 0, deviceSpecific = 0, restartDelay = kDefaultDelayMs, retries = 0;
    read_hub_reset_settings(&delayOffset, &deviceSpecific, &restartDelay, &retries);
    // A settings value that would read as a negative delay hangs the SPI wait like "/d -1".
    return restartDelay > static_cast<uint32_t>(INT_MAX) ? kDefaultDelayMs : static_cast<int>(restartDelay);
}

}  // namespace

int ReadHubCommandOptions(const std::vector<std::string>& args, HubCommandOptions& o) {
    g_CmdFlags.portChainMode = 0;
    o.delayMs = DefaultDelay();
    if (const int r = ScanOptions(args, o); r != kCommandGoOn) return r;
    if (g_CmdFlags.batchMode) {
        g_CmdFlags.consoleSilent = 0;
        if (o.serialGiven)
            if (const int r = ScanBatchSerial(args, o); r != kCommandGoOn) return r;
    }
    if (o.measureTime) o.frequency = PerformanceFrequency();
    if (o.programSpi || o.readOtp || o.readSpi)
        o.verifyRequested = o.programSpi && g_CmdFlags.programSingle && o.verifyGiven;
    if (g_CmdFlags.programSingle && g_CmdFlags.batchMode) return Refuse("Invalid arguments");
    if (g_CmdFlags.batchMode && o.programSpi) return Refuse("Invalid arguments");
    if (!g_CmdFlags.programSingle && !g_CmdFlags.batchMode && !o.programSpi && !o.readSpi && !o.readOtp &&
        !o.verifyRequested && !o.parse)
        return kHubExitOk;
    return kCommandGoOn;
}
